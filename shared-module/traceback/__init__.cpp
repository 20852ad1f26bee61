// The traceback module's printing is the interpreter's own uncaught-exception report.
#include "py/exception.h"
#include "shared-bindings/traceback/__init__.h"

void shared_module_traceback_print_exception(ko_obj_t exc, const ko_print_t *print, ko_int_t limit) {
    ko_obj_print_exception_with_limit(print, exc, limit);
}
