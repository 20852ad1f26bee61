// The board's source reader while it has no file system: every file is missing. The
// file-system layer's reader replaces this one when it is part of the build.
#include "py/errno_table.h"
#include "py/exception.h"
#include "py/reader.h"

__attribute__((weak)) void ko_reader_new_file(ko_reader_t *reader, qstr filename) {
    (void)reader;
    (void)filename;
    ko_raise_OSError(KO_ENOENT);
}
