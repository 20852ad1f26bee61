// Error-number names and descriptive texts (see py/errno_table.h).
#include "py/errno_table.h"

#include "py/qstr.h"

// Maps error numbers to interned names and, for some, to longer compressed texts. Both tables are
// constant and searched linearly; the text lookup falls back to the name lookup when it has
// nothing to give.
const ko_errno_name_t ko_errno_names[24] = {
#define KO_ERRNO_NAME_(name, num, qst) {num, qst},
    KO_ERRNO_LIST(KO_ERRNO_NAME_)
#undef KO_ERRNO_NAME_
};
static_assert(sizeof(ko_errno_names) / sizeof(ko_errno_names[0]) == 24, "one name per number");

namespace {

struct errno_text_t {
    uint16_t number;
    ko_rom_error_text_t text;
};

const errno_text_t errno_texts[] = {
    {KO_EPERM, KO_ERROR_TEXT("Operation not permitted")},
    {KO_ENOENT, KO_ERROR_TEXT("No such file/directory")},
    {KO_EIO, KO_ERROR_TEXT("Input/output error")},
    {KO_EACCES, KO_ERROR_TEXT("Permission denied")},
    {KO_EEXIST, KO_ERROR_TEXT("File exists")},
    {KO_ENODEV, KO_ERROR_TEXT("No such device")},
    {KO_EINVAL, KO_ERROR_TEXT("Invalid argument")},
    {KO_ENOSPC, KO_ERROR_TEXT("No space left on device")},
    {KO_EROFS, KO_ERROR_TEXT("Read-only filesystem")},
};

}  // namespace

qstr ko_errno_to_str(ko_obj_t errno_val) {
    if (!KO_OBJ_IS_SMALL_INT(errno_val)) {
        return KO_QSTRnull;
    }
    // The value is not narrowed to the table's 16 bits, so 65537 doesn't match EPERM's 1.
    ko_int_t n = KO_OBJ_SMALL_INT_VALUE(errno_val);
    for (const ko_errno_name_t &e : ko_errno_names) {
        if (e.number == n) {
            return e.name;
        }
    }
    return KO_QSTRnull;
}

const char *ko_common_errno_to_str(ko_obj_t errno_val, char *buf, size_t len) {
    if (!KO_OBJ_IS_SMALL_INT(errno_val)) {
        return nullptr;
    }
    ko_int_t n = KO_OBJ_SMALL_INT_VALUE(errno_val);
    for (const errno_text_t &e : errno_texts) {
        // A text too long for the buffer is skipped before anything is written, and the name is
        // used instead. Number 9 has no text, so it gives "EBADF". The result may point into buf,
        // which must then outlive it.
        if (e.number == n && decompress_length(e.text) <= len) {
            return decompress(e.text, buf);
        }
    }
    qstr name = ko_errno_to_str(errno_val);
    return name == KO_QSTRnull ? nullptr : qstr_str(name);
}
