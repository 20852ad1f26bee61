// compile(), eval() and exec(), and the code objects compile() makes.
//
// A code object is {base, module_fun}: the function compiled from a whole source text.
// Running one makes the chosen dictionaries current for the call and always puts the
// previous ones back, through a non-local-exit callback, so an exception (or a syntax
// error) leaves the caller's namespace in use.
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/runtime.h"

struct ko_obj_code_t {
    ko_obj_base_t base;
    ko_obj_t module_fun;
};

KO_DEFINE_CONST_OBJ_TYPE(ko_type_code, KO_QSTR_code, KO_TYPE_FLAG_NONE);

static ko_obj_t code_execute(ko_obj_code_t *self, ko_obj_dict_t *globals, ko_obj_dict_t *locals) {
    ko_restore_dicts_t saved;
    ko_restore_dicts_push(&saved, globals, locals);
    // The function would switch to its module's globals on entry: aim those at the chosen ones.
    if (ko_obj_is_type(self->module_fun, &ko_type_fun_bc)) {
        ko_obj_fun_bc_t *fun = (ko_obj_fun_bc_t *)KO_OBJ_TO_PTR(self->module_fun);
        fun->context->module.globals = globals;
    }
    ko_obj_t ret = ko_call_function_0(self->module_fun);
    ko_restore_dicts_pop();
    return ret;
}

// compile(source, filename, mode[, flags, dont_inherit, optimize]): the last three are
// accepted and ignored.
static ko_obj_t builtin_compile(size_t n_args, const ko_obj_t *args) {
    size_t len;
    const char *src = ko_obj_str_get_data(args[0], &len);
    qstr filename = ko_obj_str_get_qstr(args[1]);
    qstr mode = ko_obj_str_get_qstr(args[2]);
    ko_parse_input_kind_t kind;
    if (mode == KO_QSTR_exec) {
        kind = KO_PARSE_FILE_INPUT;
    } else if (mode == KO_QSTR_eval) {
        kind = KO_PARSE_EVAL_INPUT;
    } else if (mode == KO_QSTR_single) {
        kind = KO_PARSE_SINGLE_INPUT;
    } else {
        ko_raise_ValueError(KO_ERROR_TEXT("bad compile mode"));
    }
    ko_obj_code_t *code = ko_obj_malloc(ko_obj_code_t, &ko_type_code);
    ko_lexer_t *lex = ko_lexer_new_from_str_len(filename, src, len, 0);
    code->module_fun = ko_parse_compile_execute(lex, kind, nullptr, nullptr);
    return KO_OBJ_FROM_PTR(code);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_compile_obj, 3, 6, builtin_compile);

// Spaces and tabs before the first token of a source given to eval are not an indent:
// people write eval("  3 + 4") and mean the expression.
static void skip_leading_blanks(const char **src, size_t *len) {
    while (*len > 0 && (**src == ' ' || **src == '\t')) {
        ++*src;
        --*len;
    }
}

// True if src[0, len) compiles as one expression (exec(" f()") then runs it as eval would;
// an indented statement stays an IndentationError, as it must in a file). Raises only what
// compiling raises besides SyntaxError (MemoryError).
static bool compiles_as_expression(const char *src, size_t len) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_lexer_t *lex = ko_lexer_new_from_str_len(KO_QSTR__lt_string_gt_, src, len, 0);
        ko_parse_compile_execute(lex, KO_PARSE_EVAL_INPUT, nullptr, nullptr);
        nlr_pop();
        return true;
    }
    if (!ko_obj_exception_match(KO_OBJ_FROM_PTR(nlr.ret_val), &ko_type_SyntaxError)) {
        nlr_jump(nlr.ret_val);
    }
    return false;
}

// Shared by eval and exec: picks the dictionaries, then runs a code object or compiles the
// source text with `kind` and runs it.
static ko_obj_t eval_exec_helper(size_t n_args, const ko_obj_t *args, ko_parse_input_kind_t kind) {
    ko_obj_dict_t *globals = ko_globals_get();
    ko_obj_dict_t *locals = ko_locals_get();
    if (n_args > 1 && args[1] != ko_const_none) {
        if (!ko_obj_is_type(args[1], &ko_type_dict)) {
            ko_raise_TypeError(nullptr);
        }
        globals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != ko_const_none) {
        if (!ko_obj_is_type(args[2], &ko_type_dict)) {
            ko_raise_TypeError(nullptr);
        }
        locals = (ko_obj_dict_t *)KO_OBJ_TO_PTR(args[2]);
    }

    if (ko_obj_is_type(args[0], &ko_type_code)) {
        return code_execute((ko_obj_code_t *)KO_OBJ_TO_PTR(args[0]), globals, locals);
    }

    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[0], &bufinfo, KO_BUFFER_READ);
    const char *src = (const char *)bufinfo.buf;
    size_t len = bufinfo.len;
    if (kind == KO_PARSE_EVAL_INPUT) {
        skip_leading_blanks(&src, &len);
    } else if (len > 0 && (src[0] == ' ' || src[0] == '\t')) {
        const char *stripped = src;
        size_t stripped_len = len;
        skip_leading_blanks(&stripped, &stripped_len);
        if (compiles_as_expression(stripped, stripped_len)) {
            src = stripped;
            len = stripped_len;
            kind = KO_PARSE_EVAL_INPUT;
        }
    }
    ko_lexer_t *lex = ko_lexer_new_from_str_len(KO_QSTR__lt_string_gt_, src, len, 0);
    return ko_parse_compile_execute(lex, kind, globals, locals);
}

static ko_obj_t builtin_eval(size_t n_args, const ko_obj_t *args) {
    return eval_exec_helper(n_args, args, KO_PARSE_EVAL_INPUT);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_eval_obj, 1, 3, builtin_eval);

static ko_obj_t builtin_exec(size_t n_args, const ko_obj_t *args) {
    eval_exec_helper(n_args, args, KO_PARSE_FILE_INPUT);
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_builtin_exec_obj, 1, 3, builtin_exec);
