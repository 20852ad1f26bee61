// Helpers for unit tests that check raised exceptions: run a callable under an nlr handler
// and report the exception's type name and first argument's text.
#pragma once

#include <string>

#include "py/nlr.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/objtuple.h"
#include "py/runtime.h"

struct RaisedException {
    bool raised = false;
    std::string type;
    std::string message;
};

// Describes an exception object: its type name and, when its first argument is a string,
// that text.
inline RaisedException describe_exception(ko_obj_t exc) {
    RaisedException r;
    r.raised = true;
    const ko_obj_type_t *t = ko_obj_get_type(exc);
    r.type = qstr_str(t->name);
    ko_obj_exception_t *native = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    if (native->args != nullptr && native->args->len > 0 && ko_obj_is_str(native->args->items[0])) {
        GET_STR_DATA_LEN(native->args->items[0], data, len);
        r.message.assign((const char *)data, len);
    }
    return r;
}

template <typename F>
RaisedException catch_exception(F &&f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return RaisedException{};
    }
    return describe_exception(KO_OBJ_FROM_PTR(nlr.ret_val));
}

// Runs f() and returns what it raised (KO_OBJ_NULL if nothing).
template <typename F>
ko_obj_t caught(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return KO_OBJ_NULL;
    }
    return KO_OBJ_FROM_PTR(nlr.ret_val);
}

// The type of a caught exception, or NULL if nothing was raised.
inline const ko_obj_type_t *type_of_exc(ko_obj_t exc) {
    return exc == KO_OBJ_NULL ? nullptr : ko_obj_get_type(exc);
}

// A print sink that appends to a std::string (the data pointer).
inline void append_to_string(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

// "TypeName: message" of an exception as an uncaught one ends its report (the type alone when
// it has no arguments), or "" for NULL.
inline std::string error_of(ko_obj_t exc) {
    if (exc == KO_OBJ_NULL) {
        return "";
    }
    std::string text;
    ko_print_t print = {&text, append_to_string};
    ko_obj_print_helper(&print, exc, PRINT_EXC);
    return text;
}

// error_of what f() raised, or "" if it returned.
template <typename F>
std::string raised(F f) {
    return error_of(caught(f));
}
