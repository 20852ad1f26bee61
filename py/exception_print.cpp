// Printing an exception the way an uncaught one is reported: the chain of causes and
// contexts (oldest first), the traceback entries, then "Type: message".
//
// A chained exception is printed only if it is not already being printed further up
// (the `marked` flag stops cycles such as an exception that is its own context), and
// chains deeper than MAX_CHAIN_DEPTH are cut off so that the C stack stays bounded.
#include "py/exception.h"

#include "py/nlr.h"
#include "py/runtime.h"

#define MAX_CHAIN_DEPTH (32)

// Loads __context__ or __cause__ with every exception caught; NULL if the lookup failed.
static ko_obj_t load_chained(ko_obj_t exc, qstr attr) {
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    if (ko_obj_is_native_exception_instance(exc)) {
        ko_obj_exception_attr(exc, attr, dest);
        return dest[0];
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        dest[0] = ko_load_attr(exc, attr);
        nlr_pop();
        return dest[0];
    }
    return KO_OBJ_NULL;
}

static void print_traceback(const ko_print_t *print, ko_obj_t exc, ko_int_t limit) {
    size_t n;
    size_t *values;
    ko_obj_exception_get_traceback(exc, &n, &values);
    size_t count = n / 3;
    if (count == 0) {
        return;
    }
    // Entry 0 is the innermost frame. A positive limit keeps the outermost entries, a
    // negative one the innermost, which are then printed innermost first.
    size_t chosen = count;
    if (limit != 0) {
        size_t want = limit > 0 ? (size_t)limit : (size_t)0 - (size_t)limit;
        chosen = want < count ? want : count;
    }
    ko_int_t first = (ko_int_t)count - 1;
    ko_int_t last = (ko_int_t)(count - chosen);
    ko_int_t step = -1;
    if (limit < 0) {
        first = 0;
        last = (ko_int_t)chosen - 1;
        step = 1;
    }
    ko_printf(print, "%S\n", KO_ERROR_TEXT("Traceback (most recent call last):"));
    for (ko_int_t i = first;; i += step) {
        size_t *entry = &values[i * 3];
        ko_printf(print, "  File \"%q\", line %d", (qstr)entry[0], (int)entry[1]);
        if (entry[2] != 0) {
            ko_printf(print, ", in %q\n", (qstr)entry[2]);
        } else {
            ko_print_str(print, "\n");
        }
        if (i == last) {
            break;
        }
    }
}

static void print_exception(const ko_print_t *print, ko_obj_t exc, ko_int_t limit, unsigned depth) {
    if (ko_obj_is_exception_instance(exc)) {
        ko_obj_exception_t *native = ko_obj_exception_get_native(exc);
        ko_obj_t chained = KO_OBJ_NULL;
        ko_rom_error_text_t separator =
            KO_ERROR_TEXT("During handling of the above exception, another exception occurred:");
        if (native != nullptr && !native->suppress_context) {
            chained = load_chained(exc, KO_QSTR___context__);
        }
        if (native != nullptr && (chained == KO_OBJ_NULL || chained == ko_const_none || native->suppress_context)) {
            chained = load_chained(exc, KO_QSTR___cause__);
            separator = KO_ERROR_TEXT("The above exception was the direct cause of the following exception:");
        }
        if (chained != KO_OBJ_NULL && chained != ko_const_none && depth < MAX_CHAIN_DEPTH &&
            ko_obj_is_exception_instance(chained)) {
            ko_obj_exception_t *chained_native = ko_obj_exception_get_native(chained);
            if (chained_native != nullptr && !chained_native->marked) {
                chained_native->marked = true;
                print_exception(print, chained, limit, depth + 1);
                chained_native->marked = false;
                ko_printf(print, "\n%S\n\n", separator);
            }
        }
        print_traceback(print, exc, limit);
    }
    ko_obj_print_helper(print, exc, PRINT_EXC);
    ko_print_str(print, "\n");
}

void ko_obj_print_exception_with_limit(const ko_print_t *print, ko_obj_t exc, ko_int_t limit) {
    // The exception itself counts as being printed, so a chain that leads back to it stops.
    ko_obj_exception_t *native = ko_obj_is_exception_instance(exc) ? ko_obj_exception_get_native(exc) : nullptr;
    bool mark = native != nullptr && !native->marked;
    if (mark) {
        native->marked = true;
    }
    print_exception(print, exc, limit, 0);
    if (mark) {
        native->marked = false;
    }
}

void ko_obj_print_exception(const ko_print_t *print, ko_obj_t exc) {
    ko_obj_print_exception_with_limit(print, exc, 0);
}
