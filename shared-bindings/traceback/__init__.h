// The traceback module: an exception and its traceback printed or formatted as the
// interpreter reports an uncaught one.
#pragma once

#include "py/obj.h"
#include "py/print.h"

// Prints exc (an exception instance) with its chain and traceback to `print`: limit 0 prints
// every traceback entry, L > 0 the L outermost, -L the L innermost. May raise what printing
// raises (a stream error, or an exception from a __str__).
void shared_module_traceback_print_exception(ko_obj_t exc, const ko_print_t *print, ko_int_t limit);
