// Growable byte strings.
//
// A vstr_t owns a heap buffer of `alloc` bytes of which `len` are used, or wraps a buffer
// the caller provides (fixed_buf), which can never grow: appending beyond it raises
// RuntimeError. The text is not NUL-terminated unless vstr_null_terminated_str is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

struct ko_print_t;

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

// A vstr over a buffer on the C stack.
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr;                \
    char vstr##_buf[(alloc)];   \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

// Every function that adds bytes raises MemoryError when the buffer cannot grow, and
// RuntimeError when it would have to grow a fixed buffer.

// An empty vstr over a new heap buffer of alloc bytes (at least 1).
void vstr_init(vstr_t *vstr, size_t alloc);
// A vstr of len bytes (their contents undefined) with room for one more; MemoryError when len
// is SIZE_MAX.
void vstr_init_len(vstr_t *vstr, size_t len);
// An empty vstr over the caller's buffer of alloc bytes, which it never grows.
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// vstr_init, and makes `print` a sink that appends to `vstr`.
void vstr_init_print(vstr_t *vstr, size_t alloc, ko_print_t *print);
// Frees the heap buffer (not a fixed one); the vstr must be initialised again before use.
void vstr_clear(vstr_t *vstr);
// A heap vstr record with a buffer of alloc bytes; vstr_free releases both (NULL is ignored).
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }  // empties it, keeping the buffer
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }

// Adds size bytes to the allocation (not to len) and returns the first of them.
char *vstr_extend(vstr_t *vstr, size_t size);
// Makes room for n more bytes, doubling the allocation when it must grow (or growing by just
// enough when the doubled block cannot be had), so that a text built a byte at a time costs
// linear time however long it gets. Raises MemoryError, leaving the text as it was.
void vstr_reserve(vstr_t *vstr, size_t n);
// Adds len bytes to len (their contents undefined) and returns the first of them.
char *vstr_add_len(vstr_t *vstr, size_t len);
// Writes a NUL after the text (growing by a byte if needed) and returns the buffer.
char *vstr_null_terminated_str(vstr_t *vstr);
// Append a byte, a code point as UTF-8 (1 to 4 bytes), a NUL-terminated string, or len bytes
// (which may lie in the vstr's own buffer).
void vstr_add_byte(vstr_t *vstr, uint8_t v);
void vstr_add_char(vstr_t *vstr, unichar chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// Inserts a byte at byte_pos (clamped to the end). vstr_ins_char inserts the low byte of chr
// at char_pos (for ASCII text, as the line editor uses it).
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
// Removes bytes from the start, from the end, or from byte_pos on; cutting more than there is
// removes what there is.
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
// Appends text formatted by ko_printf's directives (py/print.h).
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
