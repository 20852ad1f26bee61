// The stream protocol: files, serial ports and in-memory buffers.
//
// A stream type offers a ko_stream_p_t in its `protocol` slot. Its read and write functions
// transfer up to `size` bytes and return the count (0 meaning end of file for reads), or
// KO_STREAM_ERROR with an error number in *errcode; EAGAIN means a non-blocking stream has no
// data at the moment. ioctl carries the control requests below. The generic Python methods
// here (read, write, readline, seek ...) are shared by every stream type through its locals
// table; native code reads and writes any stream with ko_stream_rw.
#pragma once

#include <cerrno>

#include "py/obj.h"

#define KO_STREAM_ERROR ((ko_uint_t)-1)

// ioctl requests.
#define KO_STREAM_FLUSH (1)
#define KO_STREAM_SEEK (2)
#define KO_STREAM_POLL (3)  // arg: the KO_STREAM_POLL_* flags asked for; returns those ready
#define KO_STREAM_CLOSE (4)
#define KO_STREAM_GET_BUFFER_SIZE (11)  // the stream's preferred read size, 0 if it has none

#define KO_STREAM_POLL_RD (0x0001)
#define KO_STREAM_POLL_WR (0x0004)

// Operations a caller needs (flags of ko_get_stream_raise).
#define KO_STREAM_OP_READ (1)
#define KO_STREAM_OP_WRITE (2)
#define KO_STREAM_OP_IOCTL (4)

// Flags of ko_stream_rw: read (0) or write, repeated until done or a single transfer.
#define KO_STREAM_RW_READ (0)
#define KO_STREAM_RW_ONCE (1)
#define KO_STREAM_RW_WRITE (2)

typedef ko_int_t ko_off_t;

// The argument of KO_STREAM_SEEK; the new position is written back into offset.
struct ko_stream_seek_t {
    ko_off_t offset;
    int whence;
};

struct ko_stream_p_t {
    uint16_t name;  // 0: the stream protocol
    ko_uint_t (*read)(ko_obj_t obj, void *buf, ko_uint_t size, int *errcode);
    ko_uint_t (*write)(ko_obj_t obj, const void *buf, ko_uint_t size, int *errcode);
    ko_uint_t (*ioctl)(ko_obj_t obj, ko_uint_t request, uintptr_t arg, int *errcode);
    bool is_text : 1;  // read() and readline() return str instead of bytes
    // Serial-port conventions: readinto() makes a single transfer, read() without a size
    // reads one byte, and "no data now" reads give an empty result instead of None.
    bool pyserial_readinto_compatibility : 1;
    bool pyserial_read_compatibility : 1;
    bool pyserial_dont_return_none_compatibility : 1;
};

static inline bool ko_is_nonblocking_error(int errcode) {
    return errcode == EAGAIN;
}

// The stream protocol of the object's type, or NULL.
const ko_stream_p_t *ko_get_stream(ko_const_obj_t obj);
// The protocol, having checked it offers the operations in `flags` (KO_STREAM_OP_*); raises
// OSError "stream operation not supported" otherwise.
const ko_stream_p_t *ko_get_stream_raise(ko_obj_t obj, int flags);

// Transfers size bytes (KO_STREAM_RW_*), calling the protocol until done, end of file or an
// error (a single call with KO_STREAM_RW_ONCE). Returns the bytes transferred; *errcode is 0
// unless an error stopped it (EAGAIN after some data counts as success). Never raises for
// stream errors; the stream must offer the operation.
ko_uint_t ko_stream_rw(ko_obj_t stream, void *buf, ko_uint_t size, int *errcode, uint8_t flags);
#define ko_stream_write_exactly(stream, buf, size, err) \
    ko_stream_rw((stream), (void *)(buf), (size), (err), KO_STREAM_RW_WRITE)
#define ko_stream_read_exactly(stream, buf, size, err) ko_stream_rw((stream), (buf), (size), (err), KO_STREAM_RW_READ)

// Writes len bytes and returns the count as an int, or None on EAGAIN; raises OSError for
// other errors and when the object cannot be written.
ko_obj_t ko_stream_write(ko_obj_t self_in, const void *buf, size_t len, uint8_t flags);
// A print sink function writing to the stream object `self` (ko_print_t.data).
void ko_stream_write_adaptor(void *self, const char *buf, size_t len);
// Seeks (whence 0, 1, 2); returns the new position, or -1 with *errcode set.
ko_off_t ko_stream_seek(ko_obj_t stream, ko_off_t offset, int whence, int *errcode);
// The flush and close requests; raise OSError on failure.
void ko_stream_flush(ko_obj_t stream);
void ko_stream_close(ko_obj_t stream);
// The iternext function of stream types: the next line, or KO_OBJ_NULL at the end.
ko_obj_t ko_stream_unbuffered_iter(ko_obj_t self);

// The generic methods, for the locals tables of stream types.
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_read_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_readinto_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_unbuffered_readline_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_unbuffered_readlines_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_write_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream_seek_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_tell_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_flush_obj);
KO_DECLARE_CONST_FUN_OBJ_1(ko_stream_close_obj);
KO_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(ko_stream___exit___obj);
