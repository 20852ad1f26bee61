// What the interactive prompt asks of the interpreter: whether the text typed so far is a
// whole statement, and which names complete a partial one.
#pragma once

#include <cstddef>

#include "py/print.h"

// Whether `text` (the statement so far, lines joined by "\n", NUL-terminated) needs another
// line: inside a triple-quoted string, inside open brackets, after a trailing backslash, or
// a compound statement (one starting with "@" or with if, while, for, try, with, def, class,
// async) not yet ended by an empty line. Pure: reads only the text.
bool ko_repl_continue_with_input(const char *text);

// Completes the dotted name at the end of text[0, len): the words before the last "." are
// looked up as attributes starting from __main__ ("import " at the start selects the
// built-in modules instead). Returns 0 when there is nothing to add; n > 0 when the n bytes
// at *completion extend the name (the one candidate, or the common prefix of several);
// (size_t)-1 after printing every candidate to `print` in 16-column slots, 64 columns wide,
// starting on a new line. Never raises: failed lookups end with 0. May allocate (lookups
// can run user code).
size_t ko_repl_autocomplete(const char *text, size_t len, const ko_print_t *print, const char **completion);
