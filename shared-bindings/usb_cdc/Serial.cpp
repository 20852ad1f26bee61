// usb_cdc.Serial: the generic stream methods over a USB serial function, its queue and
// time-out properties.
//
// Reads follow the serial-port conventions of the stream layer: read() without a size takes
// one byte, readinto() makes one transfer, and a read that times out gives what arrived (an
// empty result, never None). Output goes out byte by byte as it is written, so nothing ever
// waits to be sent: out_waiting is 0, flush and reset_output_buffer do nothing.
#include "shared-bindings/usb_cdc/Serial.h"

#include "ports/da14695/common-hal/usb_cdc/Serial.h"
#include "py/errno_table.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

// Gives Python a stream object over a USB serial port. The generic stream methods listed in the
// type's table come in through the protocol record, while properties and the two reset methods
// have functions of their own. Both routes check the object with serial_self and then hand the
// port's record to the common_hal_busio_uart functions. Queue, connection and time-outs are kept
// by the port, so nothing here holds state between calls.
static usb_cdc_serial_obj_t *serial_self(ko_obj_t self_in) {
    return (usb_cdc_serial_obj_t *)KO_OBJ_TO_PTR(ko_arg_validate_type(self_in, &usb_cdc_serial_type, KO_QSTR_self));
}

// ---------------------------------------------------------------------------
// Stream protocol

static ko_uint_t serial_stream_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    // An empty request ends here, before the port is called, so it cannot wait for the time-out;
    // errcode stays untouched.
    if (size == 0) {
        return 0;
    }
    // The port's result and errcode go back to the stream layer unchanged.
    return common_hal_busio_uart_read(serial_self(self_in), (uint8_t *)buf, size, errcode);
}

static ko_uint_t serial_stream_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    return common_hal_busio_uart_write(serial_self(self_in), (const uint8_t *)buf, size, errcode);
}

static ko_uint_t serial_stream_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    // The object is checked before the request is looked at, so a wrong object raises even for a
    // flush, which needs nothing from it.
    usb_cdc_serial_obj_t *self = serial_self(self_in);
    if (request == KO_STREAM_FLUSH) {
        return 0;
    }
    if (request == KO_STREAM_POLL) {
        ko_uint_t ready = 0;
        // Only the directions asked for in arg are answered. With 3 bytes queued and both
        // directions asked for, the result holds both bits; with an empty queue it holds only the
        // write bit.
        if ((arg & KO_STREAM_POLL_RD) && common_hal_busio_uart_rx_characters_available(self) > 0) {
            ready |= KO_STREAM_POLL_RD;
        }
        // There is no output queue that could be full, so writing counts as ready whenever it is
        // asked about.
        if (arg & KO_STREAM_POLL_WR) {
            ready |= KO_STREAM_POLL_WR;
        }
        return ready;
    }
    *errcode = KO_EINVAL;
    // Requests other than flush and poll end here, with KO_EINVAL as the reason.
    return KO_STREAM_ERROR;
}

// The values are positional and must keep the field order of ko_stream_p_t. The generic read,
// write and flush methods in the locals table reach the three functions above through this record.
static const ko_stream_p_t serial_stream_p = {0, serial_stream_read, serial_stream_write, serial_stream_ioctl,
                                              false, true, true, true};

// ---------------------------------------------------------------------------
// Properties and methods

static ko_obj_t serial_get_connected(ko_obj_t self_in) {
    return ko_obj_new_bool(common_hal_busio_uart_connected(serial_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
// The slots are getter, setter and deleter; None in the last two makes the attribute read-only.
static const ko_obj_property_t serial_connected_obj = {
    {&ko_type_property}, {(ko_obj_t)&serial_get_connected_obj, ko_const_none, ko_const_none}};

static ko_obj_t serial_get_in_waiting(ko_obj_t self_in) {
    // Counts bytes already received without taking any, so a read of up to this many finds its
    // data queued.
    return ko_obj_new_int_from_uint(common_hal_busio_uart_rx_characters_available(serial_self(self_in)));
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
static const ko_obj_property_t serial_in_waiting_obj = {
    {&ko_type_property}, {(ko_obj_t)&serial_get_in_waiting_obj, ko_const_none, ko_const_none}};

static ko_obj_t serial_get_out_waiting(ko_obj_t self_in) {
    // Called for its type check alone; the result is dropped because the answer does not depend on
    // the object.
    serial_self(self_in);
    return KO_OBJ_NEW_SMALL_INT(0);
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
static const ko_obj_property_t serial_out_waiting_obj = {
    {&ko_type_property}, {(ko_obj_t)&serial_get_out_waiting_obj, ko_const_none, ko_const_none}};

// A time-out as Python sees it: None for "forever" (a negative number of seconds natively).
static ko_obj_t timeout_to_obj(ko_float_t seconds) {
    // Zero is not negative, so it stays 0.0 and remains distinct from None: -1.0 gives None, 0
    // gives 0.0 and 2.5 gives 2.5.
    return seconds < 0 ? ko_const_none : ko_obj_new_float(seconds);
}

static ko_float_t timeout_from_obj(ko_obj_t value) {
    // The reverse of timeout_to_obj: None becomes -1.0, which that function turns back into None.
    // A value that is not None has to pass as a number, and an error names it timeout for both
    // properties.
    return value == ko_const_none ? (ko_float_t)-1.0 : ko_arg_validate_type_float(value, KO_QSTR_timeout);
}

// A read-write time-out property over common_hal_busio_uart_get_/set_<name>.
#define SERIAL_TIMEOUT_PROPERTY(name)                                                                  \
    static ko_obj_t serial_get_##name(ko_obj_t self_in) {                                              \
        return timeout_to_obj(common_hal_busio_uart_get_##name(serial_self(self_in)));                  \
    }                                                                                                   \
    KO_DEFINE_CONST_FUN_OBJ_1(serial_get_##name##_obj, serial_get_##name);                             \
    static ko_obj_t serial_set_##name(ko_obj_t self_in, ko_obj_t value) {                              \
        common_hal_busio_uart_set_##name(serial_self(self_in), timeout_from_obj(value));                \
        return ko_const_none;                                                                           \
    }                                                                                                   \
    KO_DEFINE_CONST_FUN_OBJ_2(serial_set_##name##_obj, serial_set_##name);                             \
    static const ko_obj_property_t serial_##name##_obj = {                                              \
        {&ko_type_property}, {(ko_obj_t)&serial_get_##name##_obj, (ko_obj_t)&serial_set_##name##_obj, ko_const_none}}

// Defines the getter, the setter and serial_timeout_obj, which the locals table refers to. The
// argument is pasted into the port function names too, so it must match their suffix.
SERIAL_TIMEOUT_PROPERTY(timeout);
SERIAL_TIMEOUT_PROPERTY(write_timeout);

static ko_obj_t serial_reset_input_buffer(ko_obj_t self_in) {
    // Bytes received but not yet read are dropped.
    common_hal_busio_uart_clear_rx_buffer(serial_self(self_in));
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

static ko_obj_t serial_reset_output_buffer(ko_obj_t self_in) {
    // Keeps the type check, so a wrong object raises here as it does in the other methods.
    serial_self(self_in);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

static const ko_rom_map_elem_t serial_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_read), KO_ROM_PTR(&ko_stream_read_obj)},
    {KO_ROM_QSTR(KO_QSTR_readinto), KO_ROM_PTR(&ko_stream_readinto_obj)},
    {KO_ROM_QSTR(KO_QSTR_readline), KO_ROM_PTR(&ko_stream_unbuffered_readline_obj)},
    {KO_ROM_QSTR(KO_QSTR_readlines), KO_ROM_PTR(&ko_stream_unbuffered_readlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_write), KO_ROM_PTR(&ko_stream_write_obj)},
    {KO_ROM_QSTR(KO_QSTR_flush), KO_ROM_PTR(&ko_stream_flush_obj)},
    {KO_ROM_QSTR(KO_QSTR_connected), KO_ROM_PTR(&serial_connected_obj)},
    {KO_ROM_QSTR(KO_QSTR_in_waiting), KO_ROM_PTR(&serial_in_waiting_obj)},
    {KO_ROM_QSTR(KO_QSTR_out_waiting), KO_ROM_PTR(&serial_out_waiting_obj)},
    {KO_ROM_QSTR(KO_QSTR_timeout), KO_ROM_PTR(&serial_timeout_obj)},
    {KO_ROM_QSTR(KO_QSTR_write_timeout), KO_ROM_PTR(&serial_write_timeout_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_input_buffer), KO_ROM_PTR(&serial_reset_input_buffer_obj)},
    {KO_ROM_QSTR(KO_QSTR_reset_output_buffer), KO_ROM_PTR(&serial_reset_output_buffer_obj)},
};
KO_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

// The stream flag lets iteration over the object go through the stream protocol, and the accessor
// flag makes attribute access honour the property records in the table. No constructor slot is
// filled.
KO_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, KO_QSTR_Serial, KO_TYPE_FLAG_ITER_IS_STREAM | KO_TYPE_FLAG_SPECIAL_ACCESSORS,
                         protocol, &serial_stream_p,
                         locals_dict, (ko_obj_dict_t *)&serial_locals_dict);
