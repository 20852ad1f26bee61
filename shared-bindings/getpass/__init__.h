// The getpass module: a line read from the console without echo.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// Writes `prompt` (a str, as literal text; KO_OBJ_NULL for "Password: ") to `print`, then reads console bytes until the
// end of the line and returns the text typed, as a str. Nothing is echoed; backspace and
// delete remove the last character; other control bytes are ignored. Raises
// KeyboardInterrupt for Ctrl-C, EOFError for Ctrl-D on an empty line, and UnicodeError when
// the bytes typed are not UTF-8.
ko_obj_t shared_module_getpass_getpass(ko_obj_t prompt, const ko_print_t *print);
