// Native checks of the sys module's pieces: the mutable-attribute slots, the standard stream
// objects' protocol, and the sys.stdout printer reaching standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "runtime_fixture.h"
#include "stdout_capture.h"
#include "ports/host/host_stdio.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "py/sys_stdio.h"

namespace {

// ---------------------------------------------------------------------------
// ko_module_generic_attr over two slots.

TEST(ModuleGenericAttr, LoadStoreDeleteTable) {
    // A name's position here picks its slot in `values`: path is slot 0 and argv slot 1. The extra
    // 0 entry ends the list, so there is one key more than there are slots.
    static const uint16_t keys[] = {KO_QSTR_path, KO_QSTR_argv, 0};
    const ko_obj_t one = KO_OBJ_NEW_SMALL_INT(1);
    const ko_obj_t two = KO_OBJ_NEW_SMALL_INT(2);
    // `dest[0]` carries the request in and the answer out. After a store or delete, NULL means it
    // was done and SENTINEL still in place means it was refused. After a load, NULL means no value
    // was found.
    struct Case {
        const char *what;
        qstr attr;
        ko_obj_t slot0_before;
        ko_obj_t dest0, dest1;          // the request: load (NULL), store or delete (SENTINEL)
        ko_obj_t want_dest0;            // after the call
        ko_obj_t want_slot0;
    };
    const Case cases[] = {
        {"load a value", KO_QSTR_path, one, KO_OBJ_NULL, KO_OBJ_NULL, one, one},
        {"load a deleted name", KO_QSTR_path, KO_OBJ_NULL, KO_OBJ_NULL, KO_OBJ_NULL, KO_OBJ_NULL, KO_OBJ_NULL},
        {"store", KO_QSTR_path, one, KO_OBJ_SENTINEL, two, KO_OBJ_NULL, two},
        {"store after delete", KO_QSTR_path, KO_OBJ_NULL, KO_OBJ_SENTINEL, two, KO_OBJ_NULL, two},
        {"delete", KO_QSTR_path, one, KO_OBJ_SENTINEL, KO_OBJ_NULL, KO_OBJ_NULL, KO_OBJ_NULL},
        {"delete twice is refused", KO_QSTR_path, KO_OBJ_NULL, KO_OBJ_SENTINEL, KO_OBJ_NULL, KO_OBJ_SENTINEL,
         KO_OBJ_NULL},
        {"unknown name load", KO_QSTR_version, one, KO_OBJ_NULL, KO_OBJ_NULL, KO_OBJ_NULL, one},
        {"unknown name store", KO_QSTR_version, one, KO_OBJ_SENTINEL, two, KO_OBJ_SENTINEL, one},
    };
    for (const Case &c : cases) {
        // Slot 1 starts as None, so a store or delete that lands in the wrong slot shows up in the
        // last check of the loop.
        ko_obj_t values[2] = {c.slot0_before, ko_const_none};
        ko_obj_t dest[2] = {c.dest0, c.dest1};
        ko_module_generic_attr(c.attr, dest, keys, values);
        EXPECT_EQ(dest[0], c.want_dest0) << c.what;
        EXPECT_EQ(values[0], c.want_slot0) << c.what;
        EXPECT_EQ(values[1], ko_const_none) << c.what << ": the other slot is untouched";
    }
}

// ---------------------------------------------------------------------------
// The standard streams.

class SysStdio : public RuntimeFixture {
protected:

    // The stream objects are constants, while the object macro is given a plain `void *`, so the
    // cast drops the const.
    static ko_obj_t obj(const ko_sys_stdio_obj_t &s) { return KO_OBJ_FROM_PTR((void *)&s); }
};

TEST_F(SysStdio, WrongDirectionIsEperm) {
    char buf[4] = {};
    int err = 0;
    // A refused transfer returns 0 bytes and reports its reason through `err`, not by raising.
    // This is why the test needs no handler.
    EXPECT_EQ(ko_stream_rw(obj(ko_sys_stdout_obj), buf, 1, &err, KO_STREAM_RW_READ), 0u);
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(ko_stream_rw(obj(ko_sys_stderr_obj), buf, 1, &err, KO_STREAM_RW_READ), 0u);
    EXPECT_EQ(err, EPERM);
    EXPECT_EQ(ko_stream_rw(obj(ko_sys_stdin_obj), (void *)"x", 1, &err, KO_STREAM_RW_WRITE), 0u);
    EXPECT_EQ(err, EPERM);
}

TEST_F(SysStdio, ControlRequests) {
    const ko_stream_p_t *p = ko_get_stream(obj(ko_sys_stdout_obj));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->is_text);
    int err = 0;
    // Close and flush both answer 0, which is success with nothing to report.
    EXPECT_EQ(p->ioctl(obj(ko_sys_stdout_obj), KO_STREAM_CLOSE, 0, &err), 0u);
    EXPECT_EQ(p->ioctl(obj(ko_sys_stdout_obj), KO_STREAM_FLUSH, 0, &err), 0u);
    // Poll answers with the requested flags that are ready, so asking for writing alone gives
    // exactly that flag back.
    EXPECT_EQ(p->ioctl(obj(ko_sys_stdout_obj), KO_STREAM_POLL, KO_STREAM_POLL_WR, &err),
              (ko_uint_t)KO_STREAM_POLL_WR);
    // A request the stream does not support returns the error value and puts EINVAL in `err`.
    EXPECT_EQ(p->ioctl(obj(ko_sys_stdout_obj), KO_STREAM_SEEK, 0, &err), KO_STREAM_ERROR);
    EXPECT_EQ(err, EINVAL);
}

TEST_F(SysStdio, StdoutPrinterWritesThroughTheStdoutObject) {
    // The printer and the direct write below share this one object, so their output must appear in
    // call order.
    EXPECT_EQ(ko_sys_stdout_print.data, (void *)&ko_sys_stdout_obj);
    std::string out = captured_stdout([] {
        ko_printf(&ko_sys_stdout_print, "a%d\n", 1);
        int err = 0;
        // The bytes pass through unchanged: the "\r\n" here and the bare "\n" printed above both
        // reach the captured text as written.
        ko_stream_rw(obj(ko_sys_stdout_obj), (void *)"bc\r\n", 4, &err, KO_STREAM_RW_WRITE);
        EXPECT_EQ(err, 0);
        // This prints the stderr object's own description, and it goes to standard output, so it
        // ends the captured text.
        ko_obj_print(obj(ko_sys_stderr_obj), PRINT_STR);
    });
    EXPECT_EQ(out, "a1\nbc\r\n<io.TextIOWrapper 2>");
}

TEST_F(SysStdio, PrinterToAnotherStreamUsesItsWrite) {
    // A printer over any stream object goes through the generic write: here a StringIO.
    nlr_buf_t nlr;
    // `nlr_push` returns 0 on the direct path and nonzero after a raise. The jump has already
    // removed the handler by then, so `nlr_pop` belongs to the direct path alone.
    if (nlr_push(&nlr) == 0) {
        ko_obj_t sio = ko_call_function_0(KO_OBJ_FROM_PTR((void *)&ko_type_stringio));
        // Reusing the stdout printer's function works because it writes to whatever stream object
        // `data` points at.
        ko_print_t print = {KO_OBJ_TO_PTR(sio), ko_sys_stdout_print.print_strn};
        ko_printf(&print, "x=%d", 42);
        ko_obj_t dest[2];
        // The load fills `dest` with the method and its self, the pair that the call with no
        // further arguments expects.
        ko_load_method(sio, KO_QSTR_getvalue, dest);
        ko_obj_t value = ko_call_method_n_kw(0, 0, dest);
        size_t len;
        const char *s = ko_obj_str_get_data(value, &len);
        EXPECT_EQ(std::string(s, len), "x=42");
        nlr_pop();
    } else {
        ADD_FAILURE() << "raised " << ko_obj_get_type_str(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
}

}  // namespace
