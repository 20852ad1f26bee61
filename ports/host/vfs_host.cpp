// The host-directory volume of korrin: the host's own file system behind the volume
// protocol, so that the virtual file system reaches the host only through a mounted volume.
//
// Paths pass to the host unchanged: mounted at "/", absolute paths are the host's, and
// relative ones resolve against the process's working directory (chdir changes it). Errors
// are OSError with the host's error number (Linux numbers agree with the board's table).
#include "ports/host/vfs_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "py/exception.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

// Turns volume operations into POSIX calls on the host and their failures into OSError. The volume
// object carries no state of its own, so path operations depend only on their arguments and the
// process's working directory. Opening a path gives a file object that owns a descriptor, which
// the stream functions then read, write, seek and close; listing a directory gives an iterator
// that owns a DIR handle until the end or its finaliser. Failing path calls reach raise_errno,
// which relies on errno still being that of the failed call. host_vfs_mount_root has to run before
// any of this is reachable through the mount table.
struct host_vfs_t {
    ko_obj_base_t base;
};

// Binary and text files share this layout and differ only in the type stored in base. The object
// owns fd, and the close request in file_ioctl is what gives it up.
struct host_file_t {
    ko_obj_base_t base;
    int fd;  // -1 once closed
};

// Declared ahead because host_vfs_open picks between the file types, while their definitions
// further down refer back to the functions in between.
extern const ko_obj_type_t host_type_vfs;
extern const ko_obj_type_t host_type_fileio;
extern const ko_obj_type_t host_type_textio;

// Call this directly after the failing host call. errno is copied first because building the
// exception may itself change it. KO_OBJ_NULL as path means there is no path to report.
[[noreturn]] static void raise_errno(ko_obj_t path) {
    int err = errno;
    if (path != KO_OBJ_NULL) {
        ko_raise_OSError_errno_str(err, path);
    }
    ko_raise_OSError(err);
}

static const char *path_of(ko_obj_t path) {
    return ko_obj_str_get_str(path);
}

// ---------------------------------------------------------------------------
// Files.

static host_file_t *file_get(ko_obj_t self_in) {
    // Gate for operations that need an open descriptor: it raises ValueError instead of letting -1
    // reach the host.
    host_file_t *self = (host_file_t *)KO_OBJ_TO_PTR(self_in);
    if (self->fd < 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

static ko_uint_t file_read(ko_obj_t self_in, void *buf, ko_uint_t size, int *errcode) {
    host_file_t *self = file_get(self_in);
    ssize_t n;
    // A signal that arrives before any byte is transferred makes read fail with EINTR, which is
    // not a real error, so the call is repeated. A result of 0 is the end of the file and is
    // returned as such; a short count is also passed on unchanged.
    do {
        n = read(self->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *errcode = errno;
        return KO_STREAM_ERROR;
    }
    return (ko_uint_t)n;
}

static ko_uint_t file_write(ko_obj_t self_in, const void *buf, ko_uint_t size, int *errcode) {
    host_file_t *self = file_get(self_in);
    ssize_t n;
    // Only interruption is retried. The host may accept fewer bytes than asked, and that count
    // goes back to the caller, who has to deal with the rest.
    do {
        n = write(self->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *errcode = errno;
        return KO_STREAM_ERROR;
    }
    return (ko_uint_t)n;
}

static ko_uint_t file_ioctl(ko_obj_t self_in, ko_uint_t request, uintptr_t arg, int *errcode) {
    host_file_t *self = (host_file_t *)KO_OBJ_TO_PTR(self_in);
    // Close is handled before file_get, so closing twice is harmless: the second call finds -1 and
    // returns 0. The requests below raise ValueError on a closed file instead.
    if (request == KO_STREAM_CLOSE) {
        if (self->fd >= 0) {
            close(self->fd);
            self->fd = -1;
        }
        return 0;
    }
    file_get(self_in);
    switch (request) {
        case KO_STREAM_SEEK: {
            ko_stream_seek_t *s = (ko_stream_seek_t *)arg;
            off_t pos = lseek(self->fd, s->offset, s->whence == 0 ? SEEK_SET : s->whence == 1 ? SEEK_CUR : SEEK_END);
            if (pos < 0 || s->whence < 0 || s->whence > 2) {
                *errcode = pos < 0 ? errno : EINVAL;
                return KO_STREAM_ERROR;
            }
            // The struct carries both request and reply: the new absolute position replaces the
            // offset. Seeking by -10 from the end of a 100-byte file leaves 90 here.
            s->offset = (ko_off_t)pos;
            return 0;
        }
        case KO_STREAM_FLUSH:
            return 0;  // writes are not buffered here
        case KO_STREAM_GET_BUFFER_SIZE:
            return 255;
        default:
            *errcode = EINVAL;
            return KO_STREAM_ERROR;
    }
}

static void file_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    (void)kind;
    // The name comes from the object's type, so one printer serves both file types, and it works
    // on closed files because it never touches fd.
    ko_printf(print, "<io.%q %p>", (qstr)ko_obj_get_type(self_in)->name, KO_OBJ_TO_PTR(self_in));
}

static ko_obj_t host_vfs_open(size_t n_args, const ko_obj_t *args) {
    ko_obj_t path = args[1];
    // args[0] is the volume, args[1] the path and args[2] the optional mode, which defaults to
    // "r".
    unsigned m = ko_vfs_parse_mode(n_args > 2 ? args[2] : KO_OBJ_NEW_QSTR(KO_QSTR_r));
    // Read and write together give O_RDWR, write alone O_WRONLY, and anything else O_RDONLY. The
    // remaining mode bits only add flags to this access mode.
    int flags = (m & KO_VFS_MODE_READ) && (m & KO_VFS_MODE_WRITE) ? O_RDWR : (m & KO_VFS_MODE_WRITE) ? O_WRONLY : O_RDONLY;
    if (m & KO_VFS_MODE_CREATE) {
        flags |= O_CREAT;
    }
    if (m & KO_VFS_MODE_TRUNCATE) {
        flags |= O_TRUNC;
    }
    if (m & KO_VFS_MODE_EXCLUSIVE) {
        flags |= O_EXCL;
    }
    if (m & KO_VFS_MODE_APPEND) {
        flags |= O_APPEND;
    }
    // The object is allocated before the host file is opened: an allocation that raises after open
    // would leak the descriptor.
    host_file_t *o = ko_obj_malloc_with_finaliser(host_file_t, (m & KO_VFS_MODE_BINARY) ? &host_type_fileio
                                                                                        : &host_type_textio);
    // Until open succeeds the object must count as closed, since a failed open raises and leaves
    // it to the collector.
    o->fd = -1;
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started with exec. The 0666 permissions
        // are reduced by the process's umask and matter only when a file is created.
        fd = open(path_of(path), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        raise_errno(path);
    }
    struct stat st;
    // The host lets a directory be opened for reading, so that case is refused by hand; opening
    // one for writing already fails in open with EISDIR.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && !(m & KO_VFS_MODE_WRITE)) {
        close(fd);
        // Set after close, which may overwrite errno, because raise_errno reads the error from
        // there.
        errno = EISDIR;
        raise_errno(path);
    }
    o->fd = fd;
    return KO_OBJ_FROM_PTR(o);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(host_vfs_open_obj, 2, 3, host_vfs_open);


// Both tables use the same three functions and differ only in the flag after file_ioctl, true for
// text. Bytes pass through unchanged either way: nothing here translates line ends.
static const ko_stream_p_t host_fileio_p = {0, file_read, file_write, file_ioctl, false, false, false, false};
static const ko_stream_p_t host_textio_p = {0, file_read, file_write, file_ioctl, true, false, false, false};

KO_DEFINE_CONST_OBJ_TYPE(host_type_fileio, KO_QSTR_FileIO, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &host_fileio_p,
                         locals_dict, (ko_obj_dict_t *)&ko_vfs_file_locals_dict);
KO_DEFINE_CONST_OBJ_TYPE(host_type_textio, KO_QSTR_TextIOWrapper, KO_TYPE_FLAG_ITER_IS_STREAM,
                         print, file_print,
                         protocol, &host_textio_p,
                         locals_dict, (ko_obj_dict_t *)&ko_vfs_file_locals_dict);

// ---------------------------------------------------------------------------
// Directories.

struct host_ilistdir_t {
    ko_obj_base_t base;
    // The shared polymorphic iterator type finds its functions in the object itself, so these two
    // fields belong right behind base, in this order.
    ko_obj_t (*iternext)(ko_obj_t self_in);
    ko_obj_t (*finaliser)(ko_obj_t self_in);
    // Owned handle; null once the listing has ended or been closed.
    DIR *dir;
    bool is_str;
};

// Runs both when the listing reaches its end and as the finaliser. Clearing dir makes the second
// run a no-op instead of a double closedir.
static ko_obj_t ilistdir_close(ko_obj_t self_in) {
    host_ilistdir_t *self = (host_ilistdir_t *)KO_OBJ_TO_PTR(self_in);
    if (self->dir != nullptr) {
        closedir(self->dir);
        self->dir = nullptr;
    }
    return ko_const_none;
}

static ko_obj_t ilistdir_next(ko_obj_t self_in) {
    host_ilistdir_t *self = (host_ilistdir_t *)KO_OBJ_TO_PTR(self_in);
    for (;;) {
        // An exhausted iterator stays exhausted: further calls end here rather than reading from a
        // closed handle.
        if (self->dir == nullptr) {
            return KO_OBJ_NULL;
        }
        struct dirent *e = readdir(self->dir);
        if (e == nullptr) {
            ilistdir_close(self_in);
            return KO_OBJ_NULL;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) {
            continue;
        }
        size_t n = strlen(e->d_name);
        // Anything that is neither directory nor regular file gets type 0, such as a symbolic
        // link, or an entry on a file system that does not report types in readdir. The link is
        // not followed.
        int type = e->d_type == DT_DIR ? KO_S_IFDIR : e->d_type == DT_REG ? KO_S_IFREG : 0;
        ko_obj_t items[4] = {
            self->is_str ? ko_obj_new_str(e->d_name, n) : ko_obj_new_bytes((const uint8_t *)e->d_name, n),
            KO_OBJ_NEW_SMALL_INT(type),
            ko_obj_new_int_from_uint((ko_uint_t)e->d_ino),
            KO_OBJ_NEW_SMALL_INT(-1),
        };
        return ko_obj_new_tuple(4, items);
    }
}

static ko_obj_t host_vfs_ilistdir(size_t n_args, const ko_obj_t *args) {
    // A missing path and an empty one both mean the working directory.
    const char *path = n_args == 2 ? path_of(args[1]) : ".";
    if (path[0] == 0) {
        path = ".";
    }
    host_ilistdir_t *iter = ko_obj_malloc_with_finaliser(host_ilistdir_t, &ko_type_polymorph_iter_with_finaliser);
    iter->iternext = ilistdir_next;
    iter->finaliser = ilistdir_close;
    // Names come back in the kind of the argument: a bytes path yields bytes, a str path or none
    // yields str. The count is tested first because args[1] may not exist.
    iter->is_str = n_args < 2 || !ko_obj_is_type(args[1], &ko_type_bytes);
    // Opened last, after the allocation, so that a raise there cannot leak the handle. On failure
    // dir is null, which the finaliser accepts.
    iter->dir = opendir(path);
    if (iter->dir == nullptr) {
        raise_errno(n_args == 2 ? args[1] : KO_OBJ_NULL);
    }
    return KO_OBJ_FROM_PTR(iter);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(host_vfs_ilistdir_obj, 1, 2, host_vfs_ilistdir);

// Runs a host call on one path: OSError with the path when it fails.
static ko_obj_t path_call(int ret, ko_obj_t path) {
    if (ret != 0) {
        raise_errno(path);
    }
    return ko_const_none;
}

static ko_obj_t host_vfs_mkdir(ko_obj_t self_in, ko_obj_t path) {
    // The host call runs while the arguments are evaluated, so path_call sees its result at once
    // and errno is still fresh. The umask reduces 0777.
    return path_call(mkdir(path_of(path), 0777), path);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_mkdir_obj, host_vfs_mkdir);

static ko_obj_t host_vfs_rmdir(ko_obj_t self_in, ko_obj_t path) {
    return path_call(rmdir(path_of(path)), path);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_rmdir_obj, host_vfs_rmdir);

static ko_obj_t host_vfs_remove(ko_obj_t self_in, ko_obj_t path) {
    // unlink refuses directories, which have to go through rmdir.
    return path_call(unlink(path_of(path)), path);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_remove_obj, host_vfs_remove);

static ko_obj_t host_vfs_rename(ko_obj_t self_in, ko_obj_t old_path, ko_obj_t new_path) {
    // An error names the old path, even if the new one caused it. An existing file at the new path
    // is replaced by the host without an error.
    return path_call(rename(path_of(old_path), path_of(new_path)), old_path);
}
KO_DEFINE_CONST_FUN_OBJ_3(host_vfs_rename_obj, host_vfs_rename);

static ko_obj_t host_vfs_chdir(ko_obj_t self_in, ko_obj_t path) {
    return path_call(chdir(path_of(path)), path);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_chdir_obj, host_vfs_chdir);

static ko_obj_t host_vfs_getcwd(ko_obj_t self_in) {
    char buf[4096];
    // A working directory that does not fit, terminator included, fails with ERANGE and is raised
    // without a path.
    if (getcwd(buf, sizeof(buf)) == nullptr) {
        raise_errno(KO_OBJ_NULL);
    }
    return ko_obj_new_str_from_cstr(buf);
}
KO_DEFINE_CONST_FUN_OBJ_1(host_vfs_getcwd_obj, host_vfs_getcwd);

static ko_obj_t host_vfs_stat(ko_obj_t self_in, ko_obj_t path) {
    struct stat st;
    // Raises on failure, so st is filled in whenever the next lines run.
    path_call(stat(path_of(path), &st), path);
    // The mode holds only the kind, without permission bits, and whatever is not a directory is
    // reported as a regular file, devices included. stat follows symbolic links, so a link shows
    // its target.
    ko_obj_t items[10] = {
        KO_OBJ_NEW_SMALL_INT(S_ISDIR(st.st_mode) ? KO_S_IFDIR : KO_S_IFREG),
        ko_obj_new_int_from_ull(st.st_ino), ko_obj_new_int_from_ull(st.st_dev), ko_obj_new_int_from_uint(st.st_nlink),
        ko_obj_new_int_from_uint(st.st_uid), ko_obj_new_int_from_uint(st.st_gid), ko_obj_new_int_from_ll(st.st_size),
        ko_obj_new_int_from_ll(st.st_atime), ko_obj_new_int_from_ll(st.st_mtime), ko_obj_new_int_from_ll(st.st_ctime),
    };
    return ko_obj_new_tuple(10, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_stat_obj, host_vfs_stat);

static ko_obj_t host_vfs_statvfs(ko_obj_t self_in, ko_obj_t path) {
    struct statvfs sv;
    path_call(statvfs(path_of(path), &sv), path);
    // Block counts are in units of f_frsize, the second item, not f_bsize. Space available to
    // ordinary users is item 4 times item 1: 1000 blocks of 4096 bytes are 4096000 bytes.
    ko_obj_t items[10] = {
        ko_obj_new_int_from_uint(sv.f_bsize), ko_obj_new_int_from_uint(sv.f_frsize),
        ko_obj_new_int_from_ull(sv.f_blocks), ko_obj_new_int_from_ull(sv.f_bfree),
        ko_obj_new_int_from_ull(sv.f_bavail), ko_obj_new_int_from_ull(sv.f_files),
        ko_obj_new_int_from_ull(sv.f_ffree), ko_obj_new_int_from_ull(sv.f_favail),
        ko_obj_new_int_from_uint(sv.f_flag), ko_obj_new_int_from_uint(sv.f_namemax),
    };
    return ko_obj_new_tuple(10, items);
}
KO_DEFINE_CONST_FUN_OBJ_2(host_vfs_statvfs_obj, host_vfs_statvfs);

static ko_obj_t host_vfs_mount(ko_obj_t self_in, ko_obj_t readonly, ko_obj_t mkfs) {
    // There is nothing to prepare or format, so both arguments are ignored.
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_3(host_vfs_mount_obj, host_vfs_mount);

static ko_obj_t host_vfs_umount(ko_obj_t self_in) {
    // The volume holds nothing to release; files and listings still open own their handles and
    // keep working.
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_1(host_vfs_umount_obj, host_vfs_umount);

// Takes a plain C string and reports through its result instead of raising: whatever makes stat
// fail, a refused permission included, counts as not existing. An empty path means the working
// directory.
static ko_import_stat_t host_vfs_import_stat(void *self, const char *path) {
    struct stat st;
    if (stat(path[0] == 0 ? "." : path, &st) != 0) {
        return KO_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? KO_IMPORT_STAT_DIR : KO_IMPORT_STAT_FILE;
}

static const ko_vfs_proto_t host_vfs_proto = {KO_QSTR_vfs, host_vfs_import_stat};

static const ko_rom_map_elem_t host_vfs_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_open), KO_ROM_PTR(&host_vfs_open_obj)},
    {KO_ROM_QSTR(KO_QSTR_ilistdir), KO_ROM_PTR(&host_vfs_ilistdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_mkdir), KO_ROM_PTR(&host_vfs_mkdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_rmdir), KO_ROM_PTR(&host_vfs_rmdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_chdir), KO_ROM_PTR(&host_vfs_chdir_obj)},
    {KO_ROM_QSTR(KO_QSTR_getcwd), KO_ROM_PTR(&host_vfs_getcwd_obj)},
    {KO_ROM_QSTR(KO_QSTR_remove), KO_ROM_PTR(&host_vfs_remove_obj)},
    {KO_ROM_QSTR(KO_QSTR_rename), KO_ROM_PTR(&host_vfs_rename_obj)},
    {KO_ROM_QSTR(KO_QSTR_stat), KO_ROM_PTR(&host_vfs_stat_obj)},
    {KO_ROM_QSTR(KO_QSTR_statvfs), KO_ROM_PTR(&host_vfs_statvfs_obj)},
    {KO_ROM_QSTR(KO_QSTR_mount), KO_ROM_PTR(&host_vfs_mount_obj)},
    {KO_ROM_QSTR(KO_QSTR_umount), KO_ROM_PTR(&host_vfs_umount_obj)},
};
KO_DEFINE_CONST_DICT(host_vfs_locals_dict, host_vfs_locals_table);

KO_DEFINE_CONST_OBJ_TYPE(host_type_vfs, KO_QSTR_VfsHost, KO_TYPE_FLAG_NONE,
                         protocol, &host_vfs_proto,
                         locals_dict, (ko_obj_dict_t *)&host_vfs_locals_dict);

void host_vfs_mount_root(void) {
    host_vfs_t *vfs = ko_obj_malloc(host_vfs_t, &host_type_vfs);
    ko_vfs_mount(KO_OBJ_FROM_PTR(vfs), "/", 1);
    // Must follow ko_vfs_mount, which creates the entry. It relies on the new entry heading the
    // mount table, as it does when nothing was mounted before.
    KO_STATE_VM(vfs_cur) = KO_STATE_VM(vfs_mount_table);
}
