// The os module: path operations relative to the current directory over the virtual file
// system's mount table, the current directory itself, values from /settings.toml, random
// bytes, system identification and a flush of every volume.
//
// Paths are str. The current directory is an absolute, normalised path text kept in the
// interpreter state (KO_STATE_VM(cwd), null meaning "/") beside the mount that holds it
// (KO_STATE_VM(vfs_cur), null for the root of the mount tree); os.chdir changes both only after
// the volume has changed its own directory, so that relative paths handed to a volume (by
// open) and paths made absolute here always name the same place. The volume's own OSErrors
// pass through unchanged; the mount tree adds 1 (the root of the tree, a rename across
// volumes), 17 (making a mount point) and 19 (no volume covers the path).
#pragma once

#include <cstddef>

#include "py/obj.h"

// The text of a path argument: a str without NUL bytes (TypeError "<arg_name> must be of type
// str, not ...", ValueError "embedded null byte"); for the os, storage and supervisor modules.
const char *os_path_arg(ko_obj_t path, qstr arg_name);

// The absolute form of `path` (len bytes) as a new str: relative paths start from the current
// directory; ".", ".." and empty components are folded ("/a/b/.." is "/a/", and ".." at the
// root stays there). Allocates.
ko_obj_t common_hal_os_path_abspath(const char *path, size_t len);

// Each raises OSError as described above; all allocate.
void common_hal_os_chdir(const char *path);
// The current directory as a new str ("/" when none was set).
ko_obj_t common_hal_os_getcwd(void);
// The value of `key` in /settings.toml as str (escapes of a quoted value decoded, a bare value
// as written), or `default_val` when there is no drive, file or key or the value is malformed.
// UnicodeError when the value is not valid UTF-8.
ko_obj_t common_hal_os_getenv(const char *key, ko_obj_t default_val);
// A list of the names in a directory (path null: the current directory). Runs background
// work after every entry.
ko_obj_t common_hal_os_listdir(const char *path);
// The volume's ilistdir iterator for a directory (path null: the current directory).
ko_obj_t common_hal_os_ilistdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
// The volume's 10-tuple; the root of the mount tree is a directory with every other field 0.
ko_obj_t common_hal_os_stat(const char *path);
// The volume's 10-tuple; with no volume at "/" the root of the tree answers zeros with the
// longest path (96) as its last field.
ko_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ko_obj_t times);
// Writes back every FAT volume of the mount table and its device's cache.
void common_hal_os_sync(void);

// The port's hardware random source: fills `length` bytes and returns true, or returns false
// when the board has none.
bool common_hal_os_urandom(uint8_t *buffer, ko_uint_t length);
