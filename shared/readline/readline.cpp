// The line editor (see shared/readline/readline.h).
//
// Invariants of the state `rl` between two bytes:
// - orig_line_len <= cursor_pos <= line->len, and [orig_line_len, len) is valid UTF-8 made of
//   whole characters, except for one character being typed: while utf8_cont_needed > 0 its
//   lead byte and the utf8_cont_chars continuation bytes received so far sit at cursor_pos,
//   not yet drawn. Any other byte first drops that unfinished character, and bytes that
//   cannot start or continue a well-formed character are dropped, so the line never holds a
//   broken sequence for the compiler to meet.
// - The terminal's cursor stands after the prompt and the characters of
//   [orig_line_len, cursor_pos); the terminal shows exactly [orig_line_len, len) after it.
//
// Each byte's action says how far the cursor steps back (in bytes and in terminal columns,
// one per character), how far forward, and whether the text from the cursor on is redrawn;
// the common tail below writes exactly that, so a redraw never writes what lies before the
// cursor.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/hal.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/state.h"

#define CHAR_BEL (7)
#define CHAR_CTRL_H (8)
#define CHAR_TAB (9)
#define CHAR_CTRL_L (12)
#define CHAR_CR (13)
#define CHAR_ESC (27)
#define CHAR_DEL (127)

#define INDENT_WIDTH (4)
#define CURSOR_LEFT_BACKSPACES_MAX (4)  // longer moves use ESC "[" n "D"

static readline_t rl;

static_assert(sizeof(KO_STATE_VM(readline_hist)) / sizeof(KO_STATE_VM(readline_hist)[0]) == READLINE_HIST_SIZE,
              "the history array holds READLINE_HIST_SIZE lines");

static const char indent_spaces[] = "    ";

void readline_init0(void) {
    memset(KO_STATE_VM(readline_hist), 0, sizeof(KO_STATE_VM(readline_hist)));
}

const readline_t *readline_state(void) {
    return &rl;
}

// ---------------------------------------------------------------------------
// Terminal output and UTF-8 arithmetic.

static void tx(const char *str, size_t len) {
    if (len > 0) {
        ko_hal_stdout_tx_strn(str, len);
    }
}

static bool is_continuation(uint8_t b) {
    return (b & 0xc0) == 0x80;
}

// Terminal columns of n bytes of whole characters: one per character.
static size_t columns_of(const char *text, size_t n) {
    size_t cols = 0;
    for (size_t i = 0; i < n; ++i) {
        cols += !is_continuation((uint8_t)text[i]);
    }
    return cols;
}

static void cursor_left(size_t cols) {
    if (cols == 0) {
        return;
    }
    if (cols <= CURSOR_LEFT_BACKSPACES_MAX) {
        tx("\b\b\b\b", cols);
        return;
    }
    char seq[16];
    size_t n = sizeof(seq);
    seq[--n] = 'D';
    do {
        seq[--n] = (char)('0' + cols % 10);
        cols /= 10;
    } while (cols > 0);
    seq[--n] = '[';
    seq[--n] = CHAR_ESC;
    tx(seq + n, sizeof(seq) - n);
}

// Continuation bytes a lead byte announces, or -1 for a byte that starts no well-formed
// character (a stray continuation byte, an overlong lead 0xC0/0xC1, or 0xF5 and above).
static int continuations_announced(uint8_t lead) {
    if (lead < 0x80) {
        return 0;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        return 1;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        return 2;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        return 3;
    }
    return -1;
}

// Whether `b` may follow `lead` as continuation byte number `index` (0 first): the first one
// is narrowed after E0, ED, F0 and F4 so that no overlong form, surrogate or code point above
// U+10FFFF gets in.
static bool continuation_allowed(uint8_t lead, size_t index, uint8_t b) {
    if (!is_continuation(b)) {
        return false;
    }
    if (index > 0) {
        return true;
    }
    switch (lead) {
        case 0xe0:
            return b >= 0xa0;
        case 0xed:
            return b <= 0x9f;
        case 0xf0:
            return b >= 0x90;
        case 0xf4:
            return b <= 0x8f;
        default:
            return true;
    }
}

// ---------------------------------------------------------------------------
// Room in the line. The editor never lets MemoryError out of an edit: a raise there would
// leave the typed line half taken, and its remaining bytes would be read as a new line.

static void bell(void) {
    static const char bel = CHAR_BEL;
    tx(&bel, 1);
}

bool readline_try_reserve(vstr_t *line, size_t n) {
    if (line->alloc - line->len >= n) {
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_reserve(line, n);
        nlr_pop();
        return true;
    }
    return false;
}

static bool try_reserve(size_t n) {
    return readline_try_reserve(rl.line, n);
}

// Inserts n bytes at pos: false, with the line unchanged, when there is no room.
static bool insert_bytes(size_t pos, const char *text, size_t n) {
    if (!try_reserve(n)) {
        return false;
    }
    vstr_t *line = rl.line;
    vstr_add_len(line, n);
    memmove(line->buf + pos + n, line->buf + pos, line->len - n - pos);
    memcpy(line->buf + pos, text, n);
    return true;
}

void readline_release_growth(vstr_t *line, size_t keep) {
    if (keep < line->len) {
        keep = line->len;
    }
    if (line->fixed_buf || line->alloc <= keep) {
        return;
    }
    // A buffer that grew by moving ends up anywhere in the space it took; shrunk where it
    // stands, it would cut that space in two. A fresh block of the small size leaves it whole.
    char *fresh = (char *)m_malloc_maybe(keep);
    if (fresh != nullptr) {
        memcpy(fresh, line->buf, line->len);
        m_free(line->buf);
        line->buf = fresh;
        line->alloc = keep;
        return;
    }
    char *shrunk = m_renew_maybe(char, line->buf, keep, false);
    if (shrunk != nullptr) {
        line->buf = shrunk;
        line->alloc = keep;
    }
}

// The start size of a line buffer, kept when a refused line gives its growth back.
#define LINE_KEPT_ALLOC (32)

// A typed character found no room: the line is refused whole (see readline in readline.h).
// Its text is dropped at once and the buffer's growth given back, so that the memory it took
// is free for what the user types next.
static void refuse_line(void) {
    vstr_t *line = rl.line;
    rl.line_refused = true;
    rl.utf8_cont_needed = 0;
    rl.utf8_cont_chars = 0;
    line->len = rl.orig_line_len;
    rl.cursor_pos = rl.orig_line_len;
    readline_release_growth(line, line->len + LINE_KEPT_ALLOC);
    bell();
}

// A byte of a refused line: Enter raises MemoryError, Ctrl-C cancels, the rest is dropped.
static int refused_byte(int c) {
    if (c == CHAR_CTRL_C) {
        rl.line_refused = false;
        return CHAR_CTRL_C;
    }
    if (c == CHAR_CR) {
        tx("\r\n", 2);
        ko_raise_msg(&ko_type_MemoryError, KO_ERROR_TEXT("line too long for the free memory; it was dropped"));
    }
    return -1;
}

// Removes the character being typed, which was never drawn.
static void drop_unfinished_char(void) {
    if (rl.utf8_cont_needed > 0) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1 + (size_t)rl.utf8_cont_chars);
    }
    rl.utf8_cont_needed = 0;
    rl.utf8_cont_chars = 0;
}

// Bytes of the whole character that ends at pos (pos > orig_line_len).
static size_t char_bytes_before(size_t pos) {
    size_t n = 1;
    while (pos - n > rl.orig_line_len && is_continuation((uint8_t)rl.line->buf[pos - n])) {
        ++n;
    }
    return n;
}

// Bytes of the whole character that starts at pos (pos < len).
static size_t char_bytes_at(size_t pos) {
    size_t n = 1;
    while (pos + n < rl.line->len && is_continuation((uint8_t)rl.line->buf[pos + n])) {
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------
// History.

static void push_history_n(const char *text, size_t n) {
    const char **hist = KO_STATE_VM(readline_hist);
    if (n == 0 || (hist[0] != nullptr && strlen(hist[0]) == n && memcmp(hist[0], text, n) == 0)) {
        return;
    }
    char *copy = (char *)m_malloc_maybe(n + 1);
    if (copy == nullptr) {
        return;
    }
    memcpy(copy, text, n);
    copy[n] = 0;
    memmove(&hist[1], &hist[0], (READLINE_HIST_SIZE - 1) * sizeof(hist[0]));
    hist[0] = copy;
}

void readline_push_history(const char *text) {
    push_history_n(text, strlen(text));
}

// ---------------------------------------------------------------------------
// Processing one byte.

enum edit_action_t {
    ACTION_NONE,
    ACTION_HOME,
    ACTION_END,
    ACTION_LEFT,
    ACTION_RIGHT,
    ACTION_DELETE,
    ACTION_HISTORY_UP,
    ACTION_HISTORY_DOWN,
};

// What one byte does to the terminal (see the file comment).
struct edit_t {
    size_t step_back;       // bytes
    size_t step_back_cols;  // terminal columns for those bytes
    size_t step_forward;    // bytes
    bool redraw;            // rewrite from the cursor to the end
    bool shrank;            // the line lost characters: erase the old tail first
};

static void history_show(int entry, edit_t *e) {
    vstr_t *line = rl.line;
    size_t typed = line->len - rl.orig_line_len;
    size_t wanted = entry >= 0 ? strlen(KO_STATE_VM(readline_hist)[entry]) : 0;
    if (wanted > typed && !try_reserve(wanted - typed)) {
        bell();  // the user's line stays, and so does the history position
        return;
    }
    size_t old_cols = columns_of(line->buf + rl.orig_line_len, line->len - rl.orig_line_len);
    e->step_back = rl.cursor_pos - rl.orig_line_len;
    e->step_back_cols = columns_of(line->buf + rl.orig_line_len, e->step_back);
    line->len = rl.orig_line_len;
    rl.hist_cur = entry;
    if (entry >= 0) {
        const char *text = KO_STATE_VM(readline_hist)[entry];
        size_t n = strlen(text);
        vstr_add_strn(line, text, n);
    }
    e->step_forward = line->len - rl.orig_line_len;
    e->redraw = true;
    e->shrank = columns_of(line->buf + rl.orig_line_len, e->step_forward) < old_cols;
}

static void do_action(edit_action_t action, edit_t *e) {
    vstr_t *line = rl.line;
    switch (action) {
        case ACTION_NONE:
            break;
        case ACTION_HOME:
            e->step_back = rl.cursor_pos - rl.orig_line_len;
            e->step_back_cols = columns_of(line->buf + rl.orig_line_len, e->step_back);
            break;
        case ACTION_END:
            e->step_forward = line->len - rl.cursor_pos;
            break;
        case ACTION_LEFT:
            // Whole characters, so the cursor never stands inside one.
            if (rl.cursor_pos > rl.orig_line_len) {
                e->step_back = char_bytes_before(rl.cursor_pos);
                e->step_back_cols = 1;
            }
            break;
        case ACTION_RIGHT:
            if (rl.cursor_pos < line->len) {
                e->step_forward = char_bytes_at(rl.cursor_pos);
            }
            break;
        case ACTION_DELETE:
            if (rl.cursor_pos < line->len) {
                vstr_cut_out_bytes(line, rl.cursor_pos, char_bytes_at(rl.cursor_pos));
                e->redraw = true;
                e->shrank = true;
            }
            break;
        case ACTION_HISTORY_UP:
            if (rl.hist_cur + 1 < READLINE_HIST_SIZE && KO_STATE_VM(readline_hist)[rl.hist_cur + 1] != nullptr) {
                history_show(rl.hist_cur + 1, e);
            }
            break;
        case ACTION_HISTORY_DOWN:
            if (rl.hist_cur >= 0) {
                history_show(rl.hist_cur - 1, e);
            }
            break;
    }
}

static void backspace(edit_t *e) {
    vstr_t *line = rl.line;
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    if (typed == 0) {
        return;
    }
    size_t spaces = 0;
    while (spaces < typed && line->buf[rl.orig_line_len + spaces] == ' ') {
        ++spaces;
    }
    bool one_level = spaces == typed && spaces >= INDENT_WIDTH;  // only indentation before the cursor
    size_t n = one_level ? INDENT_WIDTH : char_bytes_before(rl.cursor_pos);
    vstr_cut_out_bytes(line, rl.cursor_pos - n, n);
    e->step_back = n;
    e->step_back_cols = one_level ? INDENT_WIDTH : 1;
    e->redraw = true;
    e->shrank = true;
}

static bool is_space_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// True if the line typed so far starts with "import ", whose Tab completes module names even
// after a space.
static bool completing_import(void) {
    static const char import_word[] = "import ";
    size_t n = sizeof(import_word) - 1;
    return rl.cursor_pos - rl.orig_line_len >= n && memcmp(rl.line->buf + rl.orig_line_len, import_word, n) == 0;
}

static void tab(edit_t *e) {
    vstr_t *line = rl.line;
    if (rl.auto_indent_state & INDENT_JUST_INSERTED) {
        rl.auto_indent_state = 0;  // no more automatic indentation in this statement
        return;
    }
    if (line->len > 0 && (rl.cursor_pos == 0 || is_space_byte(line->buf[rl.cursor_pos - 1])) && !completing_import()) {
        if (!insert_bytes(rl.cursor_pos, indent_spaces, INDENT_WIDTH)) {
            bell();
            return;
        }
        e->step_forward = INDENT_WIDTH;
        e->redraw = true;
        return;
    }
    const char *completion = nullptr;
    size_t n;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        n = ko_repl_autocomplete(line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &ko_plat_print,
                                 &completion);
        nlr_pop();
    } else {
        // The lookup ran out of memory, perhaps with part of a list printed: no completion,
        // and the line drawn again on a row of its own.
        bell();
        tx("\r\n", 2);
        n = (size_t)-1;
    }
    if (n == (size_t)-1) {
        // The candidates were listed below the line: draw it again.
        ko_hal_stdout_tx_str(rl.prompt);
        tx(line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        e->redraw = true;
    } else if (n > 0) {
        if (!insert_bytes(rl.cursor_pos, completion, n)) {
            bell();
            return;
        }
        e->step_forward = n;
        e->redraw = true;
    }
}

static void insert_byte(uint8_t b, edit_t *e) {
    vstr_t *line = rl.line;
    if (is_continuation(b)) {
        if (rl.utf8_cont_needed == 0
            || !continuation_allowed((uint8_t)line->buf[rl.cursor_pos], rl.utf8_cont_chars, b)) {
            drop_unfinished_char();
            return;
        }
        if (!try_reserve(1)) {
            refuse_line();
            return;
        }
        ++rl.utf8_cont_chars;
        vstr_ins_byte(line, rl.cursor_pos + rl.utf8_cont_chars, b);
        if (rl.utf8_cont_chars == rl.utf8_cont_needed) {
            e->step_forward = 1 + (size_t)rl.utf8_cont_chars;
            e->redraw = true;
            rl.utf8_cont_needed = 0;
            rl.utf8_cont_chars = 0;
        }
        return;
    }
    rl.utf8_cont_chars = 0;
    int needed = continuations_announced(b);
    if (needed < 0) {
        return;
    }
    if (!try_reserve(1)) {
        refuse_line();
        return;
    }
    vstr_ins_byte(line, rl.cursor_pos, b);
    if (needed == 0) {
        e->step_forward = 1;
        e->redraw = true;
    } else {
        rl.utf8_cont_needed = (uint8_t)needed;
    }
}

// A space typed straight after automatic indentation replaces it with that one space, so a
// pasted block keeps its own indentation.
static void space_after_auto_indent(edit_t *e) {
    rl.auto_indent_state = 0;
    size_t n = rl.cursor_pos - rl.orig_line_len - 1;
    vstr_cut_out_bytes(rl.line, rl.cursor_pos - n, n);
    e->step_back = n;
    e->step_back_cols = n;
    e->redraw = true;
    e->shrank = true;
}

// The action of the last byte of an escape sequence ESC "[" x.
static edit_action_t bracket_action(int c) {
    switch (c) {
        case 'A':
            return ACTION_HISTORY_UP;
        case 'B':
            return ACTION_HISTORY_DOWN;
        case 'C':
            return ACTION_RIGHT;
        case 'D':
            return ACTION_LEFT;
        case 'F':
            return ACTION_END;
        case 'H':
            return ACTION_HOME;
        default:
            return ACTION_NONE;
    }
}

// The action of ESC "[" digit "~".
static edit_action_t tilde_action(char digit) {
    switch (digit) {
        case '1':
        case '7':
            return ACTION_HOME;
        case '3':
            return ACTION_DELETE;
        case '4':
        case '8':
            return ACTION_END;
        default:
            return ACTION_NONE;
    }
}

// Escape sequences follow ECMA-48: after ESC "[", parameter bytes (0x30 to 0x3F) and
// intermediate bytes (0x20 to 0x2F) run up to one final byte (0x40 to 0x7E). A sequence the
// editor does not know (a function key, a modified arrow) is consumed whole, so none of its
// bytes lands in the line. A control byte inside a sequence ends it and acts as itself.
// Returns true when `c` was consumed by the sequence.
static bool escape_byte(int c, edit_action_t *action) {
    bool control = c < 0x20;
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            return !control;
        case ESEQ_ESC_BRACKET:
            if (c >= 0x20 && c <= 0x3f) {
                rl.escape_seq_buf[0] = c >= '0' && c <= '9' ? (char)c : 0;
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                return true;
            }
            rl.escape_seq = ESEQ_NONE;
            *action = bracket_action(c);
            return !control;
        case ESEQ_ESC_BRACKET_DIGIT:
            if (c >= 0x20 && c <= 0x3f) {
                rl.escape_seq_buf[0] = 0;  // more than one parameter byte: not a key of ours
                return true;
            }
            rl.escape_seq = ESEQ_NONE;
            if (c == '~' && rl.escape_seq_buf[0] != 0) {
                *action = tilde_action(rl.escape_seq_buf[0]);
            }
            return !control;
        case ESEQ_ESC_O:
            rl.escape_seq = ESEQ_NONE;
            *action = c == 'F' ? ACTION_END : c == 'H' ? ACTION_HOME : ACTION_NONE;
            return !control;
        default:
            return false;
    }
}

int readline_process_char(int c) {
    vstr_t *line = rl.line;
    edit_t e = {0, 0, 0, false, false};
    edit_action_t action = ACTION_NONE;

    if (rl.line_refused) {
        return refused_byte(c);
    }

    if (rl.utf8_cont_needed > 0 && !is_continuation((uint8_t)c)) {
        drop_unfinished_char();
    }
    if (!escape_byte(c, &action)) {
        bool typed = line->len != rl.orig_line_len;
        if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && !typed) {
            return c;
        } else if (c == CHAR_CTRL_A) {
            action = ACTION_HOME;
        } else if (c == CHAR_CTRL_C) {
            return CHAR_CTRL_C;
        } else if (c == CHAR_CTRL_E) {
            action = ACTION_END;
        } else if (c == CHAR_CTRL_H || c == CHAR_DEL) {
            backspace(&e);
        } else if (c == CHAR_TAB) {
            tab(&e);
        } else if (c == CHAR_CTRL_L) {
            tx("\x1b[;H\x1b[2J", 8);
            ko_hal_stdout_tx_str(rl.prompt);
            tx(line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
            e.redraw = true;
        } else if (c == CHAR_CR) {
            tx("\r\n", 2);
            push_history_n(line->buf + rl.orig_line_len, line->len - rl.orig_line_len);
            return 0;
        } else if (c == CHAR_ESC) {
            rl.escape_seq = ESEQ_ESC;
        } else if (c == ' ' && (rl.auto_indent_state & INDENT_JUST_INSERTED)) {
            space_after_auto_indent(&e);
        } else if (c >= 0x20 && c != CHAR_DEL && c <= 0xff) {
            insert_byte((uint8_t)c, &e);
        }
        // Other control bytes (Ctrl-B and Ctrl-D after text, line feed ...) do nothing.
    }
    do_action(action, &e);
    rl.auto_indent_state &= ~INDENT_JUST_INSERTED;

    if (e.step_back > 0) {
        cursor_left(e.step_back_cols);
        rl.cursor_pos -= e.step_back;
    }
    if (e.redraw) {
        if (e.shrank) {
            tx("\x1b[K", 3);
        }
        tx(line->buf + rl.cursor_pos, line->len - rl.cursor_pos);
        size_t after = rl.cursor_pos + e.step_forward;
        cursor_left(columns_of(line->buf + after, line->len - after));
        rl.cursor_pos = after;
    } else if (e.step_forward > 0) {
        tx(line->buf + rl.cursor_pos, e.step_forward);
        rl.cursor_pos += e.step_forward;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Starting a line.

// On a continuation line (the buffer ends with the line feed of the line just entered),
// indents as deep as that line, one level deeper after a ":", and not at all after two
// blank lines in a row.
static void auto_indent(void) {
    vstr_t *line = rl.line;
    if (!(rl.auto_indent_state & INDENT_ENABLED) || line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    const char *buf = line->buf;
    size_t end = line->len - 1;  // the line feed ending the previous line
    size_t start = end;
    while (start > 0 && buf[start - 1] != '\n') {
        --start;
    }
    size_t spaces = 0;
    while (start + spaces < end && buf[start + spaces] == ' ') {
        ++spaces;
    }
    if (start + spaces == end && start > 0) {
        // A blank line: after another blank one the block is over.
        size_t prev_end = start - 1;
        size_t prev_start = prev_end;
        while (prev_start > 0 && buf[prev_start - 1] != '\n') {
            --prev_start;
        }
        size_t i = prev_start;
        while (i < prev_end && buf[i] == ' ') {
            ++i;
        }
        if (i == prev_end) {
            return;
        }
    }
    size_t levels = spaces / INDENT_WIDTH + (buf[end - 1] == ':' ? 1 : 0);
    if (levels > 0 && !try_reserve(levels * INDENT_WIDTH)) {
        bell();  // no room for the indentation: the user types it
        return;
    }
    for (size_t i = 0; i < levels; ++i) {
        vstr_add_strn(line, indent_spaces, INDENT_WIDTH);
        tx(indent_spaces, INDENT_WIDTH);
        rl.cursor_pos += INDENT_WIDTH;
        rl.auto_indent_state |= INDENT_JUST_INSERTED;
    }
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = line->len;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
    rl.prompt = prompt;
    rl.line_refused = false;
    ko_hal_stdout_tx_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = INDENT_ENABLED;
    }
    // Indentation typed over on the previous line is not this line's.
    rl.auto_indent_state &= ~INDENT_JUST_INSERTED;
    auto_indent();
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int c = ko_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_D && ko_hal_stdin_at_eof() && (line->len != rl.orig_line_len || rl.line_refused)) {
            c = CHAR_CR;  // the input ended inside a line: take the line as it is
        }
        int r = readline_process_char(c);
        if (r >= 0) {
            return r;
        }
    }
}
