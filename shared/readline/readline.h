// The line editor of the interactive prompt: echo, cursor keys, Home, End, Delete, history,
// automatic indentation and Tab completion on a VT100-style terminal over the console.
//
// All output goes raw to the console (ko_hal_stdout_tx_strn) except completion lists, which
// use the console printer; input comes from ko_hal_stdin_rx_chr.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vstr.h"

#define CHAR_CTRL_A (1)
#define CHAR_CTRL_B (2)
#define CHAR_CTRL_C (3)
#define CHAR_CTRL_D (4)
#define CHAR_CTRL_E (5)

// Lines kept by the history (newest first), in the interpreter state's readline_hist.
#define READLINE_HIST_SIZE (8)

// Escape-sequence states of the editor.
enum readline_eseq_t : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,                // after ESC
    ESEQ_ESC_BRACKET = 2,        // after ESC "["
    ESEQ_ESC_BRACKET_DIGIT = 3,  // after ESC "[" and a parameter byte
    ESEQ_ESC_O = 4,              // after ESC "O"
};

// Bits of readline_t.auto_indent_state.
#define INDENT_ENABLED (1)
#define INDENT_JUST_INSERTED (2)

// The editor's state for the line being edited. `line` may already hold earlier lines of the
// same statement; only [orig_line_len, len) is edited. The caller keeps `line` alive.
struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;             // a readline_eseq_t
    int hist_cur;               // history entry shown, -1 for the user's own line
    size_t cursor_pos;          // byte offset of the cursor in line
    uint8_t utf8_cont_chars;    // continuation bytes received for the character being typed
    uint8_t utf8_cont_needed;   // continuation bytes its lead byte announced; 0: none pending
    char escape_seq_buf[1];     // the digit of ESC "[" digit "~", or 0 for other sequences
    uint8_t auto_indent_state;  // INDENT_* bits
    const char *prompt;         // reprinted on redraw
    bool line_refused;          // the line could not grow: its bytes are dropped up to Enter
};

// Forgets the history (each interpreter instance starts with none).
void readline_init0(void);

// Reads one line into `line` with `prompt`: 0 when Enter ended it, 1 to 5 for Ctrl-A to
// Ctrl-E pressed while nothing was typed yet, 3 when Ctrl-C cancelled it. When the console's
// input has ended for good, a line with text ends as if Enter were pressed and an empty one
// gives 4. Raises what ko_hal_stdin_rx_chr raises (a pending exception).
//
// A line the heap cannot hold is refused whole, never handed on in part: once a typed
// character finds no room, the editor rings the bell, drops the line's text (giving its
// buffer's growth back to the heap), and reads and discards every further byte up to Enter,
// which then raises MemoryError with `line` as it was before this line (Ctrl-C there returns 3
// as usual). Where only an extra fails for want of memory (a recalled history entry, a
// completion, automatic indentation) the bell rings and the line stays as it was.
int readline(vstr_t *line, const char *prompt);

// Starts editing: writes the prompt and, on a continuation line, the automatic indentation.
void readline_init(vstr_t *line, const char *prompt);
// Feeds one input byte: -1 to go on, otherwise what readline returns.
int readline_process_char(int c);

// Records `text` (NUL-terminated) as the newest history entry, unless it is empty or equal to
// the newest one. Copies it to the heap; records nothing when the heap is full.
void readline_push_history(const char *text);

// Makes room for n more bytes in `line` as vstr_reserve does, but returns false (the line
// unchanged) where that would raise.
bool readline_try_reserve(vstr_t *line, size_t n);

// Gives back the growth of a heap vstr's buffer beyond max(keep, len) bytes, moving the text
// to a fresh block of that size where one can be had, so that the space the buffer grew into
// is freed in one piece (a shrink in place would leave the buffer cutting it in two). A
// fixed buffer, or one no larger, is left alone; never raises.
void readline_release_growth(vstr_t *line, size_t keep);

// The editor's state, for tests, and for callers telling a refused line (line_refused) from
// an exception that came while waiting for a key.
const readline_t *readline_state(void);
