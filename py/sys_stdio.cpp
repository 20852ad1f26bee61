// The standard stream objects (see py/sys_stdio.h) and the sys.stdout printer.
//
// Reads take console bytes one at a time from the port, each carriage return becoming a
// line feed (the console's Enter key sends a carriage return). Writes are cooked console
// output. A wrong direction (reading stdout, writing stdin) fails with EPERM, as the
// descriptor was not opened for it. Flush sends what the port has buffered; close succeeds
// and does nothing, as the console cannot be closed.
#include "py/sys_stdio.h"

#include "py/hal.h"
#include "py/map.h"
#include "py/print.h"
#include "py/exception.h"
#include "py/stream.h"

static void stdio_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    const ko_sys_stdio_obj_t *self = (const ko_sys_stdio_obj_t *)KO_OBJ_TO_PTR(self_in);
    ko_printf(print, "<io.%q %d>", (qstr)self->base.type->name, self->fd);
}

static ko_uint_t stdio_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    const ko_sys_stdio_obj_t *self = (const ko_sys_stdio_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (self->fd != 0) {
        *errcode = EPERM;
        return KO_STREAM_ERROR;
    }
    uint8_t *out = (uint8_t *)buf;
    for (ko_uint_t i = 0; i < size; ++i) {
        int c = ko_hal_stdin_rx_chr();
        if (c == 4 && ko_hal_stdin_at_eof()) {
            return i;  // a host's input has ended: a short read, then end of file
        }
        out[i] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

static ko_uint_t stdio_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    const ko_sys_stdio_obj_t *self = (const ko_sys_stdio_obj_t *)KO_OBJ_TO_PTR(self_in);
    if (self->fd == 1) {
        ko_hal_stdout_tx_strn_cooked((const char *)buf, size);
    } else if (self->fd == 2) {
        ko_hal_stderr_tx_strn((const char *)buf, size);
    } else {
        *errcode = EPERM;
        return KO_STREAM_ERROR;
    }
    return size;
}

static ko_uint_t stdio_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    const ko_sys_stdio_obj_t *self = (const ko_sys_stdio_obj_t *)KO_OBJ_TO_PTR(self_in);
    switch (request) {
        case KO_STREAM_POLL:
            return ko_hal_stdio_poll(arg);
        case KO_STREAM_FLUSH:
            if (self->fd == 1) {
                ko_hal_stdout_flush();
            }
            return 0;
        case KO_STREAM_CLOSE:
            return 0;
        default:
            *errcode = EINVAL;
            return KO_STREAM_ERROR;
    }
}

static const ko_stream_p_t stdio_stream_p = {
    0, stdio_read, stdio_write, stdio_ioctl, true, false, false, false,
};

static const ko_rom_map_elem_t stdio_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_close), KO_ROM_PTR(&ko_stream_close_obj)},
    {KO_ROM_QSTR(KO_QSTR___enter__), KO_ROM_PTR(&ko_identity_obj)},
    {KO_ROM_QSTR(KO_QSTR___exit__), KO_ROM_PTR(&ko_stream___exit___obj)},
};
KO_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_sys_stdio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, stdio_print,
                         protocol, &stdio_stream_p,
                         locals_dict, (ko_obj_dict_t *)&stdio_locals_dict);

const ko_sys_stdio_obj_t ko_sys_stdin_obj = {{&ko_type_sys_stdio}, 0};
const ko_sys_stdio_obj_t ko_sys_stdout_obj = {{&ko_type_sys_stdio}, 1};
const ko_sys_stdio_obj_t ko_sys_stderr_obj = {{&ko_type_sys_stdio}, 2};

// ---------------------------------------------------------------------------
// The printer of everything that belongs on standard output (print(), help, the values the
// prompt shows). It writes through the sys.stdout object's stream; for the constant stdout
// it goes straight to the type's write, skipping the protocol lookup and the int result of
// the generic path, so print() costs no more than a raw console write.

static void sys_stdout_print_strn(void *data, const char *str, size_t len) {
    if (data == &ko_sys_stdout_obj) {
        ko_hal_stdout_tx_strn_cooked(str, len);
        return;
    }
    ko_stream_write_adaptor(data, str, len);
}

const ko_print_t ko_sys_stdout_print = {(void *)&ko_sys_stdout_obj, sys_stdout_print_strn};
