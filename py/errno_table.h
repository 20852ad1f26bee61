// Error numbers: their names and the texts printed after "[Errno %d] ".
//
// KO_ERRNO_LIST (name, number, interned name) is the one list of the numbers the system knows, in the order of the errno
// module's `errorcode` table; the module builds its constants and table from it. Nine
// numbers also have a descriptive text (a compressed message); the others print their name.
#pragma once

#include <cstddef>

#include "py/obj.h"

#define KO_ERRNO_LIST(X)                \
    X(EPERM, 1, KO_QSTR_EPERM)          \
    X(ENOENT, 2, KO_QSTR_ENOENT)        \
    X(EIO, 5, KO_QSTR_EIO)              \
    X(EBADF, 9, KO_QSTR_EBADF)          \
    X(EAGAIN, 11, KO_QSTR_EAGAIN)       \
    X(ENOMEM, 12, KO_QSTR_ENOMEM)       \
    X(EACCES, 13, KO_QSTR_EACCES)       \
    X(EEXIST, 17, KO_QSTR_EEXIST)       \
    X(ENODEV, 19, KO_QSTR_ENODEV)       \
    X(EISDIR, 21, KO_QSTR_EISDIR)       \
    X(EINVAL, 22, KO_QSTR_EINVAL)       \
    X(ENOSPC, 28, KO_QSTR_ENOSPC)       \
    X(EROFS, 30, KO_QSTR_EROFS)         \
    X(EOPNOTSUPP, 95, KO_QSTR_EOPNOTSUPP)\
    X(EADDRINUSE, 112, KO_QSTR_EADDRINUSE)\
    X(ECONNABORTED, 113, KO_QSTR_ECONNABORTED)\
    X(ECONNRESET, 104, KO_QSTR_ECONNRESET)\
    X(ENOBUFS, 105, KO_QSTR_ENOBUFS)    \
    X(ENOTCONN, 128, KO_QSTR_ENOTCONN)  \
    X(ETIMEDOUT, 116, KO_QSTR_ETIMEDOUT)\
    X(ECONNREFUSED, 111, KO_QSTR_ECONNREFUSED)\
    X(EHOSTUNREACH, 118, KO_QSTR_EHOSTUNREACH)\
    X(EALREADY, 120, KO_QSTR_EALREADY)  \
    X(EINPROGRESS, 119, KO_QSTR_EINPROGRESS)

// KO_EPERM, KO_ENOENT, ...: the numbers as constants for native code.
enum : int {
#define KO_ERRNO_ENUM_(name, num, qst) KO_##name = num,
    KO_ERRNO_LIST(KO_ERRNO_ENUM_)
#undef KO_ERRNO_ENUM_
};

struct ko_errno_name_t {
    uint16_t number;
    uint16_t name;  // qstr
};

// The numbers and their names, in the order of KO_ERRNO_LIST.
extern const ko_errno_name_t ko_errno_names[24];

// The interned name of an error number in the table, or 0 (the null qstr) if it has none or
// errno_val is not a small int.
qstr ko_errno_to_str(ko_obj_t errno_val);
// The text printed after "[Errno %d] " and given as `strerror`: the descriptive text if the
// number has one and it fits in `len` bytes (expanded into buf), else the number's name, else
// NULL (also for anything but a small int). Never allocates.
const char *ko_common_errno_to_str(ko_obj_t errno_val, char *buf, size_t len);
