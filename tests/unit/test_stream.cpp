// The generic stream methods against a scripted stream: each protocol call takes the next
// step of a script (some bytes, end of file, or an error number), so the paths that only
// non-blocking ports and failing devices reach (EAGAIN before and after data, device errors,
// short transfers, characters split between transfers) are checked directly.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/stream.h"

namespace {

// A step with no data and no error is an end of file that is reported once, after which later
// steps can still deliver. Data is cut from the front as it is taken, so a script is used up by
// running and has to be assigned again for another run.
struct Step {
    std::string data;  // bytes handed over (at most the size asked for; the rest waits)
    int error;         // non-zero: the call fails with this number
};

// The script and what was written are test globals: the stream object itself holds nothing.
std::vector<Step> script;
// Assigning a new script does not move this index. A test that replaces a script already stepped
// through must set it back to 0, or the new steps are skipped.
size_t next_step;
std::string written;
// Reads and writes are counted, control requests are not.
size_t calls;

Step *current_step() {
    // Past the last step the result is null, which transfers treat as a lasting end of file and
    // control requests as success.
    return next_step < script.size() ? &script[next_step] : nullptr;
}

// Exactly one of buf and src is non-null, and that decides the direction: buf receives data from
// the step, src supplies the bytes to be recorded in written.
ko_uint_t scripted_transfer(char *buf, const char *src, ko_uint_t size, int *errcode) {
    ++calls;
    Step *step = current_step();
    if (step == nullptr) {
        return 0;  // end of file
    }
    // The error is tested before the data, so a step with both would fail and its data would be
    // skipped.
    if (step->error != 0) {
        ++next_step;
        *errcode = step->error;
        return KO_STREAM_ERROR;
    }
    if (step->data.empty()) {
        ++next_step;
        return 0;
    }
    // For a step "abcdef" and a size of 4, "abcd" is handed over and "ef" stays in the step, so
    // next_step does not move. Asking for 2 more then empties the step and advances.
    ko_uint_t n = step->data.size() < size ? (ko_uint_t)step->data.size() : size;
    if (buf != nullptr) {
        memcpy(buf, step->data.data(), n);
    } else {
        written.append(src, n);
    }
    step->data.erase(0, n);
    if (step->data.empty()) {
        ++next_step;
    }
    return n;
}

ko_uint_t scripted_read(ko_obj_t, void *buf, ko_uint_t size, int *errcode) {
    return scripted_transfer((char *)buf, nullptr, size, errcode);
}

// A write step's data only says how many bytes the device takes.
ko_uint_t scripted_write(ko_obj_t, const void *buf, ko_uint_t size, int *errcode) {
    // Passing a null buf selects the recording branch, so the bytes come from the caller and the
    // step supplies only their number.
    return scripted_transfer(nullptr, (const char *)buf, size, errcode);
}

ko_uint_t scripted_ioctl(ko_obj_t, ko_uint_t request, uintptr_t arg, int *errcode) {
    Step *step = current_step();
    // Only an error step is used up by a control request. A data step is left in place for the
    // next transfer.
    if (step != nullptr && step->error != 0) {
        ++next_step;
        *errcode = step->error;
        return KO_STREAM_ERROR;
    }
    if (request == KO_STREAM_SEEK) {
        ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
        // Whence 0 leaves the offset as it is, 1 adds 100 and 2 adds 200, so the result shows
        // which whence arrived. It is written back into the caller's structure, which is where the
        // new position is read from.
        s->offset += 100 * s->whence;  // a recognisable "new position"
    }
    return 0;
}

// The values are positional and must follow the field order of ko_stream_p_t. The fifth is the
// text flag, set for text_p alone. The last three are set for serial_p alone, whose behaviour
// SerialConventions checks. A null function stands for an operation that the stream does not have.
const ko_stream_p_t binary_p = {0, scripted_read, scripted_write, scripted_ioctl, false, false, false, false};
const ko_stream_p_t text_p = {0, scripted_read, scripted_write, scripted_ioctl, true, false, false, false};
const ko_stream_p_t serial_p = {0, scripted_read, scripted_write, nullptr, false, true, true, true};
const ko_stream_p_t read_only_p = {0, scripted_read, nullptr, nullptr, false, false, false, false};

// The four types differ in their protocol. Their names are borrowed from existing qstrs, and three
// of them share one, so the name does not tell them apart.
KO_DEFINE_CONST_OBJ_TYPE(binary_stream_type, KO_QSTR_BytesIO, KO_TYPE_FLAG_NONE, protocol, &binary_p);
KO_DEFINE_CONST_OBJ_TYPE(text_stream_type, KO_QSTR_StringIO, KO_TYPE_FLAG_NONE, protocol, &text_p);
KO_DEFINE_CONST_OBJ_TYPE(serial_stream_type, KO_QSTR_BytesIO, KO_TYPE_FLAG_NONE, protocol, &serial_p);
KO_DEFINE_CONST_OBJ_TYPE(read_only_stream_type, KO_QSTR_BytesIO, KO_TYPE_FLAG_NONE, protocol, &read_only_p);

std::string text_of(ko_obj_t str) {
    GET_STR_DATA_LEN(str, data, len);
    return std::string((const char *)data, len);
}

class Streams : public ExceptionsFixture {
protected:
    void SetUp() override {
        // The base fixture goes first. The globals outlive each test, so they are cleared here and
        // a test can rely on starting at step 0 with nothing written.
        ExceptionsFixture::SetUp();
        script.clear();
        next_step = 0;
        written.clear();
        calls = 0;
    }

    ko_obj_t make(const ko_obj_type_t *type) {
        // The object is only a header with its type pointer, which is enough for the generic
        // methods to find the protocol.
        ko_obj_base_t *o = (ko_obj_base_t *)ko_obj_malloc_helper(sizeof(ko_obj_base_t), type);
        return KO_OBJ_FROM_PTR(o);
    }

    // Calls a generic method; returns its result, or the exception it raised in *exc.
    ko_obj_t call(const ko_obj_fun_builtin_var_t &fun, std::vector<ko_obj_t> args, ko_obj_t *exc = nullptr) {
        nlr_buf_t nlr;
        // nlr_push returns 0 when the handler is set and control comes back here with a non-zero
        // value when something raises. The jump runs no destructors, so no C++ object is created
        // between here and nlr_pop.
        if (nlr_push(&nlr) == 0) {
            ko_obj_t r = fun.fun.var(args.size(), args.data());
            // Only the normal path removes the handler, since raising has already taken it off.
            nlr_pop();
            if (exc != nullptr) {
                *exc = KO_OBJ_NULL;
            }
            return r;
        }
        // A caller that passes no exc expects success, so an exception then counts as a test
        // failure and its type is reported.
        EXPECT_NE(exc, nullptr) << "unexpected exception " << qstr_str(ko_obj_get_type(KO_OBJ_FROM_PTR(nlr.ret_val))->name);
        if (exc != nullptr) {
            *exc = KO_OBJ_FROM_PTR(nlr.ret_val);
        }
        // KO_OBJ_NULL differs from None, which several of these methods return as a proper result.
        return KO_OBJ_NULL;
    }

    static void expect_oserror(ko_obj_t exc, int errcode) {
        // The null check must be fatal, because the lines after it look into the object.
        ASSERT_NE(exc, KO_OBJ_NULL);
        EXPECT_EQ(ko_obj_get_type(exc), &ko_type_OSError);
        EXPECT_EQ(ko_obj_exception_get_value(exc), KO_OBJ_NEW_SMALL_INT(errcode));
    }
};

ko_obj_t int_obj(ko_int_t v) {
    return KO_OBJ_NEW_SMALL_INT(v);
}

TEST_F(Streams, ReadAllStopsAtEndOfFileAcrossChunks) {
    std::string big(600, 'x');
    // A step never gives more than was asked for, so the 600 bytes may take several transfers,
    // depending on the size of the reader's buffer. After "tail" the script is over, and the
    // transfer of 0 bytes ends the read.
    script = {{big, 0}, {"tail", 0}};
    ko_obj_t s = make(&binary_stream_type);
    ko_obj_t r = call(ko_stream_read_obj, {s});
    EXPECT_EQ(text_of(r), big + "tail");
}

TEST_F(Streams, ReadAllWithoutDataIsNoneAndWithDataIsTheDataSoFar) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"", EAGAIN}};
    EXPECT_EQ(call(ko_stream_read_obj, {s}), ko_const_none);
    script = {{"ab", 0}, {"", EAGAIN}};
    next_step = 0;
    // A size of -1 means the same as no size: read until the end.
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(-1)})), "ab");
    script = {{"ab", 0}, {"", EIO}};
    next_step = 0;
    ko_obj_t exc;
    // Unlike EAGAIN, a real device error raises even though "ab" had already been read.
    call(ko_stream_read_obj, {s}, &exc);
    expect_oserror(exc, EIO);
}

TEST_F(Streams, ReadSizedRepeatsShortTransfers) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"ab", 0}, {"cd", 0}, {"efgh", 0}};
    // The five bytes come from three transfers: "ab", "cd" and the "e" of the last step, where
    // "fgh" stays for the next read.
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(5)})), "abcde");
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(9)})), "fgh");  // end of file
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(0)})), "");
    // At the end of the file the result is empty, not None, so callers can tell it from having no
    // data yet.
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(3)})), "");
}

TEST_F(Streams, ReadSizedEagainAndErrors) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"", EAGAIN}};
    EXPECT_EQ(call(ko_stream_read_obj, {s, int_obj(4)}), ko_const_none);
    // EAGAIN after some data is a short read, not an error.
    script = {{"ab", 0}, {"", EAGAIN}};
    next_step = 0;
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(4)})), "ab");
    script = {{"", ETIMEDOUT}};
    next_step = 0;
    ko_obj_t exc;
    call(ko_stream_read_obj, {s, int_obj(4)}, &exc);
    expect_oserror(exc, ETIMEDOUT);
}

TEST_F(Streams, TextReadCountsCharactersSplitBetweenTransfers) {
    ko_obj_t s = make(&text_stream_type);
    // "aé€x": the two- and three-byte characters arrive cut across transfers.
    script = {{"a\xc3", 0}, {"\xa9\xe2", 0}, {"\x82", 0}, {"\xac", 0}, {"xyz", 0}};
    // Four characters are asked for, which here take 1 + 2 + 3 + 1 = 7 bytes. Only "x" may be
    // taken from the last step, and "yz" must be left for the next read.
    ko_obj_t r = call(ko_stream_read_obj, {s, int_obj(4)});
    EXPECT_EQ(text_of(r), "a\xc3\xa9\xe2\x82\xac" "x");
    EXPECT_TRUE(ko_obj_is_str(r));
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(5)})), "yz");
    // No data at the moment on a text stream is None as well.
    script = {{"", EAGAIN}};
    next_step = 0;
    EXPECT_EQ(call(ko_stream_read_obj, {s, int_obj(2)}), ko_const_none);
}

TEST_F(Streams, TextReadNeverTakesBytesBeyondTheCharactersAsked) {
    ko_obj_t s = make(&text_stream_type);
    script = {{"\xc3\xa9\xc3\xa9rest", 0}};
    // The stream object has no buffer, so bytes read too far would have nowhere to go and would be
    // lost to the next call. After the first two bytes the reader must stop, although eight bytes
    // were available...
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(1)})), "\xc3\xa9");
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(1)})), "\xc3\xa9");
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s})), "rest");
}

TEST_F(Streams, ReadlineReadsOneByteAtATimeAndStopsAtTheLineEnd) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"ab\ncd", 0}};
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s})), "ab\n");
    // The three calls are for "a", "b" and the line end. Reading in larger pieces would take bytes
    // of the next line that could not be given back.
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(script[0].data, "cd");  // nothing beyond the line end was consumed
    // The limit of 1 ends this line before any line end. The next call goes on with "d" and stops
    // at the end of the file.
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s, int_obj(1)})), "c");
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s})), "d");
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s})), "");
}

TEST_F(Streams, ReadlineEagainAndErrors) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"", EAGAIN}};
    EXPECT_EQ(call(ko_stream_unbuffered_readline_obj, {s}), ko_const_none);
    script = {{"ab", 0}, {"", EAGAIN}, {"c\n", 0}};
    next_step = 0;
    // EAGAIN in the middle of a line returns the part read so far, without a line end. The next
    // call delivers the rest of the line.
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s})), "ab");
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s})), "c\n");
    script = {{"a", 0}, {"", EIO}};
    next_step = 0;
    ko_obj_t exc;
    call(ko_stream_unbuffered_readline_obj, {s}, &exc);
    expect_oserror(exc, EIO);
}

TEST_F(Streams, TextReadlineLimitCountsCharacters) {
    ko_obj_t s = make(&text_stream_type);
    script = {{"\xc3\xa9z\n", 0}};
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s, int_obj(1)})), "\xc3\xa9");
    // The line end comes before the limit of five characters is reached, and it is part of the
    // result.
    EXPECT_EQ(text_of(call(ko_stream_unbuffered_readline_obj, {s, int_obj(5)})), "z\n");
}

TEST_F(Streams, ReadlinesCollectsUntilTheEnd) {
    ko_obj_t s = make(&binary_stream_type);
    script = {{"a\n\nb", 0}};
    // This method takes a single fixed argument, so it is called through fun._1 and not through
    // the call helper, which uses the variable-argument member.
    ko_obj_t lines = ko_stream_unbuffered_readlines_obj.fun._1(s);
    size_t n;
    ko_obj_t *items;
    ko_obj_get_array(lines, &n, &items);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(text_of(items[0]), "a\n");
    // Lines keep their line ends, so a blank line is "\n" and cannot be confused with the empty
    // result that marks the end of the file.
    EXPECT_EQ(text_of(items[1]), "\n");
    EXPECT_EQ(text_of(items[2]), "b");
}

TEST_F(Streams, ReadintoLimitsAndEagain) {
    ko_obj_t s = make(&binary_stream_type);
    ko_obj_t buf = ko_obj_new_bytearray(4, "....");
    script = {{"abcdef", 0}};
    // The first call fills the buffer with "abcd". The second is limited to one byte and writes
    // "e" at the start again, which gives "ebcd".
    EXPECT_EQ(call(ko_stream_readinto_obj, {s, buf}), int_obj(4));
    EXPECT_EQ(call(ko_stream_readinto_obj, {s, buf, int_obj(1)}), int_obj(1));
    ko_buffer_info_t info;
    ko_get_buffer_raise(buf, &info, KO_BUFFER_READ);
    EXPECT_EQ(std::string((const char *)info.buf, 4), "ebcd");
    script = {{"", EAGAIN}};
    next_step = 0;
    EXPECT_EQ(call(ko_stream_readinto_obj, {s, buf}), ko_const_none);
    // A read-only buffer is refused.
    ko_obj_t exc;
    call(ko_stream_readinto_obj, {s, ko_obj_new_bytes((const uint8_t *)"xy", 2)}, &exc);
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_EQ(ko_obj_get_type(exc), &ko_type_TypeError);
}

TEST_F(Streams, WriteRepeatsShortTransfersAndReportsErrors) {
    ko_obj_t s = make(&binary_stream_type);
    ko_obj_t data = ko_obj_new_bytes((const uint8_t *)"abcdef", 6);
    // The device takes two bytes, then four, and the write method must continue from where the
    // first transfer stopped.
    script = {{"12", 0}, {"1234", 0}};
    EXPECT_EQ(call(ko_stream_write_obj, {s, data}), int_obj(6));
    EXPECT_EQ(written, "abcdef");
    written.clear();
    script = {{"123456", 0}};
    next_step = 0;
    // With one number after the data it is a length, so "ab" is written. With two, they are an
    // offset and a length: from 4 only "ef" is left of the 10 asked for, and an offset of 99
    // leaves nothing.
    EXPECT_EQ(call(ko_stream_write_obj, {s, data, int_obj(2)}), int_obj(2));
    EXPECT_EQ(call(ko_stream_write_obj, {s, data, int_obj(4), int_obj(10)}), int_obj(2));
    EXPECT_EQ(call(ko_stream_write_obj, {s, data, int_obj(99), int_obj(10)}), int_obj(0));
    EXPECT_EQ(written, "abef");
    script = {{"", EAGAIN}};
    next_step = 0;
    EXPECT_EQ(call(ko_stream_write_obj, {s, data}), ko_const_none);
    script = {{"ab", 0}, {"", EAGAIN}};
    next_step = 0;
    // Once something has been written, EAGAIN gives the count so far. None is kept for the case
    // where nothing was taken at all.
    EXPECT_EQ(call(ko_stream_write_obj, {s, data}), int_obj(2));
    script = {{"", ENOSPC}};
    next_step = 0;
    ko_obj_t exc;
    call(ko_stream_write_obj, {s, data}, &exc);
    expect_oserror(exc, ENOSPC);
}

TEST_F(Streams, SeekTellAndControlRequests) {
    ko_obj_t s = make(&binary_stream_type);
    EXPECT_EQ(call(ko_stream_seek_obj, {s, int_obj(7)}), int_obj(7));
    // The device adds 100 for each unit of whence, so -3 with whence 2 becomes 197. A negative
    // offset is passed on when it does not count from the start.
    EXPECT_EQ(call(ko_stream_seek_obj, {s, int_obj(-3), int_obj(2)}), int_obj(197));
    // The 100 shows that tell is a seek by 0 with whence 1.
    EXPECT_EQ(ko_stream_tell_obj.fun._1(s), int_obj(100));
    ko_obj_t exc;
    // No script is set, so the device would have accepted the request: the EINVAL comes from the
    // generic method itself.
    call(ko_stream_seek_obj, {s, int_obj(-1)}, &exc);
    expect_oserror(exc, EINVAL);
    script = {{"", ESPIPE}};
    // An error from the device is passed on with its number. The step is then used up, so the
    // flush below succeeds.
    call(ko_stream_seek_obj, {s, int_obj(1)}, &exc);
    expect_oserror(exc, ESPIPE);
    EXPECT_EQ(ko_stream_flush_obj.fun._1(s), ko_const_none);
    EXPECT_EQ(call(ko_stream___exit___obj, {s, ko_const_none, ko_const_none, ko_const_none}), ko_const_none);
    script = {{"", EIO}};
    next_step = 0;
    nlr_buf_t nlr;
    // ko_stream_close is a plain C function and does not fit the call helper, so the handler is
    // set up by hand.
    if (nlr_push(&nlr) == 0) {
        ko_stream_close(s);
        nlr_pop();
        ADD_FAILURE() << "close did not raise";
    } else {
        expect_oserror(KO_OBJ_FROM_PTR(nlr.ret_val), EIO);
    }
}

TEST_F(Streams, MissingOperationsAreRefused) {
    ko_obj_t ro = make(&read_only_stream_type);
    ko_obj_t exc;
    // A missing write or control function must end in an OSError before the null pointer is
    // called.
    call(ko_stream_write_obj, {ro, ko_obj_new_bytes((const uint8_t *)"x", 1)}, &exc);
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_EQ(ko_obj_get_type(exc), &ko_type_OSError);
    call(ko_stream_seek_obj, {ro, int_obj(0)}, &exc);
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_EQ(ko_obj_get_type(exc), &ko_type_OSError);
    // An object without the protocol at all.
    call(ko_stream_read_obj, {int_obj(3)}, &exc);
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_EQ(ko_obj_get_type(exc), &ko_type_OSError);
}

TEST_F(Streams, SerialConventions) {
    ko_obj_t s = make(&serial_stream_type);
    // read() without a size reads one byte; no data now is an empty result, not None.
    script = {{"xyz", 0}};
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s})), "x");
    script = {{"", EAGAIN}};
    next_step = 0;
    EXPECT_EQ(text_of(call(ko_stream_read_obj, {s, int_obj(3)})), "");
    // readinto makes a single transfer.
    ko_obj_t buf = ko_obj_new_bytearray(4, "....");
    script = {{"ab", 0}, {"cd", 0}};
    next_step = 0;
    // An ordinary stream would go on to the second step and fill all four bytes.
    EXPECT_EQ(call(ko_stream_readinto_obj, {s, buf}), int_obj(2));
    script = {{"", EAGAIN}};
    next_step = 0;
    // With no data at the moment the count is 0, where the other streams return None.
    EXPECT_EQ(call(ko_stream_readinto_obj, {s, buf}), int_obj(0));
}

TEST_F(Streams, RwHelperForNativeCode) {
    ko_obj_t s = make(&binary_stream_type);
    char buf[8];
    int err;
    script = {{"ab", 0}, {"cd", 0}};
    // The ONCE flag ends the call after the first transfer, so 2 of the 4 bytes come back and "cd"
    // stays in the script.
    EXPECT_EQ(ko_stream_rw(s, buf, 4, &err, KO_STREAM_RW_READ | KO_STREAM_RW_ONCE), 2u);
    EXPECT_EQ(err, 0);
    // A short count with err at 0 means end of file, so a caller has to compare the count with
    // what it asked for.
    EXPECT_EQ(ko_stream_read_exactly(s, buf, 8, &err), 2u);  // end of file after "cd"
    EXPECT_EQ(err, 0);
    script = {{"", EIO}};
    next_step = 0;
    // Native callers get the error number through err, and nothing is raised.
    EXPECT_EQ(ko_stream_read_exactly(s, buf, 8, &err), 0u);
    EXPECT_EQ(err, EIO);
}

}  // namespace
