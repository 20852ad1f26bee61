// Growable byte strings (see py/vstr.h).
//
// Invariants: len <= alloc; buf is a heap block of alloc bytes, which the collector does not
// scan (bytes only), unless fixed_buf, in which case it belongs to the caller and never
// grows. Growth for appends leaves slack (at least (len + n + 16) rounded down to 8, plus 8,
// and at least half the old size again) so that building text an append at a time
// reallocates a logarithmic number of times.
#include "py/vstr.h"

#include <cstdarg>
#include <cstring>

#include "py/print.h"
#include "py/exception.h"

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    // Bytes only: the collector need not scan them (and a string that takes the buffer over
    // keeps it that way). First: a MemoryError leaves the record as it was.
    vstr->buf = (char *)m_malloc_without_collect(alloc);
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // Without this check len + 1 would wrap to 0 and a tiny buffer would be paired with a huge
    // len.
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    // The spare byte lets vstr_null_terminated_str add its terminator without reallocating. The
    // len bytes themselves are left for the caller to fill.
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

// The sink keeps a pointer to vstr, so vstr must outlive any use of print.
void vstr_init_print(vstr_t *vstr, size_t alloc, ko_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        if (!vstr->fixed_buf) {
            m_free(vstr->buf);
        }
        m_free(vstr);
    }
}

// A fixed buffer that must grow means the caller sized it wrongly.
[[noreturn]] static void fixed_buffer_full(void) {
    ko_raise_msg(&ko_type_RuntimeError, nullptr);
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        fixed_buffer_full();
    }
    char *new_buf = m_renew(char, vstr->buf, vstr->alloc + size);
    char *p = new_buf + vstr->alloc;
    vstr->alloc += size;
    vstr->buf = new_buf;
    return p;
}

static void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (vstr->len + size > vstr->alloc) {
        if (vstr->fixed_buf) {
            fixed_buffer_full();
        }
        size_t new_alloc = ((vstr->len + size + 16) & ~(size_t)7) + 8;
        // Preferably half as much again, so that text built by many appends is copied a
        // bounded number of times in all, not once per append; where the heap has no room
        // for that, just what is needed.
        size_t generous = vstr->alloc + vstr->alloc / 2;
        char *grown = nullptr;
        if (generous > new_alloc) {
            grown = (char *)m_realloc_maybe(vstr->buf, generous, true);
            if (grown != nullptr) {
                new_alloc = generous;
            }
        }
        if (grown == nullptr) {
            grown = m_renew(char, vstr->buf, new_alloc);
        }
        vstr->buf = grown;
        vstr->alloc = new_alloc;
    }
}

void vstr_reserve(vstr_t *vstr, size_t n) {
    if (vstr->alloc - vstr->len >= n) {
        return;
    }
    if (!vstr->fixed_buf) {
        size_t doubled = vstr->alloc * 2 > vstr->len + n ? vstr->alloc * 2 : vstr->len + n;
        char *buf = m_renew_maybe(char, vstr->buf, doubled, true);
        if (buf != nullptr) {
            vstr->buf = buf;
            vstr->alloc = doubled;
            return;
        }
    }
    vstr_ensure_extra(vstr, n);
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *buf = vstr->buf + vstr->len;
    vstr->len += len;
    return buf;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    // Only a completely full buffer grows, by one byte. The terminator is not counted in len, so
    // the next append overwrites it.
    if (vstr->alloc == vstr->len) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    vstr_ensure_extra(vstr, 1);
    vstr->buf[vstr->len++] = (char)b;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    uint8_t buf[4];
    size_t n;
    if (c < 0x80) {
        buf[0] = (uint8_t)c;
        n = 1;
    } else if (c < 0x800) {
        buf[0] = (uint8_t)(0xc0 | (c >> 6));
        buf[1] = (uint8_t)(0x80 | (c & 0x3f));
        n = 2;
    } else if (c < 0x10000) {
        // For example, 0x20AC becomes the bytes E2 82 AC.
        buf[0] = (uint8_t)(0xe0 | (c >> 12));
        buf[1] = (uint8_t)(0x80 | ((c >> 6) & 0x3f));
        buf[2] = (uint8_t)(0x80 | (c & 0x3f));
        n = 3;
    } else {
        buf[0] = (uint8_t)(0xf0 | ((c >> 18) & 0x07));
        buf[1] = (uint8_t)(0x80 | ((c >> 12) & 0x3f));
        buf[2] = (uint8_t)(0x80 | ((c >> 6) & 0x3f));
        buf[3] = (uint8_t)(0x80 | (c & 0x3f));
        n = 4;
    }
    vstr_add_strn(vstr, (const char *)buf, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    vstr_ensure_extra(vstr, len);
    memmove(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, 1);
    // The ranges overlap, hence memmove; at the end of the text it moves nothing.
    memmove(vstr->buf + byte_pos + 1, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->buf[byte_pos] = (char)b;
    vstr->len++;
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    // Inserts only the low byte: callers use it for ASCII in line editing.
    vstr_ins_byte(vstr, char_pos, (uint8_t)chr);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    if (bytes_to_cut >= vstr->len) {
        vstr->len = 0;
        return;
    }
    memmove(vstr->buf, vstr->buf + bytes_to_cut, vstr->len - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    // Clamps at 0, since the unsigned subtraction would otherwise wrap.
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (byte_pos + bytes_to_cut >= vstr->len) {
        vstr->len = byte_pos;
        return;
    }
    // Cutting 3 bytes at position 2 of 10 moves the last 5 bytes from offset 5 to 2 and leaves len
    // 7.
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    // A temporary sink on the stack is enough because formatting finishes before return; output
    // lands after the existing text.
    ko_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    ko_vprintf(&print, fmt, ap);
    va_end(ap);
}
