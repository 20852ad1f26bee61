// Error numbers of the operating-system API. Operations that can fail return 0 (or a count)
// on success and the negated number on failure. The numbers are the platform C library's
// (a newlib numbering), which differs from a Linux host's: ENOTSUP is 134 and ENOSYS 88 here,
// and callers pass some of them on to Python unchanged, so the API never returns host values.
#pragma once

enum : int {
    OS_EPERM = 1,
    OS_ENOENT = 2,
    OS_EIO = 5,
    OS_EBADF = 9,
    OS_EAGAIN = 11,
    OS_ENOMEM = 12,
    OS_EACCES = 13,
    OS_EFAULT = 14,
    OS_EBUSY = 16,
    OS_EEXIST = 17,
    OS_ENODEV = 19,
    OS_EINVAL = 22,
    OS_ENOSPC = 28,
    OS_EROFS = 30,
    OS_ENOMSG = 35,
    OS_ENOSYS = 88,
    OS_EADDRINUSE = 112,
    OS_ETIMEDOUT = 116,
    OS_EALREADY = 120,
    OS_ENOTCONN = 128,
    OS_ENOTSUP = 134,
    OS_ECANCELED = 140,
};
