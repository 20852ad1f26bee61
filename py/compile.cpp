// The compiler (py/compile.h): walks the parse tree once per pass and scope, declaring names
// and creating child scopes in the scope pass and driving the emitter (py/emit.h) in the
// stack-size, code-size and emit passes. The walk is the same in every pass, so every pass
// sees the same labels, children and instructions.
//
// Invariants of the compiler state during a walk:
// - break_label/continue_label are 0xffff outside any loop; a for loop's break label carries
//   KO_EMIT_BREAK_FROM_FOR (its iterator's 4 slots are on the stack).
// - cur_except_level counts the handler blocks enclosing the current point;
//   break_continue_except_level is its value at the start of the innermost loop.
// - compile_error holds the first error only; once set, later scopes are not compiled.
//
// Comments on the longer sequences say what is on the value stack, bottom to top, the top
// word last: "stack: obj index -> value" means the sequence starts with obj and index on top
// and ends with value in their place. Words below the ones named are not touched.
#include "py/compile.h"

#include <cstring>

#include "py/emit.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/malloc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/scope.h"
#include "py/stackctrl.h"

// This cannot clash with a real label. Label numbers stop at 0x7ffe, so even with bit 15 set a for
// loop's break label is at most 0xfffe.
#define LABEL_NONE (0xffff)
#define MAX_LABELS (0x7fff)      // bit 15 of a break label is the for-loop flag
#define MAX_EXCEPT_LEVEL (0x7f)  // an UNWIND_JUMP counts at most 127 blocks
#define MAX_CALL_ARGS (255)      // positional and keyword counts are 8 bits each
// The check refuses a star at position 30 or above, so bits 0 to 29 can be set and the largest
// mask is 2^30 - 1 = 1073741823.
#define MAX_STAR_ARG_POS (30)    // star-mask bits must fit a small integer

// How c_assign treats a target. An augmented assignment calls it twice: ASSIGN_AUG_LOAD leaves the
// object (and index) on the stack below the old value, and ASSIGN_AUG_STORE finds them there again
// below the new value, so the target's subexpressions are evaluated once.
enum assign_kind_t {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,
    ASSIGN_AUG_STORE = 2,
};

// The state of one compilation, kept on the stack of ko_compile_to_raw_code. compile_scope resets
// the pass, label, loop and handler fields for each walk, while the scope chain, the first error
// and the emitter's common tables last for the whole compilation.
struct compiler_t {
    uint8_t is_repl;
    uint8_t pass;
    // Set once a `*` or `*name` parameter has been seen. It serves both the scope pass over a
    // function's parameters and the evaluation of defaults where the function is defined.
    uint8_t have_star;
    ko_obj_t compile_error;
    size_t compile_error_line;
    // Restarts at 0 in each pass over a scope. A label keeps its number from the stack-size pass
    // to the emit pass because those walks ask for labels in the same order.
    size_t next_label;
    // Counts the keyword-only defaults already stored in the dict at a definition, and the next
    // field counts the positional defaults on the stack. Both belong to the definition being
    // compiled, so compile_funcdef_lambdef saves and restores them around nested ones.
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    uint16_t unreachable;  // depth of scope-pass walks through code that is never emitted
    // The chain of scopes in order of creation, starting with the module. A parent therefore comes
    // before its children, which the scope pass depends on.
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    ko_emit_common_t emit_common;
};

// Both macros use a variable named `comp` from the surrounding function.
#define EMIT(fun) (ko_emit_bc_##fun(comp->emit))
#define EMIT_ARG(fun, ...) (ko_emit_bc_##fun(comp->emit, __VA_ARGS__))

typedef ko_parse_node_struct_t pns_t;

#define PNS(pn) ((pns_t *)(pn))
#define NUM_NODES(pns) KO_PARSE_NODE_STRUCT_NUM_NODES(pns)
#define KIND(pns) KO_PARSE_NODE_STRUCT_KIND(pns)
#define IS_STRUCT_KIND(pn, k) KO_PARSE_NODE_IS_STRUCT_KIND(pn, k)

static void compile_node(compiler_t *comp, ko_parse_node_t pn);

// ---------------------------------------------------------------------------
// Errors, labels and helpers.

static void compile_error_of_type(compiler_t *comp, ko_parse_node_t pn, const ko_obj_type_t *type,
                                  ko_rom_error_text_t msg) {
    // The walk does not stop at once after an error, so nodes compiled later may report follow-on
    // errors. Keeping the first one means the user sees the cause.
    if (comp->compile_error != KO_OBJ_NULL) {
        return;
    }
    comp->compile_error = ko_obj_new_exception_msg(type, msg);
    // A leaf node has no line of its own. The line then stays 0 and is filled in by
    // compile_generic_all_nodes from the enclosing statement, or at the end from the scope's node.
    if (KO_PARSE_NODE_IS_STRUCT(pn) && comp->compile_error_line == 0) {
        comp->compile_error_line = PNS(pn)->source_line;
    }
}

static void compile_syntax_error(compiler_t *comp, ko_parse_node_t pn, ko_rom_error_text_t msg) {
    compile_error_of_type(comp, pn, &ko_type_SyntaxError, msg);
}

static size_t comp_next_label(compiler_t *comp) {
    // On overflow an error is recorded and the last valid number is handed out again. The walk can
    // go on with a label that is in range, and the recorded error keeps the code from being used.
    if (comp->next_label >= MAX_LABELS) {
        compile_error_of_type(comp, KO_PARSE_NODE_NULL, &ko_type_RuntimeError, KO_ERROR_TEXT("bytecode overflow"));
        return MAX_LABELS - 1;
    }
    return comp->next_label++;
}

static qstr leaf_qstr(ko_parse_node_t pn) {
    return (qstr)KO_PARSE_NODE_LEAF_ARG(pn);
}

// The children of `pn` if it is a node of rule `rule`, else `pn` itself as a list of one
// (kept in *one), or nothing for a null node.
static size_t node_list(ko_parse_node_t pn, size_t rule, ko_parse_node_t *one, ko_parse_node_t **nodes) {
    // The result points either into the parse tree or at the caller's `one`, so `one` has to live
    // as long as the list is in use. Writing through the list for a rule node would change the
    // tree.
    if (KO_PARSE_NODE_IS_STRUCT_KIND(pn, rule)) {
        *nodes = PNS(pn)->nodes;
        return NUM_NODES(PNS(pn));
    }
    *one = pn;
    *nodes = one;
    return KO_PARSE_NODE_IS_NULL(pn) ? 0 : 1;
}

// True for a testlist_comp node that holds a comprehension (an item and a comp_for), false for
// one holding the items of a tuple or list display (which may be a single item).
static bool is_comprehension(ko_parse_node_t pn) {
    return KO_PARSE_NODE_IS_STRUCT_KIND(pn, KO_RULE_testlist_comp) && NUM_NODES(PNS(pn)) == 2 &&
           KO_PARSE_NODE_IS_STRUCT_KIND(PNS(pn)->nodes[1], KO_RULE_comp_for);
}

// Opens a handler block whose handler starts at `label`. It must be paired with
// compile_decrease_except_level, which closes the block, since break and continue work out from
// the level how many blocks they leave.
static void compile_increase_except_level(compiler_t *comp, size_t label, int kind) {
    EMIT_ARG(setup_block, label, kind);
    if (comp->cur_except_level >= MAX_EXCEPT_LEVEL) {
        compile_syntax_error(comp, KO_PARSE_NODE_NULL, KO_ERROR_TEXT("too many statically nested blocks"));
        return;
    }
    comp->cur_except_level++;
    // Records the deepest nesting met in this scope: two blocks one after the other need 1 entry,
    // and one inside the other needs 2.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

// Closes the innermost block. The test for 0 matters after the nesting limit was hit, when the
// matching increase returned without counting.
static void compile_decrease_except_level(compiler_t *comp) {
    if (comp->cur_except_level > 0) {
        comp->cur_except_level--;
    }
    EMIT(end_finally);
}

// Creates a scope whose parent is the current one and appends it at the end of the chain. The
// driver's loop over the chain therefore reaches it later in the same scope pass, once the walk of
// its parent is complete.
static scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, ko_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    // A function defined inside unreachable code, or inside another unreachable function, is
    // unreachable too. It is still walked in the scope pass for its errors and then skipped by the
    // driver.
    scope->unreachable = comp->unreachable != 0 || (comp->scope_cur != nullptr && comp->scope_cur->unreachable);
    scope->next = nullptr;
    if (comp->scope_head == nullptr) {
        comp->scope_head = scope;
    } else {
        scope_t *s = comp->scope_head;
        while (s->next != nullptr) {
            s = s->next;
        }
        s->next = scope;
    }
    return scope;
}

// Compiles the children in order and stops at the first error. If the error came from a leaf it
// has no line yet, and the line of the child statement is used.
static void compile_generic_all_nodes(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        if (comp->compile_error != KO_OBJ_NULL) {
            if (comp->compile_error_line == 0 && KO_PARSE_NODE_IS_STRUCT(pns->nodes[i])) {
                comp->compile_error_line = PNS(pns->nodes[i])->source_line;
            }
            return;
        }
    }
}

// The items in order, then BUILD_TUPLE: stack: -> tuple.
static void compile_generic_tuple(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT_ARG(build, n, KO_EMIT_BUILD_TUPLE);
}

// ---------------------------------------------------------------------------
// Names.

// Names: the scope pass only records how a name is used (a load of an unknown name makes it
// an implicit global, a store makes it local); later passes emit the load, store or delete
// its kind decided on (fast or cell slot, global or name lookup).
static void compile_load_id(compiler_t *comp, qstr qst) {
    // The scope pass only notes that the name is used. A name not bound so far starts as an
    // implicit global, and the driver checks after the walk whether an outer function binds it.
    // Later passes find the settled kind and emit the load for it.
    if (comp->pass == KO_PASS_SCOPE) {
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    } else {
        ko_emit_common_id_op(comp->emit, KO_EMIT_ID_LOAD, comp->scope_cur, qst);
    }
}

// Storing and deleting both count as binding the name, so the scope pass treats them alike. The
// operation itself matters only from the stack-size pass on.
static void compile_store_or_delete_id(compiler_t *comp, qstr qst, ko_emit_id_op_t op) {
    if (comp->pass == KO_PASS_SCOPE) {
        ko_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        ko_emit_common_id_op(comp->emit, op, comp->scope_cur, qst);
    }
}

static void compile_store_id(compiler_t *comp, qstr qst) {
    compile_store_or_delete_id(comp, qst, KO_EMIT_ID_STORE);
}

static void compile_delete_id(compiler_t *comp, qstr qst) {
    compile_store_or_delete_id(comp, qst, KO_EMIT_ID_DELETE);
}

// `global` and `nonlocal` (scope pass only). A binding made by an assignment expression
// inside a comprehension may already have been read there (implicit global); it is then
// declared all the same.
static void compile_declare_global(compiler_t *comp, ko_parse_node_t pn, qstr qst, bool from_namedexpr) {
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
    // A name may be declared global twice, but not after it was used or bound in this scope,
    // because its entry then has another kind already.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT &&
        !(from_namedexpr && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT)) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The entry for the name in the module scope, if there is one, is marked explicit as well, so
    // both scopes agree on how the name is accessed.
    id = scope_find_global(comp->scope_cur, qst);
    if (id != nullptr) {
        id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

static void compile_declare_nonlocal(compiler_t *comp, ko_parse_node_t pn, qstr qst, bool from_namedexpr) {
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED);
    if (id->kind == ID_INFO_KIND_UNDECIDED || (from_namedexpr && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT)) {
        // The kind is set to implicit global because that is the state from which
        // scope_check_to_close_over searches the outer scopes. If it is unchanged afterwards, no
        // outer function binds the name. The search can run at once because the outer scopes were
        // walked earlier.
        id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
        scope_check_to_close_over(comp->scope_cur, id);
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("no binding for nonlocal found"));
        }
    } else if (id->kind != ID_INFO_KIND_FREE) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("identifier redefined as nonlocal"));
    }
}

static void compile_global_nonlocal_stmt(compiler_t *comp, pns_t *pns, bool is_global) {
    // The declaration only changes name kinds, so no later pass has anything to do for it.
    if (comp->pass != KO_PASS_SCOPE) {
        return;
    }
    ko_parse_node_t one, *nodes;
    size_t n = node_list(pns->nodes[0], KO_RULE_name_list, &one, &nodes);
    for (size_t i = 0; i < n; ++i) {
        if (is_global) {
            compile_declare_global(comp, (ko_parse_node_t)pns, leaf_qstr(nodes[i]), false);
        } else {
            compile_declare_nonlocal(comp, (ko_parse_node_t)pns, leaf_qstr(nodes[i]), false);
        }
    }
}

static void compile_global_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, true);
}

static void compile_nonlocal_stmt(compiler_t *comp, pns_t *pns) {
    compile_global_nonlocal_stmt(comp, pns, false);
}

// ---------------------------------------------------------------------------
// Trailers and calls.

static void compile_trailer_paren_helper(compiler_t *comp, ko_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra);
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind);
static void compile_namedexpr_helper(compiler_t *comp, ko_parse_node_t pn_name, ko_parse_node_t pn_expr);

// Compiles trailers[0..n): x.name(args) becomes LOAD_METHOD and CALL_METHOD.
static void compile_trailers(compiler_t *comp, ko_parse_node_t *trailers, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Attribute and call are compiled together so that the method and its object go on the
        // stack as a pair, without a bound method in between. In x.a.b(1) the trailer .a is a
        // plain attribute load and .b(1) becomes the method call.
        if (i + 1 < n && IS_STRUCT_KIND(trailers[i], KO_RULE_trailer_period) &&
            IS_STRUCT_KIND(trailers[i + 1], KO_RULE_trailer_paren)) {
            EMIT_ARG(load_method, leaf_qstr(PNS(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, PNS(trailers[i + 1])->nodes[0], true, 0);
            // The call trailer has been consumed along with the attribute, so the index moves past
            // it.
            ++i;
        } else {
            compile_node(comp, trailers[i]);
        }
    }
}

// OrderedDict({k: v, ...}): the items of the display, or false if the argument is not a dict
// display with plain items.
static bool ordereddict_display_items(ko_parse_node_t pn_arg, ko_parse_node_t *first, ko_parse_node_t **rest,
                                      size_t *n_rest) {
    if (!IS_STRUCT_KIND(pn_arg, KO_RULE_atom_brace)) {
        return false;
    }
    ko_parse_node_t pn = PNS(pn_arg)->nodes[0];
    *n_rest = 0;
    *first = KO_PARSE_NODE_NULL;
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        return true;
    }
    // A display with a single pair is not wrapped in a dictorsetmaker node, so it is returned as
    // `first` with no rest.
    if (IS_STRUCT_KIND(pn, KO_RULE_dictorsetmaker_item)) {
        *first = pn;
        return true;
    }
    // This refuses sets, whose first element is not a pair, and dict comprehensions, whose second
    // child is a comp_for. The caller then compiles an ordinary call.
    if (!IS_STRUCT_KIND(pn, KO_RULE_dictorsetmaker) || !IS_STRUCT_KIND(PNS(pn)->nodes[0], KO_RULE_dictorsetmaker_item) ||
        !IS_STRUCT_KIND(PNS(pn)->nodes[1], KO_RULE_dictorsetmaker_list)) {
        return false;
    }
    *first = PNS(pn)->nodes[0];
    ko_parse_node_t pn_list = PNS(PNS(pn)->nodes[1])->nodes[0];
    if (IS_STRUCT_KIND(pn_list, KO_RULE_dictorsetmaker_list2)) {
        *rest = PNS(pn_list)->nodes;
        *n_rest = NUM_NODES(PNS(pn_list));
    } else if (!KO_PARSE_NODE_IS_NULL(pn_list)) {
        *rest = &PNS(PNS(pn)->nodes[1])->nodes[0];
        *n_rest = 1;
    }
    // A value without a key among the later items also gives up here. The ordinary path then
    // compiles the display and reports the error.
    for (size_t i = 0; i < *n_rest; ++i) {
        if (!IS_STRUCT_KIND((*rest)[i], KO_RULE_dictorsetmaker_item)) {
            return false;
        }
    }
    return true;
}

static void compile_atom_expr_helper(compiler_t *comp, ko_parse_node_t pn_atom, ko_parse_node_t pn_trailers) {
    ko_parse_node_t one, *trailers;
    size_t n = node_list(pn_trailers, KO_RULE_atom_expr_trailers, &one, &trailers);
    size_t i = 0;
    if (KO_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == KO_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION &&
        n >= 1 && IS_STRUCT_KIND(trailers[0], KO_RULE_trailer_paren) &&
        KO_PARSE_NODE_IS_NULL(PNS(trailers[0])->nodes[0])) {
        // Zero-argument super(): super, the class (a cell captured from the class body) and
        // the first parameter.
        const id_info_t *self_id = nullptr;
        // Parameters are flagged in the scope pass before the body is walked, so the first flagged
        // entry is the first parameter. A method written as def f(*args) finds args here.
        for (size_t k = 0; k < comp->scope_cur->id_info_len; ++k) {
            if (comp->scope_cur->id_info[k].flags & ID_FLAG_IS_PARAM) {
                self_id = &comp->scope_cur->id_info[k];
                break;
            }
        }
        if (self_id == nullptr) {
            compile_syntax_error(comp, trailers[0], KO_ERROR_TEXT("super() can't find self"));
            return;
        }
        // The name is copied out first because loading a name in the scope pass may add an entry
        // to the table that self_id points into.
        qstr self_qst = self_id->qst;
        // stack: super class self. super().m(...) takes them with LOAD_SUPER_METHOD (-> the
        // method and its self) and a method call; super() alone calls super with the two.
        compile_load_id(comp, KO_QSTR_super);
        // Nothing in the function binds __class__, so it starts as an implicit global. The class
        // scope declares a local of that name, and the check after the scope pass turns the use
        // here into a captured variable.
        compile_load_id(comp, KO_QSTR___class__);
        compile_load_id(comp, self_qst);
        // super().name(args) is compiled as one method load on the three values, so no super
        // object is left on the stack. Without a method call right behind it, the else branch
        // makes the object by calling super with two arguments.
        if (n >= 3 && IS_STRUCT_KIND(trailers[1], KO_RULE_trailer_period) &&
            IS_STRUCT_KIND(trailers[2], KO_RULE_trailer_paren)) {
            EMIT_ARG(load_method, leaf_qstr(PNS(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, PNS(trailers[2])->nodes[0], true, 0);
            i = 3;
        } else {
            EMIT_ARG(call_function, 2, 0, false);
            i = 1;
        }
    } else if (KO_PARSE_NODE_IS_ID(pn_atom) && leaf_qstr(pn_atom) == KO_QSTR_OrderedDict && n >= 1 &&
               IS_STRUCT_KIND(trailers[0], KO_RULE_trailer_paren)) {
        ko_parse_node_t first, *rest = nullptr;
        size_t n_rest;
        // The pairs are stored one by one into an empty OrderedDict in source order. Building the
        // plain dict first would lose that order if the dict does not keep it.
        if (ordereddict_display_items(PNS(trailers[0])->nodes[0], &first, &rest, &n_rest)) {
            // stack: -> dict; each item pushes its value and key, and STORE_MAP stores them,
            // leaving the dict (the display keeps its order in an ordered map).
            compile_load_id(comp, KO_QSTR_OrderedDict);
            EMIT_ARG(call_function, 0, 0, false);
            if (!KO_PARSE_NODE_IS_NULL(first)) {
                compile_node(comp, first);  // value, key
                EMIT(store_map);
            }
            for (size_t k = 0; k < n_rest; ++k) {
                compile_node(comp, rest[k]);
                EMIT(store_map);
            }
            // The call trailer is used up, and compile_trailers goes on with whatever follows it.
            i = 1;
        } else {
            compile_node(comp, pn_atom);
        }
    } else {
        compile_node(comp, pn_atom);
    }
    compile_trailers(comp, trailers + i, n - i);
}

static void compile_atom_expr_normal(compiler_t *comp, pns_t *pns) {
    compile_atom_expr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

static void compile_atom_expr_await(compiler_t *comp, pns_t *pns) {
    // A lambda is let through along with def functions. Module code, class bodies and
    // comprehension scopes are refused.
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("'await' outside function"));
        return;
    }
    // stack: awaitable -> awaitable.__await__() None -> result: YIELD_FROM delegates to the
    // iterator, yielding what it yields, until it returns.
    compile_atom_expr_helper(comp, pns->nodes[0], pns->nodes[1]);
    EMIT_ARG(load_method, KO_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, false);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(yield, KO_EMIT_YIELD_FROM);
}

// Awaits the result of calling the method `method` of the object on top (inside the async
// forms).
static void compile_await_method(compiler_t *comp, qstr method) {
    // stack: obj -> method self -> coroutine -> iterator None -> result
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, false);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(yield, KO_EMIT_YIELD_FROM);
}

// The argument rule covers three forms. Its second child is a comp_for in f(x for x in y), an
// argument_3 in f(a := 1), and the value in f(a=1). Only the last is a keyword argument.
static bool is_keyword_argument(ko_parse_node_t pn) {
    return IS_STRUCT_KIND(pn, KO_RULE_argument) && !IS_STRUCT_KIND(PNS(pn)->nodes[1], KO_RULE_comp_for) &&
           !IS_STRUCT_KIND(PNS(pn)->nodes[1], KO_RULE_argument_3);
}

// The arguments of a call. Positional and starred arguments are compiled first, in order,
// then keyword and ** arguments, in order: this is what the call instruction expects, and a
// starred argument after a keyword argument (f(a=1, *b)) then passes its items first as it
// should.
static void compile_trailer_paren_helper(compiler_t *comp, ko_parse_node_t pn_arglist, bool is_method_call,
                                         size_t n_positional_extra) {
    ko_parse_node_t one, *args;
    size_t n_args = node_list(pn_arglist, KO_RULE_arglist, &one, &args);

    // The first loop checks the order and the names before anything is emitted for the call:
    // f(**d, *a), f(**d, 1) and f(a=1, 2) are refused, while f(a=1, *b) and f(**d, a=1) pass.
    bool seen_keyword = false, seen_dbl_star = false;
    for (size_t i = 0; i < n_args; ++i) {
        ko_parse_node_t pn = args[i];
        if (IS_STRUCT_KIND(pn, KO_RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, KO_ERROR_TEXT("* arg after **"));
                return;
            }
        } else if (IS_STRUCT_KIND(pn, KO_RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
        } else if (is_keyword_argument(pn)) {
            if (!KO_PARSE_NODE_IS_ID(PNS(pn)->nodes[0])) {
                compile_syntax_error(comp, pn, KO_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            for (size_t j = 0; j < i; ++j) {
                // A name leaf carries its qstr, so comparing the nodes compares the names. A name
                // repeated through ** can be found only when the call runs.
                if (is_keyword_argument(args[j]) && PNS(args[j])->nodes[0] == PNS(pn)->nodes[0]) {
                    compile_syntax_error(comp, pn, KO_ERROR_TEXT("keyword argument repeated"));
                    return;
                }
            }
            seen_keyword = true;
        } else if (seen_dbl_star) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("positional arg after **"));
            return;
        } else if (seen_keyword) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("positional arg after keyword arg"));
            return;
        }
    }

    // stack: the callee (method self for a method call, and n_positional_extra values the
    // caller pushed) -> the positional values in order, a starred one as its iterable with
    // its bit set in the star mask -> (name, value) for each keyword and (NULL, mapping) for
    // each ** -> the star mask, if there is a starred or ** argument. The call takes all of
    // it and leaves the result.
    size_t n_positional = n_positional_extra;
    size_t n_keyword = 0;
    size_t star_flags = 0;
    bool var_kw = false;
    for (size_t i = 0; i < n_args; ++i) {
        ko_parse_node_t pn = args[i];
        if (IS_STRUCT_KIND(pn, KO_RULE_arglist_star)) {
            if (n_positional >= MAX_STAR_ARG_POS) {
                compile_syntax_error(comp, pn, KO_ERROR_TEXT("too many args"));
                return;
            }
            // One bit per starred argument, at its position among the positional ones: f(a, *b, c)
            // gives a mask of 2. The starred object itself is pushed and counts as one argument
            // here.
            star_flags |= (size_t)1 << n_positional;
            var_kw = true;
            compile_node(comp, PNS(pn)->nodes[0]);
            ++n_positional;
        } else if (IS_STRUCT_KIND(pn, KO_RULE_arglist_dbl_star) || is_keyword_argument(pn)) {
            // Keyword arguments wait for the second loop so that the positional ones lie together
            // on the stack.
            continue;
        } else if (IS_STRUCT_KIND(pn, KO_RULE_argument)) {
            if (IS_STRUCT_KIND(PNS(pn)->nodes[1], KO_RULE_comp_for)) {
                compile_comprehension(comp, PNS(pn), SCOPE_GEN_EXPR);
            } else {
                compile_namedexpr_helper(comp, PNS(pn)->nodes[0], PNS(PNS(pn)->nodes[1])->nodes[0]);
            }
            ++n_positional;
        } else {
            compile_node(comp, pn);
            ++n_positional;
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        ko_parse_node_t pn = args[i];
        if (IS_STRUCT_KIND(pn, KO_RULE_arglist_dbl_star)) {
            // A ** argument fills a keyword pair like the others. The null in place of the name
            // tells it apart from an ordinary keyword argument.
            EMIT(load_null);
            compile_node(comp, PNS(pn)->nodes[0]);
            var_kw = true;
            ++n_keyword;
        } else if (is_keyword_argument(pn)) {
            EMIT_ARG(load_const_str, leaf_qstr(PNS(pn)->nodes[0]));
            compile_node(comp, PNS(pn)->nodes[1]);
            ++n_keyword;
        }
    }
    if (n_positional > MAX_CALL_ARGS || n_keyword > MAX_CALL_ARGS) {
        compile_syntax_error(comp, pn_arglist, KO_ERROR_TEXT("too many args"));
        return;
    }
    if (var_kw) {
        // The mask is pushed last, and only for the variable form of the call. It is pushed even
        // when it is 0, as in f(**d), because that form expects it.
        EMIT_ARG(load_const_small_int, (ko_int_t)star_flags);
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, var_kw);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, var_kw);
    }
}

static void compile_trailer_paren(compiler_t *comp, pns_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

// stack: obj -> obj index -> obj[index]
static void compile_trailer_bracket(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, KO_EMIT_SUBSCR_LOAD);
}

static void compile_trailer_period(compiler_t *comp, pns_t *pns) {
    EMIT_ARG(attr, leaf_qstr(pns->nodes[0]), KO_EMIT_ATTR_LOAD);
}

// ---------------------------------------------------------------------------
// Assignment targets and deletion.

// Every target is stored from the top of the stack, which it pops. For augmented assignment
// (x op= v) c_assign runs twice: ASSIGN_AUG_LOAD pushes the target's current value, keeping
// below it what the store will need (the object, and the index), and ASSIGN_AUG_STORE then
// stores the result that the operator left on top.
static void c_assign(compiler_t *comp, ko_parse_node_t pn, assign_kind_t kind);

// stack: seq -> its n items, the first on top, which the targets then store in order.
// With a starred target: UNPACK_EX leaves the items before it, a list of the middle ones and
// the items after it.
static void c_assign_tuple(compiler_t *comp, ko_parse_node_t *nodes, size_t n) {
    size_t star = n;
    for (size_t i = 0; i < n; ++i) {
        if (IS_STRUCT_KIND(nodes[i], KO_RULE_star_expr)) {
            if (star != n) {
                compile_syntax_error(comp, nodes[i], KO_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == n) {
        EMIT_ARG(unpack_sequence, n);
    } else {
        size_t n_right = n - star - 1;
        // The count on each side of the star is limited to 255. A target list without a star does
        // not have this limit.
        if (star > 255 || n_right > 255) {
            compile_syntax_error(comp, nodes[star], KO_ERROR_TEXT("too many expressions in star-unpacking assignment"));
            return;
        }
        EMIT_ARG(unpack_ex, star, n_right);
    }
    // The unpack leaves the first item on top, so storing the targets from left to right takes the
    // values in the right order.
    for (size_t i = 0; i < n; ++i) {
        if (i == star) {
            c_assign(comp, PNS(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// obj.attr or obj[index] as a target (kind of assignment), or false if the last trailer is a
// call.
static bool c_assign_atom_expr(compiler_t *comp, pns_t *pns, assign_kind_t kind) {
    ko_parse_node_t one, *trailers;
    size_t n = node_list(pns->nodes[1], KO_RULE_atom_expr_trailers, &one, &trailers);
    // The node has to have at least one trailer, since the last one is picked by index. It decides
    // the kind of store, and the trailers before it are compiled as ordinary loads.
    ko_parse_node_t last = trailers[n - 1];
    if (!IS_STRUCT_KIND(last, KO_RULE_trailer_bracket) && !IS_STRUCT_KIND(last, KO_RULE_trailer_period)) {
        return false;
    }
    // For the store half of an augmented assignment the object is still on the stack from the load
    // half. Compiling it again would evaluate its subexpressions twice.
    if (kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
        compile_trailers(comp, trailers, n - 1);
    }
    if (IS_STRUCT_KIND(last, KO_RULE_trailer_bracket)) {
        // store: value obj index -> (STORE_SUBSCR). Augmented: obj index -> obj index
        // obj[index] (DUP_TOP_TWO keeps both for the store); then obj index result ->
        // ROT_THREE -> result obj index -> STORE_SUBSCR.
        if (kind == ASSIGN_AUG_STORE) {
            // For x[i] += v the stack holds x, i, new value. The rotation brings it to new value,
            // x, i, the order that the plain store below also produces.
            EMIT(rot_three);
            EMIT_ARG(subscr, KO_EMIT_SUBSCR_STORE);
        } else {
            compile_node(comp, PNS(last)->nodes[0]);
            if (kind == ASSIGN_AUG_LOAD) {
                // Object and index are duplicated because the subscript load consumes one pair and
                // the later store needs the other.
                EMIT(dup_top_two);
                EMIT_ARG(subscr, KO_EMIT_SUBSCR_LOAD);
            } else {
                EMIT_ARG(subscr, KO_EMIT_SUBSCR_STORE);
            }
        }
    } else {
        // store: value obj -> (STORE_ATTR). Augmented: obj -> obj obj.attr; then obj result
        // -> ROT_TWO -> result obj -> STORE_ATTR.
        qstr attr = leaf_qstr(PNS(last)->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            EMIT(dup_top);
            EMIT_ARG(attr, attr, KO_EMIT_ATTR_LOAD);
        } else {
            if (kind == ASSIGN_AUG_STORE) {
                // The stack holds the object and then the new value. The swap puts the object on
                // top, as in a plain store where the value was pushed first.
                EMIT(rot_two);
            }
            EMIT_ARG(attr, attr, KO_EMIT_ATTR_STORE);
        }
    }
    return true;
}

// Compiles the store for one target, taking the value from the stack. Tuple and list targets
// recurse through c_assign_tuple. They are accepted for a plain assignment only, so (a, b) += c
// ends in the error at the bottom.
static void c_assign(compiler_t *comp, ko_parse_node_t pn, assign_kind_t kind) {
    KO_STACK_CHECK();
    if (KO_PARSE_NODE_IS_ID(pn)) {
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, leaf_qstr(pn));
        } else {
            compile_store_id(comp, leaf_qstr(pn));
        }
        return;
    }
    if (KO_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = PNS(pn);
        switch (KIND(pns)) {
            case KO_RULE_atom_expr_normal:
                if (c_assign_atom_expr(comp, pns, kind)) {
                    return;
                }
                break;
            case KO_RULE_atom_paren:
                // Only a parenthesised list of items is a target. A generator expression uses the
                // same testlist_comp node and has to be told apart.
                if (kind == ASSIGN_STORE && IS_STRUCT_KIND(pns->nodes[0], KO_RULE_testlist_comp) &&
                    !is_comprehension(pns->nodes[0])) {
                    pns_t *list = PNS(pns->nodes[0]);
                    c_assign_tuple(comp, list->nodes, NUM_NODES(list));
                    return;
                }
                break;
            case KO_RULE_atom_bracket:
                if (kind == ASSIGN_STORE) {
                    ko_parse_node_t inner = pns->nodes[0];
                    if (KO_PARSE_NODE_IS_NULL(inner)) {
                        // [] = x is allowed and still unpacks, so x has to be an empty sequence at
                        // run time.
                        c_assign_tuple(comp, nullptr, 0);
                        return;
                    }
                    if (IS_STRUCT_KIND(inner, KO_RULE_testlist_comp)) {
                        if (!is_comprehension(inner)) {
                            c_assign_tuple(comp, PNS(inner)->nodes, NUM_NODES(PNS(inner)));
                            return;
                        }
                        break;
                    }
                    // A single item in brackets is not wrapped in a list node, so the child slot
                    // itself serves as a list of one: [a] = x unpacks one value.
                    c_assign_tuple(comp, &pns->nodes[0], 1);
                    return;
                }
                break;
            case KO_RULE_testlist_star_expr:
            case KO_RULE_exprlist:
                if (kind == ASSIGN_STORE) {
                    c_assign_tuple(comp, pns->nodes, NUM_NODES(pns));
                    return;
                }
                break;
            default:
                break;
        }
    }
    // Reached by the cases that break out above, such as a call or a comprehension as target, and
    // by literals and operators.
    compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't assign to expression"));
}

// del x, del obj.attr, del obj[index], and tuples and lists of these. An attribute or item is
// deleted by storing NULL: stack: obj (index) -> NULL obj (index) -> (STORE_*).
static void c_del_stmt(compiler_t *comp, ko_parse_node_t pn) {
    KO_STACK_CHECK();
    if (KO_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, leaf_qstr(pn));
        return;
    }
    if (IS_STRUCT_KIND(pn, KO_RULE_atom_expr_normal)) {
        pns_t *pns = PNS(pn);
        ko_parse_node_t one, *trailers;
        size_t n = node_list(pns->nodes[1], KO_RULE_atom_expr_trailers, &one, &trailers);
        ko_parse_node_t last = trailers[n - 1];
        if (IS_STRUCT_KIND(last, KO_RULE_trailer_bracket) || IS_STRUCT_KIND(last, KO_RULE_trailer_period)) {
            // Everything up to the last trailer is loaded as a value: del a.b[0] evaluates a.b and
            // then removes item 0.
            compile_node(comp, pns->nodes[0]);
            compile_trailers(comp, trailers, n - 1);
            if (IS_STRUCT_KIND(last, KO_RULE_trailer_bracket)) {
                compile_node(comp, PNS(last)->nodes[0]);
                EMIT_ARG(subscr, KO_EMIT_SUBSCR_DELETE);
            } else {
                EMIT_ARG(attr, leaf_qstr(PNS(last)->nodes[0]), KO_EMIT_ATTR_DELETE);
            }
            return;
        }
    } else if (IS_STRUCT_KIND(pn, KO_RULE_atom_paren)) {
        ko_parse_node_t inner = PNS(pn)->nodes[0];
        if (IS_STRUCT_KIND(inner, KO_RULE_testlist_comp) && !is_comprehension(inner)) {
            for (size_t i = 0; i < NUM_NODES(PNS(inner)); ++i) {
                c_del_stmt(comp, PNS(inner)->nodes[i]);
            }
            return;
        }
    } else if (IS_STRUCT_KIND(pn, KO_RULE_exprlist)) {
        for (size_t i = 0; i < NUM_NODES(PNS(pn)); ++i) {
            c_del_stmt(comp, PNS(pn)->nodes[i]);
        }
        return;
    }
    compile_syntax_error(comp, pn, KO_ERROR_TEXT("can't delete expression"));
}

static void compile_del_stmt(compiler_t *comp, pns_t *pns) {
    c_del_stmt(comp, pns->nodes[0]);
}

// ---------------------------------------------------------------------------
// Conditions.

// Jumps to `label` when the truth of pn is jump_if and falls through otherwise, the stack as it
// was on both ways: and, or, not and constant conditions become jumps, without the value of
// the condition ever being built.
static void c_if_cond(compiler_t *comp, ko_parse_node_t pn, bool jump_if, size_t label) {
    KO_STACK_CHECK();
    // A constant condition becomes an unconditional jump or nothing. When nothing is emitted the
    // label may stay unused, and callers that drop a branch rely on that.
    if (ko_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (ko_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (KO_PARSE_NODE_IS_STRUCT(pn)) {
        pns_t *pns = PNS(pn);
        size_t n = NUM_NODES(pns);
        if (KIND(pns) == KO_RULE_or_test || KIND(pns) == KO_RULE_and_test) {
            // "or" jumps out on the first true operand, "and" on the first false one.
            bool short_cond = KIND(pns) == KO_RULE_or_test;
            // When the short-circuit outcome is the wanted one, each operand can jump straight to
            // the label. `a or b` with jump_if true jumps as soon as a or b is true.
            if (jump_if == short_cond) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], short_cond, label);
                }
            } else {
                // Otherwise the short-circuit outcome means no jump. For `if a or b` (jump to the
                // else part when false) a true a skips to label_done, and only the last operand
                // tests for the wanted jump.
                size_t label_done = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], short_cond, label_done);
                }
                c_if_cond(comp, pns->nodes[n - 1], !short_cond, label);
                EMIT_ARG(label_assign, label_done);
            }
            return;
        }
        if (KIND(pns) == KO_RULE_not_test_2) {
            // `not` costs no instruction here: the sense of the jump is reversed and the operand
            // is compiled in its place.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Any other expression is evaluated in full and its truth tested by the jump, which takes the
    // value off the stack on both paths.
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---------------------------------------------------------------------------
// Functions, lambdas and classes at the definition site.

// Makes the function or closure of `this_scope` from the code of the current scope: the cells
// it captures are loaded (the cell objects themselves) in the defining scope's entry order.
// stack: (the two default words, when there are defaults) -> the cells -> the function.
static void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                     size_t n_kw_defaults) {
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    // Module names are reached as globals, so a function defined at module level captures nothing
    // from there.
    if (cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; ++i) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            // A name is passed on if it is a cell or a captured variable here and captured in the
            // new scope. A variable that passes through a middle function is captured there as
            // well, so it reaches an inner one step by step.
            const id_info_t *id2 = scope_find(this_scope, id->qst);
            if (id2 != nullptr && id2->kind == ID_INFO_KIND_FREE) {
                EMIT_ARG(load_local, id->qst, id->local_num, KO_EMIT_LOCAL_FAST);
                ++n_closed;
            }
        }
    }
    if (n_closed > 255) {
        compile_syntax_error(comp, this_scope->pn, KO_ERROR_TEXT("too many closed-over variables"));
        return;
    }
    // A function without captured variables needs no closure object. The defaults, if there are
    // any, are already on the stack below the cells.
    if (n_closed > 0) {
        EMIT_ARG(make_closure, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT_ARG(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    }
}

// One parameter at the definition site: its default is evaluated in the defining scope.
// stack while the parameters are walked: the positional defaults, one per defaulted
// parameter; from the first keyword-only default on, their tuple (or NULL) and a dict into
// which each keyword-only default is stored (value name -> STORE_MAP).
static void compile_funcdef_lambdef_param(compiler_t *comp, ko_parse_node_t pn) {
    if (IS_STRUCT_KIND(pn, KO_RULE_typedargslist_star) || IS_STRUCT_KIND(pn, KO_RULE_varargslist_star)) {
        // Parameters behind the star are keyword-only. From here on defaults go into the dict and
        // not on the stack.
        comp->have_star = true;
        return;
    }
    if (IS_STRUCT_KIND(pn, KO_RULE_typedargslist_dbl_star) || IS_STRUCT_KIND(pn, KO_RULE_varargslist_dbl_star)) {
        return;
    }
    ko_parse_node_t pn_id = pn, pn_equal = KO_PARSE_NODE_NULL;
    // The def form has the annotation between name and default, so its default is child 2. The
    // lambda form has no annotation and its default is child 1.
    if (IS_STRUCT_KIND(pn, KO_RULE_typedargslist_name)) {
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[2];
    } else if (IS_STRUCT_KIND(pn, KO_RULE_varargslist_name)) {
        pn_id = PNS(pn)->nodes[0];
        pn_equal = PNS(pn)->nodes[1];
    }
    if (KO_PARSE_NODE_IS_NULL(pn_equal)) {
        // def f(a=1, b) is refused, since the tuple of defaults belongs to the last positional
        // parameters and could not leave one out. After the star the order is free.
        if (!comp->have_star && comp->num_default_params != 0) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    if (!comp->have_star) {
        comp->num_default_params++;
        // The value stays on the stack until the tuple is built, so the positional defaults must
        // lie next to each other there in parameter order.
        compile_node(comp, pn_equal);
        return;
    }
    if (comp->num_dict_params == 0) {
        // The first keyword-only default: the positional defaults become a tuple (or null)
        // and a dict collects the keyword-only ones.
        if (comp->num_default_params > 0) {
            // The tuple has to be built before the dict is pushed: the positional defaults are now
            // on top, and no more can follow once the star has been seen.
            EMIT_ARG(build, comp->num_default_params, KO_EMIT_BUILD_TUPLE);
        } else {
            EMIT(load_null);
        }
        EMIT_ARG(build, 0, KO_EMIT_BUILD_MAP);
    }
    comp->num_dict_params++;
    // The value goes first and then the key, the order store_map takes and
    // compile_dictorsetmaker_item also uses.
    compile_node(comp, pn_equal);
    EMIT_ARG(load_const_str, leaf_qstr(pn_id));
    EMIT(store_map);
}

static void compile_funcdef_lambdef(compiler_t *comp, scope_t *scope, ko_parse_node_t pn_params, size_t list_rule) {
    // A default can itself contain a lambda, as in def f(a=lambda b=1: b), which comes back
    // through this function. Without saving, the inner definition would overwrite the outer
    // counts.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    ko_parse_node_t one, *params;
    size_t n = node_list(pn_params, list_rule, &one, &params);
    for (size_t i = 0; i < n && comp->compile_error == KO_OBJ_NULL; ++i) {
        compile_funcdef_lambdef_param(comp, params[i]);
    }
    // MAKE_*_DEFARGS takes two words: the tuple of positional defaults (or NULL) and the dict
    // of keyword-only ones (or NULL).
    if (comp->compile_error == KO_OBJ_NULL) {
        // With positional defaults only, a null takes the place of the dict. The stack then holds
        // both words or neither of them, so the make instruction has two layouts to handle and not
        // three.
        if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
            EMIT_ARG(build, comp->num_default_params, KO_EMIT_BUILD_TUPLE);
            EMIT(load_null);
        }
        // The scope keeps the number of positional defaults and a flag for keyword-only ones, so
        // this has to be done before the function's own code is emitted. The driver reaches an
        // inner scope after its parent, which ensures it.
        scope->num_def_pos_args = comp->num_default_params;
        if (comp->num_dict_params > 0) {
            scope->scope_flags |= SCOPE_FLAG_DEFKWARGS;
        }
        close_over_variables_etc(comp, scope, comp->num_default_params, comp->num_dict_params);
    }

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// funcdef: NAME, parameters, return annotation, body, scope slot.
static qstr compile_funcdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == KO_PASS_SCOPE) {
        // The rule leaves a child slot free for the scope. It is filled once in the scope pass,
        // and the later passes read the same scope back from it.
        pns->nodes[4] = (ko_parse_node_t)scope_new_and_link(comp, SCOPE_FUNCTION, (ko_parse_node_t)pns, emit_options);
    }
    scope_t *fscope = (scope_t *)pns->nodes[4];
    compile_funcdef_lambdef(comp, fscope, pns->nodes[1], KO_RULE_typedargslist);
    return fscope->simple_name;
}

// classdef: NAME, bases and keywords, body, scope slot.
static qstr compile_classdef_helper(compiler_t *comp, pns_t *pns, uint16_t emit_options) {
    if (comp->pass == KO_PASS_SCOPE) {
        pns->nodes[3] = (ko_parse_node_t)scope_new_and_link(comp, SCOPE_CLASS, (ko_parse_node_t)pns, emit_options);
    }
    scope_t *cscope = (scope_t *)pns->nodes[3];
    // stack: __build_class__ body-function name bases... keywords...: a call with the body
    // function and the name as the first two positional arguments; it leaves the class.
    EMIT(load_build_class);
    close_over_variables_etc(comp, cscope, 0, 0);
    EMIT_ARG(load_const_str, cscope->simple_name);
    ko_parse_node_t pn_args = pns->nodes[1];
    if (IS_STRUCT_KIND(pn_args, KO_RULE_classdef_2)) {
        pn_args = PNS(pn_args)->nodes[0];  // class C(): no arguments
    }
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return cscope->simple_name;
}

static void compile_funcdef(compiler_t *comp, pns_t *pns) {
    // The name is bound after the function exists, in the defining scope. Decorated functions go
    // through compile_decorated, which stores the final result only.
    qstr fname = compile_funcdef_helper(comp, pns, 0);
    compile_store_id(comp, fname);
}

static void compile_classdef(compiler_t *comp, pns_t *pns) {
    qstr cname = compile_classdef_helper(comp, pns, 0);
    compile_store_id(comp, cname);
}

static void compile_lambdef(compiler_t *comp, pns_t *pns) {
    if (comp->pass == KO_PASS_SCOPE) {
        // A lambda is an expression: its function is left on the stack and no name is bound.
        pns->nodes[2] = (ko_parse_node_t)scope_new_and_link(comp, SCOPE_LAMBDA, (ko_parse_node_t)pns, 0);
    }
    scope_t *lscope = (scope_t *)pns->nodes[2];
    compile_funcdef_lambdef(comp, lscope, pns->nodes[0], KO_RULE_varargslist);
}

// May run only after compile_funcdef_helper has filled the scope slot. It is still early enough,
// because the scope pass reaches the body later, and the checks for await forms there read the
// flag.
static void mark_async(pns_t *pns_funcdef) {
    scope_t *fscope = (scope_t *)pns_funcdef->nodes[4];
    fscope->scope_flags |= SCOPE_FLAG_GENERATOR | SCOPE_FLAG_ASYNC;
}

// A decorator spelled korrin.<name> is an instruction to the compiler: korrin.bytecode
// selects the bytecode emitter (the only one) and emits nothing; any other is an error.
// Returns true if the decorator was one of these.
static bool compile_built_in_decorator(compiler_t *comp, ko_parse_node_t pn_decorator, ko_parse_node_t *name_nodes,
                                       size_t n_name) {
    if (n_name != 2 || leaf_qstr(name_nodes[0]) != KO_QSTR_korrin) {
        return false;
    }
    if (leaf_qstr(name_nodes[1]) != KO_QSTR_bytecode || !KO_PARSE_NODE_IS_NULL(PNS(pn_decorator)->nodes[1])) {
        compile_syntax_error(comp, pn_decorator, KO_ERROR_TEXT("invalid korrin decorator"));
    }
    return true;
}

static void compile_decorated(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t one, *decorators;
    size_t n = node_list(pns->nodes[0], KO_RULE_decorators, &one, &decorators);
    size_t n_built_in = 0;
    for (size_t i = 0; i < n; ++i) {
        pns_t *dec = PNS(decorators[i]);
        ko_parse_node_t one_name, *names;
        size_t n_name = node_list(dec->nodes[0], KO_RULE_dotted_name, &one_name, &names);
        // Such a decorator pushes nothing, so it is counted apart and left out of the calls at the
        // end.
        if (compile_built_in_decorator(comp, decorators[i], names, n_name)) {
            ++n_built_in;
            continue;
        }
        // Decorators are evaluated from top to bottom and stay on the stack until the function or
        // class lies above them.
        compile_load_id(comp, leaf_qstr(names[0]));
        for (size_t k = 1; k < n_name; ++k) {
            EMIT_ARG(attr, leaf_qstr(names[k]), KO_EMIT_ATTR_LOAD);
        }
        if (!KO_PARSE_NODE_IS_NULL(dec->nodes[1])) {
            compile_trailer_paren(comp, PNS(dec->nodes[1]));
        }
    }

    // stack: the decorators, outermost first, then the function or class; each CALL_FUNCTION 1
    // applies the innermost decorator left to what is on top.
    pns_t *body = PNS(pns->nodes[1]);
    qstr name;
    if (KIND(body) == KO_RULE_classdef) {
        name = compile_classdef_helper(comp, body, 0);
    } else if (KIND(body) == KO_RULE_funcdef) {
        name = compile_funcdef_helper(comp, body, 0);
    } else {
        pns_t *funcdef = PNS(body->nodes[0]);  // async_funcdef
        // An async def is a funcdef inside a wrapper node. The wrapper has no scope slot, so the
        // inner node is passed on.
        name = compile_funcdef_helper(comp, funcdef, 0);
        mark_async(funcdef);
    }
    // One call for each decorator on the stack, the nearest one first. For @a above @b the stack
    // is a, b, f, so b(f) is called and then a with its result.
    for (size_t i = n_built_in; i < n; ++i) {
        EMIT_ARG(call_function, 1, 0, false);
    }
    compile_store_id(comp, name);
}

// ---------------------------------------------------------------------------
// Simple statements.

static void compile_expr_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn_lhs = pns->nodes[0];
    ko_parse_node_t pn_rhs = pns->nodes[1];
    if (KO_PARSE_NODE_IS_NULL(pn_rhs)) {
        // At the interactive prompt the value of an expression statement is handed to the print
        // hook. This applies to module code only, so expressions inside a function body stay
        // silent.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // At the prompt an expression's value is shown: __repl_print__(value), dropped.
            compile_load_id(comp, KO_QSTR___repl_print__);
            compile_node(comp, pn_lhs);
            EMIT_ARG(call_function, 1, 0, false);
            EMIT(pop_top);
        } else if (KO_PARSE_NODE_IS_ID(pn_lhs) || !ko_parse_node_is_const(pn_lhs)) {
            // A constant such as a doc string has no effect and is left out. A name is still
            // loaded, because that raises NameError if the name is not defined.
            compile_node(comp, pn_lhs);
            EMIT(pop_top);
        }
        return;
    }
    if (IS_STRUCT_KIND(pn_rhs, KO_RULE_annassign)) {
        ko_parse_node_t pn_value = PNS(pn_rhs)->nodes[1];
        if (KO_PARSE_NODE_IS_NULL(pn_value)) {
            // A bare annotation like `x: int` in a function makes x local although nothing is
            // stored, so a later read does not fall back to a global. A name that already has
            // another kind keeps it.
            if (comp->pass == KO_PASS_SCOPE && KO_PARSE_NODE_IS_ID(pn_lhs) &&
                SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
                id_info_t *id = scope_find_or_add_id(comp->scope_cur, leaf_qstr(pn_lhs), ID_INFO_KIND_GLOBAL_IMPLICIT);
                if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    id->kind = ID_INFO_KIND_LOCAL;
                }
            }
        } else {
            compile_node(comp, pn_value);
            c_assign(comp, pn_lhs, ASSIGN_STORE);
        }
        return;
    }
    if (IS_STRUCT_KIND(pn_rhs, KO_RULE_expr_stmt_augassign)) {
        // stack: -> (what the store needs) current -> ... current value -> ... result -> stored
        pns_t *aug = PNS(pn_rhs);
        // First the old value is loaded with the object and index kept below it, then the operand
        // is added, the operator applied and the result stored through the same object and index.
        c_assign(comp, pn_lhs, ASSIGN_AUG_LOAD);
        compile_node(comp, aug->nodes[1]);
        size_t tok = KO_PARSE_NODE_LEAF_ARG(aug->nodes[0]);
        // The augmented-assignment tokens and the in-place operators are listed in the same order,
        // so the distance from |= selects the operator. A change to one list needs the same change
        // in the other.
        EMIT_ARG(binary_op, (ko_binary_op_t)(KO_BINARY_OP_INPLACE_OR + (tok - KO_TOKEN_DEL_PIPE_EQUAL)));
        c_assign(comp, pn_lhs, ASSIGN_AUG_STORE);
        return;
    }
    if (IS_STRUCT_KIND(pn_rhs, KO_RULE_expr_stmt_assign_list)) {
        // a = b = v: the last node is the value, the others and pn_lhs are targets; the value is
        // duplicated for every target but the last.
        pns_t *list = PNS(pn_rhs);
        size_t n = NUM_NODES(list);
        // The value is evaluated once and duplicated for each target but the last. For a = b = v
        // the list is [b, v]: one copy goes to a and the original to b, so the stack is level at
        // the end.
        compile_node(comp, list->nodes[n - 1]);
        EMIT(dup_top);
        c_assign(comp, pn_lhs, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            if (i + 2 < n) {
                EMIT(dup_top);
            }
            c_assign(comp, list->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    if (IS_STRUCT_KIND(pn_lhs, KO_RULE_testlist_star_expr) && IS_STRUCT_KIND(pn_rhs, KO_RULE_testlist_star_expr) &&
        NUM_NODES(PNS(pn_lhs)) == 2 && NUM_NODES(PNS(pn_rhs)) == 2 &&
        !IS_STRUCT_KIND(PNS(pn_lhs)->nodes[0], KO_RULE_star_expr) &&
        !IS_STRUCT_KIND(PNS(pn_lhs)->nodes[1], KO_RULE_star_expr)) {
        // a, b = x, y: no tuple is built. stack: x y -> ROT_TWO -> y x: a takes x, then b y.
        pns_t *lhs = PNS(pn_lhs), *rhs = PNS(pn_rhs);
        compile_node(comp, rhs->nodes[0]);
        compile_node(comp, rhs->nodes[1]);
        // Both values are on the stack before the first store, so a, b = b, a swaps properly. The
        // rotation puts the first value on top for the first target.
        EMIT(rot_two);
        c_assign(comp, lhs->nodes[0], ASSIGN_STORE);
        c_assign(comp, lhs->nodes[1], ASSIGN_STORE);
        return;
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs, ASSIGN_STORE);
}

// A jump out through the handler blocks entered since the loop began (finally blocks and with
// exits run on the way); from a for loop, break also drops the iterator's four words.
static void compile_break_continue_stmt(compiler_t *comp, pns_t *pns, bool is_break) {
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    // The else part of a loop is compiled after the loop state has been restored, so a break there
    // belongs to the next loop outside.
    if (label == LABEL_NONE) {
        compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The second argument is the number of handler blocks between here and the loop. With a loop
    // inside one try and the break inside another try within the loop, it is 2 - 1 = 1, so only
    // the inner one is unwound.
    EMIT_ARG(unwind_jump, label, (size_t)(comp->cur_except_level - comp->break_continue_except_level));
}

static void compile_break_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue_stmt(comp, pns, true);
}

static void compile_continue_stmt(compiler_t *comp, pns_t *pns) {
    compile_break_continue_stmt(comp, pns, false);
}

static void compile_return_stmt(compiler_t *comp, pns_t *pns) {
    // Class bodies and module code cannot return. They get their return instruction from
    // compile_scope.
    if (!SCOPE_IS_FUNC_LIKE(comp->scope_cur->kind)) {
        compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (KO_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

static void compile_yield_expr(compiler_t *comp, pns_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("'yield' outside function"));
        return;
    }
    ko_parse_node_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        EMIT_ARG(yield, KO_EMIT_YIELD_VALUE);
    } else if (IS_STRUCT_KIND(pn, KO_RULE_yield_arg_from)) {
        // Only the `yield from` form is refused in an async function. A plain yield passes.
        if (comp->scope_cur->scope_flags & SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        // stack: iterable -> iterator None (the first value sent) -> the iterator's return value
        compile_node(comp, PNS(pn)->nodes[0]);
        // The delegation works on an iterator with a value to send below the top of it, so None is
        // pushed as the first value sent.
        EMIT_ARG(get_iter, false);
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        EMIT_ARG(yield, KO_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        EMIT_ARG(yield, KO_EMIT_YIELD_VALUE);
    }
}

static void compile_yield_stmt(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // A rejected yield returns before it has pushed a value, so there is nothing to pop after an
    // error.
    if (comp->compile_error == KO_OBJ_NULL) {
        EMIT(pop_top);
    }
}

// raise (re-raise), raise exc, raise exc from cause: stack: (exc (cause)) -> nothing follows.
static void compile_raise_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(raise_varargs, 0);
    } else if (IS_STRUCT_KIND(pn, KO_RULE_raise_stmt_arg)) {
        // raise X from Y pushes the exception and then its cause. The count tells the instruction
        // how many values to take, and 0 means the current exception again.
        compile_node(comp, PNS(pn)->nodes[0]);
        compile_node(comp, PNS(pn)->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, pn);
        EMIT_ARG(raise_varargs, 1);
    }
}

// The qstr of a dotted name (a NAME or a dotted_name node), joined with dots. Allocates.
static qstr dotted_name_qstr(compiler_t *comp, ko_parse_node_t pn) {
    if (KO_PARSE_NODE_IS_ID(pn)) {
        return leaf_qstr(pn);
    }
    pns_t *pns = PNS(pn);
    size_t n = NUM_NODES(pns);
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(leaf_qstr(pns->nodes[i]));
    }
    if (comp->pass == KO_PASS_SCOPE) {
        return leaf_qstr(pns->nodes[0]);  // nothing is emitted in this pass
    }
    char *buf = m_new(char, len + 1);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const uint8_t *data = qstr_data(leaf_qstr(pns->nodes[i]), &l);
        memcpy(p, data, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

// import a.b.c [as d]: stack: level 0, fromlist None -> IMPORT_NAME -> the module a (the whole
// chain is imported); without as, a is bound; with as, the attributes lead to a.b.c for d.
static void compile_dotted_as_name(compiler_t *comp, ko_parse_node_t pn) {
    // The import takes a level and a list of names from the stack. A plain import is at level 0
    // and has None for the names, which gives the first package of a dotted name and not the last
    // module.
    EMIT_ARG(load_const_small_int, 0);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    ko_parse_node_t pn_name = pn;
    qstr alias = 0;
    if (IS_STRUCT_KIND(pn, KO_RULE_dotted_as_name)) {
        pn_name = PNS(pn)->nodes[0];
        alias = leaf_qstr(PNS(pn)->nodes[1]);
    }
    EMIT_ARG(import, dotted_name_qstr(comp, pn_name), KO_EMIT_IMPORT_NAME);
    if (alias == 0) {
        // import a.b.c binds a.
        qstr base = KO_PARSE_NODE_IS_ID(pn_name) ? leaf_qstr(pn_name) : leaf_qstr(PNS(pn_name)->nodes[0]);
        compile_store_id(comp, base);
        return;
    }
    if (IS_STRUCT_KIND(pn_name, KO_RULE_dotted_name)) {
        // With an alias the last module is wanted. For import a.b.c as d the import leaves a, and
        // loading the attributes b and c from it reaches the module bound to d.
        for (size_t i = 1; i < NUM_NODES(PNS(pn_name)); ++i) {
            EMIT_ARG(attr, leaf_qstr(PNS(pn_name)->nodes[i]), KO_EMIT_ATTR_LOAD);
        }
    }
    compile_store_id(comp, alias);
}

static void compile_import_name(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t one, *nodes;
    size_t n = node_list(pns->nodes[0], KO_RULE_dotted_as_names, &one, &nodes);
    for (size_t i = 0; i < n; ++i) {
        compile_dotted_as_name(comp, nodes[i]);
    }
}

static size_t import_level_of_dots(ko_parse_node_t pn) {
    ko_parse_node_t one, *dots;
    size_t n = node_list(pn, KO_RULE_one_or_more_period_or_ellipsis, &one, &dots);
    size_t level = 0;
    for (size_t i = 0; i < n; ++i) {
        // The lexer may join three dots into one ellipsis token, so `from .... import x` arrives
        // as an ellipsis and a period, which is level 3 + 1 = 4.
        level += KO_PARSE_NODE_IS_TOKEN_KIND(dots[i], KO_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

static void compile_import_from(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn_module = pns->nodes[0];
    size_t level = 0;
    qstr module = KO_QSTR_;
    if (IS_STRUCT_KIND(pn_module, KO_RULE_import_from_2b)) {
        level = import_level_of_dots(PNS(pn_module)->nodes[0]);
        module = dotted_name_qstr(comp, PNS(pn_module)->nodes[1]);
    } else if (KO_PARSE_NODE_IS_ID(pn_module) || IS_STRUCT_KIND(pn_module, KO_RULE_dotted_name)) {
        module = dotted_name_qstr(comp, pn_module);
    } else {
        level = import_level_of_dots(pn_module);  // only dots
    }

    // stack: level, the tuple of names (or ('*',)) -> IMPORT_NAME -> module. Then IMPORT_STAR
    // takes the module, or each IMPORT_FROM pushes one name's value above it to be stored,
    // and the module is dropped at the end.
    ko_parse_node_t pn_names = pns->nodes[1];
    EMIT_ARG(load_const_small_int, (ko_int_t)level);
    if (KO_PARSE_NODE_IS_TOKEN_KIND(pn_names, KO_TOKEN_OP_STAR)) {
        // The names bound by a star import are not known to the compiler, so they cannot be given
        // local slots in a function.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT_ARG(load_const_str, KO_QSTR__star_);
        // The names go into a tuple even here. A list of names that is not None makes the import
        // return the last module of a dotted name.
        EMIT_ARG(build, 1, KO_EMIT_BUILD_TUPLE);
        EMIT_ARG(import, module, KO_EMIT_IMPORT_NAME);
        EMIT_ARG(import, module, KO_EMIT_IMPORT_STAR);
        return;
    }
    ko_parse_node_t one, *names;
    size_t n = node_list(pn_names, KO_RULE_import_as_names, &one, &names);
    for (size_t i = 0; i < n; ++i) {
        EMIT_ARG(load_const_str, leaf_qstr(PNS(names[i])->nodes[0]));
    }
    EMIT_ARG(build, n, KO_EMIT_BUILD_TUPLE);
    EMIT_ARG(import, module, KO_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        pns_t *name = PNS(names[i]);
        // Takes one attribute and leaves the module below it for the next name. The pop after the
        // loop removes the module.
        EMIT_ARG(import, leaf_qstr(name->nodes[0]), KO_EMIT_IMPORT_FROM);
        qstr target = KO_PARSE_NODE_IS_NULL(name->nodes[1]) ? leaf_qstr(name->nodes[0]) : leaf_qstr(name->nodes[1]);
        compile_store_id(comp, target);
    }
    EMIT(pop_top);
}

// assert test[, message]: a true test jumps past the raise of AssertionError (called with the
// message when there is one).
static void compile_assert_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_end = comp_next_label(comp);
    // A true condition skips the raise. The message expression comes after the jump, so it is
    // evaluated only when the assertion fails.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // Loaded directly as a global and not through compile_load_id, so the name is not entered in
    // the scope and a local variable of that name has no influence.
    EMIT_ARG(load_global, KO_QSTR_AssertionError, KO_EMIT_GLOBAL_GLOBAL);
    if (!KO_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, false);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

// ---------------------------------------------------------------------------
// Compound statements.

// Code that is never emitted (a branch whose condition is a constant): the scope pass still
// walks it, so that the names it binds are local to the function as Python requires, a yield
// in it still makes a generator, and its errors are still reported.
static void compile_unreachable(compiler_t *comp, ko_parse_node_t pn) {
    if (comp->pass == KO_PASS_SCOPE) {
        // A counter and not a flag, because constant conditions can nest. Scopes created while it
        // is above 0 are marked unreachable.
        comp->unreachable++;
        compile_node(comp, pn);
        comp->unreachable--;
    }
}

// The elif clauses from `first` and the else clause, when an earlier branch is always taken.
static void compile_unreachable_branches(compiler_t *comp, ko_parse_node_t *elifs, size_t first, size_t n_elif,
                                         ko_parse_node_t pn_else) {
    for (size_t i = first; i < n_elif; ++i) {
        compile_unreachable(comp, PNS(elifs[i])->nodes[0]);
        compile_unreachable(comp, PNS(elifs[i])->nodes[1]);
    }
    compile_unreachable(comp, pn_else);
}

// if/elif/else: each test jumps to the next clause when false; a taken branch jumps to the end.
// A constant test leaves out what can never run (the scope pass still walks it).
static void compile_if_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_end = comp_next_label(comp);
    ko_parse_node_t one, *elifs;
    size_t n_elif = node_list(pns->nodes[2], KO_RULE_if_stmt_elif_list, &one, &elifs);
    bool have_more = n_elif > 0 || !KO_PARSE_NODE_IS_NULL(pns->nodes[3]);

    if (!ko_parse_node_is_const_false(pns->nodes[0])) {
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        if (ko_parse_node_is_const_true(pns->nodes[0])) {
            compile_unreachable_branches(comp, elifs, 0, n_elif, pns->nodes[3]);
            EMIT_ARG(label_assign, l_end);
            return;
        }
        if (have_more) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    } else {
        compile_unreachable(comp, pns->nodes[1]);
    }
    for (size_t i = 0; i < n_elif; ++i) {
        pns_t *elif = PNS(elifs[i]);
        if (ko_parse_node_is_const_false(elif->nodes[0])) {
            compile_unreachable(comp, elif->nodes[1]);
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, elif->nodes[0], false, l_fail);
        compile_node(comp, elif->nodes[1]);
        if (ko_parse_node_is_const_true(elif->nodes[0])) {
            compile_unreachable_branches(comp, elifs, i + 1, n_elif, pns->nodes[3]);
            EMIT_ARG(label_assign, l_end);
            return;
        }
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_end);
}

// What break and continue refer to: their labels and the handler depth a jump out of the
// loop unwinds to. A loop saves its enclosing loop's, and puts them back at its end.
struct loop_t {
    uint16_t break_label;
    uint16_t continue_label;
    uint16_t except_level;
};

static loop_t loop_start(compiler_t *comp, size_t break_label, size_t continue_label) {
    loop_t outer = {comp->break_label, comp->continue_label, comp->break_continue_except_level};
    comp->break_label = (uint16_t)break_label;
    comp->continue_label = (uint16_t)continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    return outer;
}

static void loop_end(compiler_t *comp, const loop_t &outer) {
    comp->break_label = outer.break_label;
    comp->continue_label = outer.continue_label;
    comp->break_continue_except_level = outer.except_level;
}

// while test: body / else: the test is at the bottom, so an iteration takes one jump: a jump
// to the test, then the body, then the test jumping back to the body while true. continue
// goes to the test, break past the else.
static void compile_while_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    loop_t outer = loop_start(comp, l_break, l_continue);
    if (!ko_parse_node_is_const_false(pns->nodes[0])) {
        if (!ko_parse_node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, l_continue);
        }
        EMIT_ARG(label_assign, l_top);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, l_continue);
        c_if_cond(comp, pns->nodes[0], true, l_top);
    } else {
        compile_unreachable(comp, pns->nodes[1]);
    }
    loop_end(comp, outer);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(label_assign, l_break);
}

// for NAME in range(...) with constant step: a counter on the stack instead of an iterator.
// stack during the loop: [end] counter (the end only when it is not a constant). Each
// iteration stores a copy of the counter in NAME; at the test, counter end -> counter < end
// (> for a negative step) jumps back to the body. break and the normal end both drop the
// words (the else clause runs between).
static void compile_for_stmt_optimised_range(compiler_t *comp, ko_parse_node_t pn_var, ko_parse_node_t pn_start,
                                             ko_parse_node_t pn_end, ko_parse_node_t pn_step, ko_parse_node_t pn_body,
                                             ko_parse_node_t pn_else) {
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    size_t l_entry = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    bool end_is_const = KO_PARSE_NODE_IS_SMALL_INT(pn_end);
    int n_on_stack = end_is_const ? 1 : 2;
    ko_int_t step = KO_PARSE_NODE_IS_NULL(pn_step) ? 1 : KO_PARSE_NODE_LEAF_SMALL_INT(pn_step);

    if (!end_is_const) {
        compile_node(comp, pn_end);
    }
    if (KO_PARSE_NODE_IS_NULL(pn_start)) {
        EMIT_ARG(load_const_small_int, 0);
    } else {
        compile_node(comp, pn_start);
    }
    EMIT_ARG(jump, l_entry);

    loop_t outer = loop_start(comp, l_break, l_continue);
    EMIT_ARG(label_assign, l_top);
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT_ARG(label_assign, l_continue);
    EMIT_ARG(load_const_small_int, step);
    EMIT_ARG(binary_op, KO_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, l_entry);
    if (end_is_const) {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    } else {
        EMIT(dup_top_two);
        EMIT(rot_two);
    }
    EMIT_ARG(binary_op, step > 0 ? KO_BINARY_OP_LESS : KO_BINARY_OP_MORE);
    EMIT_ARG(pop_jump_if, true, l_top);
    loop_end(comp, outer);

    if (!KO_PARSE_NODE_IS_NULL(pn_else)) {
        for (int i = 0; i < n_on_stack; ++i) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        EMIT_ARG(jump, l_end);
        ko_emit_bc_adjust_stack_size(comp->emit, n_on_stack);  // the break path still has them
    }
    EMIT_ARG(label_assign, l_break);
    for (int i = 0; i < n_on_stack; ++i) {
        EMIT(pop_top);
    }
    EMIT_ARG(label_assign, l_end);
}

// The arguments of range(...) if `pn_iter` is a call of the name range with 1 to 3 plain
// positional arguments and a constant non-zero step, else 0.
static size_t range_call_args(ko_parse_node_t pn_iter, ko_parse_node_t **args, ko_parse_node_t *one) {
    if (!IS_STRUCT_KIND(pn_iter, KO_RULE_atom_expr_normal)) {
        return 0;
    }
    pns_t *pns = PNS(pn_iter);
    if (!KO_PARSE_NODE_IS_ID(pns->nodes[0]) || leaf_qstr(pns->nodes[0]) != KO_QSTR_range ||
        !IS_STRUCT_KIND(pns->nodes[1], KO_RULE_trailer_paren)) {
        return 0;
    }
    ko_parse_node_t pn_args = PNS(pns->nodes[1])->nodes[0];
    size_t n = node_list(pn_args, KO_RULE_arglist, one, args);
    if (n < 1 || n > 3) {
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        ko_parse_node_t a = (*args)[i];
        // A star argument hides how many arguments there are, and a keyword argument or a
        // generator expression is not a plain value. All of these go to the real range.
        if (IS_STRUCT_KIND(a, KO_RULE_arglist_star) || IS_STRUCT_KIND(a, KO_RULE_arglist_dbl_star) ||
            IS_STRUCT_KIND(a, KO_RULE_argument)) {
            return 0;
        }
    }
    if (n == 3) {
        // A step of 0 is left to range itself, which raises the error at run time.
        ko_parse_node_t step = (*args)[2];
        if (!KO_PARSE_NODE_IS_SMALL_INT(step) || KO_PARSE_NODE_LEAF_SMALL_INT(step) == 0) {
            return 0;
        }
    }
    return n;
}

static void compile_for_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn_target = pns->nodes[0], pn_iter = pns->nodes[1];
    ko_parse_node_t pn_body = pns->nodes[2], pn_else = pns->nodes[3];
    if (KO_PARSE_NODE_IS_ID(pn_target)) {
        ko_parse_node_t one, *args;
        size_t n = range_call_args(pn_iter, &args, &one);
        if (n == 1) {
            compile_for_stmt_optimised_range(comp, pn_target, KO_PARSE_NODE_NULL, args[0], KO_PARSE_NODE_NULL, pn_body,
                                             pn_else);
            return;
        } else if (n >= 2) {
            compile_for_stmt_optimised_range(comp, pn_target, args[0], args[1], n == 3 ? args[2] : KO_PARSE_NODE_NULL,
                                             pn_body, pn_else);
            return;
        }
    }

    // stack: iterable -> the iterator in four words, which stay for the whole loop: FOR_ITER
    // pushes the next item (the target stores it) or, at the end, drops the four words and
    // jumps to l_pop. break (an unwind jump marked for-loop) drops them too.
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_pop = comp_next_label(comp);
    compile_node(comp, pn_iter);
    EMIT_ARG(get_iter, true);
    loop_t outer = loop_start(comp, l_break | KO_EMIT_BREAK_FROM_FOR, l_continue);
    EMIT_ARG(label_assign, l_continue);
    EMIT_ARG(for_iter, l_pop);
    c_assign(comp, pn_target, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT_ARG(jump, l_continue);
    EMIT_ARG(label_assign, l_pop);
    EMIT(for_iter_end);
    loop_end(comp, outer);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_break);
}

// try/except/else: SETUP_EXCEPT l_handler; body; POP_EXCEPT_JUMP l_else. The handler starts
// with the exception on top of the try's stack and its block still on the exception stack.
// Each clause: stack: exc -> exc exc class -> EXCEPTION_MATCH -> exc (POP_JUMP_IF_FALSE to
// the next clause); a match drops the exception or stores it in the name, whose clearing a
// finally block then guarantees; POP_EXCEPT_JUMP leaves the block. When no clause matches,
// END_FINALLY re-raises (the exception is its marker). The else clause follows l_else.
static void compile_try_except(compiler_t *comp, ko_parse_node_t pn_body, size_t n_except, ko_parse_node_t *excepts,
                               ko_parse_node_t pn_else) {
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    compile_increase_except_level(comp, l_handler, KO_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    EMIT_ARG(pop_except_jump, l_else);
    EMIT_ARG(label_assign, l_handler);
    EMIT(start_except_handler);  // the exception (the emitter's count allows for what follows)

    size_t l_end = comp_next_label(comp);
    for (size_t i = 0; i < n_except; ++i) {
        pns_t *clause = PNS(excepts[i]);
        EMIT_ARG(set_source_line, clause->source_line);
        ko_parse_node_t pn_type = clause->nodes[0];
        qstr as_name = 0;
        size_t l_next = comp_next_label(comp);
        if (KO_PARSE_NODE_IS_NULL(pn_type)) {
            if (i + 1 != n_except) {
                compile_syntax_error(comp, excepts[i], KO_ERROR_TEXT("default 'except' must be last"));
                return;
            }
        } else {
            if (IS_STRUCT_KIND(pn_type, KO_RULE_try_stmt_as_name)) {
                as_name = leaf_qstr(PNS(pn_type)->nodes[1]);
                pn_type = PNS(pn_type)->nodes[0];
            }
            EMIT(dup_top);
            compile_node(comp, pn_type);
            EMIT_ARG(binary_op, KO_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, l_next);
        }
        // stack: exc -> (dropped, or stored in the name and a finally block opened)
        size_t l_finally = 0;
        if (as_name == 0) {
            EMIT(pop_top);
        } else {
            compile_store_id(comp, as_name);
            l_finally = comp_next_label(comp);
            compile_increase_except_level(comp, l_finally, KO_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, clause->nodes[1]);
        if (as_name != 0) {
            // The name is cleared however the handler ends: None is the normal end's marker;
            // at l_finally the marker (one or two words) is on top, and name = None; del name
            // run above it before END_FINALLY.
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l_finally);
            ko_emit_bc_adjust_stack_size(comp->emit, 1);  // the marker may be two words
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
            compile_store_id(comp, as_name);
            compile_delete_id(comp, as_name);
            ko_emit_bc_adjust_stack_size(comp->emit, -1);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l_end);
        ko_emit_bc_adjust_stack_size(comp->emit, 1);  // the next clause still has the exception
        EMIT_ARG(label_assign, l_next);
    }
    compile_decrease_except_level(comp);  // re-raises an exception no clause matched
    EMIT(end_except_handler);  // (the accounting of the handler's words ends here)
    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l_end);
}

// try/finally: SETUP_FINALLY l_finally; body (with its except clauses); None. At l_finally the
// marker is on top: None after the body ended normally, the exception, a return value under
// -1 (a pending return) or a jump target under the unwind count (a pending break or
// continue); the last two are two words, which the finally code keeps below its own. Then
// END_FINALLY acts on the marker: carry on, re-raise, return or jump on.
static void compile_try_finally(compiler_t *comp, ko_parse_node_t pn_body, size_t n_except, ko_parse_node_t *excepts,
                                ko_parse_node_t pn_else, ko_parse_node_t pn_finally) {
    size_t l_finally = comp_next_label(comp);
    // try/except/finally is compiled as a try/except inside a finally block. The finally part
    // therefore also covers exceptions raised in the handlers and in the else part.
    compile_increase_except_level(comp, l_finally, KO_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, excepts, pn_else);
    }
    // A normal end pushes None where an exception or a pending return would be. The end of the
    // finally part looks at this marker to decide whether to go on, re-raise or finish the return.
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally);
    ko_emit_bc_adjust_stack_size(comp->emit, 1);  // a pending return or jump is two words
    compile_node(comp, pn_finally);
    ko_emit_bc_adjust_stack_size(comp->emit, -1);
    compile_decrease_except_level(comp);
}

static void compile_try_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn_body = pns->nodes[0];
    ko_parse_node_t pn2 = pns->nodes[1];
    ko_parse_node_t one, *excepts;
    // The parser gives three shapes: only a finally part, except clauses followed by else or
    // finally, and bare except clauses. In the second shape child 1 is the else part and child 2
    // the finally part, and either can be null.
    if (IS_STRUCT_KIND(pn2, KO_RULE_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, KO_PARSE_NODE_NULL, PNS(pn2)->nodes[0]);
    } else if (IS_STRUCT_KIND(pn2, KO_RULE_try_stmt_except_and_more)) {
        pns_t *more = PNS(pn2);
        size_t n = node_list(more->nodes[0], KO_RULE_try_stmt_except_list, &one, &excepts);
        if (KO_PARSE_NODE_IS_NULL(more->nodes[2])) {
            compile_try_except(comp, pn_body, n, excepts, more->nodes[1]);
        } else {
            compile_try_finally(comp, pn_body, n, excepts, more->nodes[1], PNS(more->nodes[2])->nodes[0]);
        }
    } else {
        size_t n = node_list(pn2, KO_RULE_try_stmt_except_list, &one, &excepts);
        compile_try_except(comp, pn_body, n, excepts, KO_PARSE_NODE_NULL);
    }
}

// with a as b, c: body, one item at a time, nested: stack: manager -> SETUP_WITH -> __exit__,
// its self, __enter__()'s result (stored in the target or dropped); the inner items and the
// body; then WITH_CLEANUP, which finds the marker as a finally block would (None pushed by the
// normal end) and calls __exit__ with the exception's class, the exception and None, or three
// Nones; a true result turns the exception marker into None. END_FINALLY acts on the marker.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, ko_parse_node_t *items, ko_parse_node_t body) {
    // Each item wraps the following ones, so with a, b is the same as with a: with b:, and b is
    // closed before a. The body is compiled when no items are left.
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    KO_STACK_CHECK();
    size_t l_end = comp_next_label(comp);
    ko_parse_node_t item = items[0];
    if (IS_STRUCT_KIND(item, KO_RULE_with_item)) {
        compile_node(comp, PNS(item)->nodes[0]);
        // The block is opened before the target is stored, so if the store raises, the manager's
        // exit method still runs.
        compile_increase_except_level(comp, l_end, KO_EMIT_SETUP_BLOCK_WITH);
        c_assign(comp, PNS(item)->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, item);
        compile_increase_except_level(comp, l_end, KO_EMIT_SETUP_BLOCK_WITH);
        EMIT(pop_top);
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, body);
    EMIT_ARG(with_cleanup, l_end);
    compile_decrease_except_level(comp);
}

static void compile_with_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t one, *items;
    size_t n = node_list(pns->nodes[0], KO_RULE_with_stmt_list, &one, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// async for x in it: body / else: stack during the loop: the async iterator (it.__aiter__()).
// Each step awaits __anext__() inside an except block: StopAsyncIteration ends the loop (to the
// else clause), any other exception is re-raised, and a value is stored in the target and the
// body runs.
static void compile_async_for_stmt(compiler_t *comp, pns_t *pns) {
    size_t l_continue = comp_next_label(comp);
    size_t l_handler = comp_next_label(comp);
    size_t l_body = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_reraise = comp_next_label(comp);
    size_t l_break = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, KO_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, false);  // stack: aiter

    loop_t outer = loop_start(comp, l_break, l_continue);
    EMIT_ARG(label_assign, l_continue);
    compile_increase_except_level(comp, l_handler, KO_EMIT_SETUP_BLOCK_EXCEPT);
    EMIT(dup_top);  // stack: aiter aiter -> aiter value (awaited __anext__()) -> aiter
    compile_await_method(comp, KO_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    EMIT_ARG(pop_except_jump, l_body);

    // stack: aiter exc: StopAsyncIteration is dropped and the loop ends; anything else is
    // re-raised by END_FINALLY at l_reraise.
    EMIT_ARG(label_assign, l_handler);
    ko_emit_bc_adjust_stack_size(comp->emit, 1);  // the exception
    EMIT(dup_top);
    EMIT_ARG(load_global, KO_QSTR_StopAsyncIteration, KO_EMIT_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, KO_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, l_else);
    EMIT_ARG(label_assign, l_reraise);
    ko_emit_bc_adjust_stack_size(comp->emit, 1);
    compile_decrease_except_level(comp);

    EMIT_ARG(label_assign, l_body);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l_continue);
    loop_end(comp, outer);

    EMIT_ARG(label_assign, l_else);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_break);
    EMIT(pop_top);  // the async iterator
}

// async with a as b: body: stack: manager -> manager (a copy kept) -> await __aenter__() ->
// stored or dropped; SETUP_FINALLY l_finally; the body; then the finally code below, which
// tells the marker's kind by matching it with BaseException (an exception matches, the small
// int of a pending return or jump does not) and awaits __aexit__ with the exception or Nones.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, ko_parse_node_t *items, ko_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    KO_STACK_CHECK();
    size_t l_finally = comp_next_label(comp);
    size_t l_aexit_no_exc = comp_next_label(comp);
    size_t l_ret_unwind = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);

    ko_parse_node_t item = items[0];
    ko_parse_node_t pn_target = KO_PARSE_NODE_NULL;
    if (IS_STRUCT_KIND(item, KO_RULE_with_item)) {
        pn_target = PNS(item)->nodes[1];
        item = PNS(item)->nodes[0];
    }
    compile_node(comp, item);
    // One copy of the manager is used for __aenter__, and the other stays on the stack until
    // __aexit__ is called.
    EMIT(dup_top);
    compile_await_method(comp, KO_QSTR___aenter__);
    if (KO_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    // stack: manager. The 3 extra words counted around the body are the room the finally
    // code below needs above the manager and the marker.
    compile_increase_except_level(comp, l_finally, KO_EMIT_SETUP_BLOCK_FINALLY);
    // Reserves three more words while the body is compiled, so that the recorded stack size has
    // room for the state of a pending return or jump. The amount is taken back right after the
    // body.
    ko_emit_bc_adjust_stack_size(comp->emit, 3);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, body);
    ko_emit_bc_adjust_stack_size(comp->emit, -3);

    // Normal exit: (None, manager) and on to __aexit__(None, None, None). Exception: call
    // __aexit__(type, exc, None) and drop the exception if it returns true. Return or jump:
    // move the marker below the manager and call __aexit__(None, None, None).
    // Normal end: manager -> None manager -> on to l_aexit_no_exc. At l_finally: an exception
    // continues here, a pending return or jump goes to l_ret_unwind.
    EMIT_ARG(async_with_setup_finally, l_aexit_no_exc, l_finally, l_ret_unwind);
    // stack: manager exc -> exc exc manager -> exc exc __aexit__ self -> exc __aexit__ self exc
    // -> exc __aexit__ self type(exc) exc None -> exc coroutine -> (awaited) exc result
    EMIT(dup_top);
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, KO_QSTR___aexit__, false);
    // The two rotations bring e, e, f, m to e, f, m, e. After the class of the exception is
    // fetched and swapped, the call sees type, e and None as its arguments, with one e left below
    // for a re-raise.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT(dup_top);
    EMIT_ARG(attr, KO_QSTR___class__, KO_EMIT_ATTR_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, false);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(yield, KO_EMIT_YIELD_FROM);
    // stack: exc result: a false result keeps exc as the marker (re-raised); a true one
    // replaces it by None (suppressed).
    EMIT_ARG(pop_jump_if, false, l_end);
    EMIT(pop_top);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    // Pending return or jump: manager value marker -> value marker manager.
    EMIT_ARG(label_assign, l_ret_unwind);
    ko_emit_bc_adjust_stack_size(comp->emit, 2);
    // Turns the manager and the two marker words into marker words and manager, so that the code
    // for the normal exit can be shared. The marker is still there when the block is closed.
    EMIT(rot_three);
    EMIT(rot_three);
    // stack: (marker) manager -> __aexit__ self None None None -> call, awaited, dropped ->
    // the marker for END_FINALLY.
    EMIT_ARG(label_assign, l_aexit_no_exc);
    EMIT_ARG(load_method, KO_QSTR___aexit__, false);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT(dup_top);
    EMIT(dup_top);
    EMIT_ARG(call_method, 3, 0, false);
    EMIT_ARG(get_iter, false);
    EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    EMIT_ARG(yield, KO_EMIT_YIELD_FROM);
    EMIT(pop_top);
    ko_emit_bc_adjust_stack_size(comp->emit, -1);  // every path reaches the end with one marker
    EMIT_ARG(label_assign, l_end);
    compile_decrease_except_level(comp);
}

static void compile_async_with_stmt(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t one, *items;
    size_t n = node_list(pns->nodes[0], KO_RULE_with_stmt_list, &one, &items);
    compile_async_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

static void compile_async_stmt(compiler_t *comp, pns_t *pns) {
    pns_t *inner = PNS(pns->nodes[0]);
    if (KIND(inner) == KO_RULE_funcdef) {
        compile_funcdef(comp, inner);
        // The scope exists only after compile_funcdef has run, and the flags are set before the
        // scope pass gets to the body.
        mark_async(inner);
        return;
    }
    // For a def the flag is not needed outside, but `async for` and `async with` suspend the
    // function they are in, so that function has to be async.
    if (!(comp->scope_cur->scope_flags & SCOPE_FLAG_ASYNC)) {
        compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (KIND(inner) == KO_RULE_for_stmt) {
        compile_async_for_stmt(comp, inner);
    } else {
        compile_async_with_stmt(comp, inner);
    }
}

// ---------------------------------------------------------------------------
// Expressions.

// name := expr: stack: -> value value -> value (one copy stored).
static void compile_namedexpr_helper(compiler_t *comp, ko_parse_node_t pn_name, ko_parse_node_t pn_expr) {
    if (!KO_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, KO_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = leaf_qstr(pn_name);
    compile_node(comp, pn_expr);
    // One copy is stored and the other stays as the value of the expression.
    EMIT(dup_top);
    if (comp->pass == KO_PASS_SCOPE && SCOPE_IS_COMP_LIKE(comp->scope_cur->kind)) {
        // Inside a comprehension the name binds in the nearest enclosing scope that is not a
        // comprehension.
        scope_t *binding = comp->scope_cur->parent;
        while (SCOPE_IS_COMP_LIKE(binding->kind)) {
            binding = binding->parent;
        }
        id_info_t *id = scope_find(binding, target);
        // If the name belongs to the module, or was declared global in the binding scope, the
        // comprehension has to store a global as well.
        if (binding->kind == SCOPE_MODULE || (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
            compile_declare_global(comp, pn_name, target, true);
        } else {
            if (SCOPE_IS_FUNC_LIKE(binding->kind)) {
                // The name becomes a local of the enclosing function even if that function only
                // read it so far. It must exist there before compile_declare_nonlocal looks for it
                // from inside the comprehension.
                id = scope_find_or_add_id(binding, target, ID_INFO_KIND_UNDECIDED);
                if (id->kind == ID_INFO_KIND_UNDECIDED || id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                    id->kind = ID_INFO_KIND_LOCAL;
                }
            }
            compile_declare_nonlocal(comp, pn_name, target, true);
        }
    }
    compile_store_id(comp, target);
}

static void compile_namedexpr(compiler_t *comp, pns_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// a if test else b: test jumps to b when false; either way one value is left.
static void compile_test_if_expr(compiler_t *comp, pns_t *pns) {
    pns_t *pns_test_if_else = PNS(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // Only one of the two values is evaluated, and each path leaves exactly one value on the
    // stack.
    c_if_cond(comp, pns_test_if_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    ko_emit_bc_adjust_stack_size(comp->emit, -1);  // the other branch pushes its own value
    EMIT_ARG(label_assign, l_fail);
    compile_node(comp, pns_test_if_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// a or b or c (and alike): each operand but the last stays on top and ends the expression when
// it decides it (JUMP_IF_TRUE_OR_POP for or, _FALSE_ for and), or is popped for the next.
static void compile_or_and_test(compiler_t *comp, pns_t *pns) {
    bool is_or = KIND(pns) == KO_RULE_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = NUM_NODES(pns);
    for (size_t i = 0; i + 1 < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        // If the operand decides the result it is kept as the value and the rest is skipped,
        // otherwise it is popped. `0 or 5` pops 0 and gives 5, while `3 or x` gives 3 without
        // evaluating x.
        EMIT_ARG(jump_if_or_pop, is_or, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT_ARG(label_assign, l_end);
}

static void compile_not_test_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, KO_UNARY_OP_NOT);
}

static ko_binary_op_t comparison_op(ko_parse_node_t pn_op) {
    if (KO_PARSE_NODE_IS_TOKEN(pn_op)) {
        size_t tok = KO_PARSE_NODE_LEAF_ARG(pn_op);
        if (tok == KO_TOKEN_KW_IN) {
            return KO_BINARY_OP_IN;
        }
        // The comparison tokens and operators are listed in the same order, starting at <. `in` is
        // handled before because it is a keyword token and lies outside that range.
        return (ko_binary_op_t)(KO_BINARY_OP_LESS + (tok - KO_TOKEN_OP_LESS));
    }
    if (IS_STRUCT_KIND(pn_op, KO_RULE_comp_op_not_in)) {
        return KO_BINARY_OP_NOT_IN;
    }
    // comp_op_is: with a (possibly empty) comp_op_is_not child for "is not"
    return KO_PARSE_NODE_IS_NULL(PNS(pn_op)->nodes[0]) ? KO_BINARY_OP_IS : KO_BINARY_OP_IS_NOT;
}

// a < b < c: each middle operand is compared twice. stack: a b -> DUP_TOP ROT_THREE -> b a b
// -> b (a < b); a false result ends the chain (JUMP_IF_FALSE_OR_POP to l_fail, where the
// spare operand is dropped from under the result: b False -> ROT_TWO POP_TOP -> False).
static void compile_comparison(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    // An operand, an operator and an operand are 3 nodes. More than that is a chain like a < b < c
    // with 5, which needs the extra label.
    bool multi = n > 3;
    size_t l_fail = multi ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        if (more) {
            // The middle operand is evaluated once and kept. From a, b the two steps make b, a, b,
            // the comparison leaves b and the result, and after a true result b is the left side
            // of the next comparison.
            EMIT(dup_top);
            EMIT(rot_three);
        }
        EMIT_ARG(binary_op, comparison_op(pns->nodes[i]));
        if (more) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (multi) {
        size_t l_end = comp_next_label(comp);
        EMIT_ARG(jump, l_end);
        ko_emit_bc_adjust_stack_size(comp->emit, 1);  // the failed path has the operand and the result
        // A false comparison arrives with the kept operand below its result. The swap and the pop
        // leave the result alone, the same single value as on the normal path.
        EMIT_ARG(label_assign, l_fail);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

static void compile_star_expr(compiler_t *comp, pns_t *pns) {
    // Assignment targets take the starred node apart themselves, so only a star used as a value
    // gets here.
    compile_syntax_error(comp, (ko_parse_node_t)pns, KO_ERROR_TEXT("*x must be assignment target"));
}

// expr, xor_expr, and_expr: |, ^, & between every operand.
static void compile_bitwise_expr(compiler_t *comp, pns_t *pns) {
    ko_binary_op_t op = KIND(pns) == KO_RULE_expr       ? KO_BINARY_OP_OR
                        : KIND(pns) == KO_RULE_xor_expr ? KO_BINARY_OP_XOR
                                                        : KO_BINARY_OP_AND;
    size_t n = NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

// shift_expr, arith_expr, term: operands alternate with operator tokens.
static void compile_term(compiler_t *comp, pns_t *pns) {
    size_t n = NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = KO_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // Moves the token number by the fixed distance between + in the token list and + in the
        // operator list, so both lists must keep the same order. The casts make the arithmetic
        // signed, because the distance may be negative.
        EMIT_ARG(binary_op, (ko_binary_op_t)((int)tok - ((int)KO_TOKEN_OP_PLUS - (int)KO_BINARY_OP_ADD)));
    }
}

static void compile_factor_2(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = KO_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    ko_unary_op_t op = tok == KO_TOKEN_OP_PLUS    ? KO_UNARY_OP_POSITIVE
                       : tok == KO_TOKEN_OP_MINUS ? KO_UNARY_OP_NEGATIVE
                                                  : KO_UNARY_OP_INVERT;
    EMIT_ARG(unary_op, op);
}

static void compile_power(compiler_t *comp, pns_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, KO_BINARY_OP_POWER);
}

static void compile_atom_paren(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        // () has no items and no list node of its own, so the empty tuple is built directly.
        EMIT_ARG(build, 0, KO_EMIT_BUILD_TUPLE);
    } else if (IS_STRUCT_KIND(pn, KO_RULE_testlist_comp)) {
        if (is_comprehension(pn)) {
            compile_comprehension(comp, PNS(pn), SCOPE_GEN_EXPR);
        } else {
            compile_generic_tuple(comp, PNS(pn));
        }
    } else {
        compile_node(comp, pn);  // not made by the parser, which drops such parentheses
    }
}

static void compile_atom_bracket(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, KO_EMIT_BUILD_LIST);
    } else if (IS_STRUCT_KIND(pn, KO_RULE_testlist_comp)) {
        pns_t *list = PNS(pn);
        if (is_comprehension(pn)) {
            compile_comprehension(comp, list, SCOPE_LIST_COMP);
        } else {
            size_t n = NUM_NODES(list);
            for (size_t i = 0; i < n; ++i) {
                compile_node(comp, list->nodes[i]);
            }
            EMIT_ARG(build, n, KO_EMIT_BUILD_LIST);
        }
    } else {
        compile_node(comp, pn);
        EMIT_ARG(build, 1, KO_EMIT_BUILD_LIST);
    }
}

// {} {k: v, ...} {a, ...}: a dict is built empty (sized for its items) and each item stored
// into it (value key -> STORE_MAP, the dict staying below); a set's items are pushed and
// built at once. Comprehensions have their own function.
static void compile_atom_brace(compiler_t *comp, pns_t *pns) {
    ko_parse_node_t pn = pns->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(build, 0, KO_EMIT_BUILD_MAP);
        return;
    }
    if (IS_STRUCT_KIND(pn, KO_RULE_dictorsetmaker_item)) {
        EMIT_ARG(build, 1, KO_EMIT_BUILD_MAP);
        compile_node(comp, pn);
        EMIT(store_map);
        return;
    }
    if (!IS_STRUCT_KIND(pn, KO_RULE_dictorsetmaker)) {
        compile_node(comp, pn);
        EMIT_ARG(build, 1, KO_EMIT_BUILD_SET);
        return;
    }
    pns_t *maker = PNS(pn);
    // The first element decides whether this is a dict or a set. The elements after it are checked
    // against it, so {1: 2, 3} and {1, 2: 3} are both errors.
    bool is_dict = IS_STRUCT_KIND(maker->nodes[0], KO_RULE_dictorsetmaker_item);
    if (IS_STRUCT_KIND(maker->nodes[1], KO_RULE_comp_for)) {
        compile_comprehension(comp, maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    // The first item, then the rest from the dictorsetmaker_list.
    ko_parse_node_t one, *rest = nullptr;
    size_t n_rest = 0;
    if (IS_STRUCT_KIND(maker->nodes[1], KO_RULE_dictorsetmaker_list)) {
        n_rest = node_list(PNS(maker->nodes[1])->nodes[0], KO_RULE_dictorsetmaker_list2, &one, &rest);
    }
    size_t n = 1 + n_rest;
    if (is_dict) {
        // A dict is created first and filled pair by pair, with the item count passed along. For a
        // set the values are pushed and collected at the end.
        EMIT_ARG(build, n, KO_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; ++i) {
        ko_parse_node_t item = i == 0 ? maker->nodes[0] : rest[i - 1];
        bool item_is_pair = IS_STRUCT_KIND(item, KO_RULE_dictorsetmaker_item);
        if (is_dict && !item_is_pair) {
            compile_syntax_error(comp, item, KO_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        if (!is_dict && item_is_pair) {
            compile_syntax_error(comp, item, KO_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, item);
        if (is_dict) {
            EMIT(store_map);
        }
    }
    if (!is_dict) {
        EMIT_ARG(build, n, KO_EMIT_BUILD_SET);
    }
}

static void compile_dictorsetmaker_item(compiler_t *comp, pns_t *pns) {
    // store_map expects the key on top, so the value is compiled first.
    compile_node(comp, pns->nodes[1]);  // value
    compile_node(comp, pns->nodes[0]);  // key
}

// A slice: subscript_2 (start, then subscript_3) or subscript_3 alone (no start). stack: ->
// start stop [step] -> slice, a missing part being None.
static void compile_subscript(compiler_t *comp, pns_t *pns) {
    pns_t *pns3 = pns;
    if (KIND(pns) == KO_RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]);
        pns3 = PNS(pns->nodes[1]);
    } else {
        // A slice without a start gets None in its place. The forms below push the stop and, if
        // one is written, the step: x[:5] builds a slice from None and 5.
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    }
    ko_parse_node_t pn = pns3->nodes[0];
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);  // a:
        EMIT_ARG(build, 2, KO_EMIT_BUILD_SLICE);
    } else if (IS_STRUCT_KIND(pn, KO_RULE_subscript_3c)) {
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);  // a::c
        if (KO_PARSE_NODE_IS_NULL(PNS(pn)->nodes[0])) {
            EMIT_ARG(build, 2, KO_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, PNS(pn)->nodes[0]);
            EMIT_ARG(build, 3, KO_EMIT_BUILD_SLICE);
        }
    } else if (IS_STRUCT_KIND(pn, KO_RULE_subscript_3d)) {
        compile_node(comp, PNS(pn)->nodes[0]);  // a:b:c
        ko_parse_node_t pn_step = PNS(PNS(pn)->nodes[1])->nodes[0];
        if (KO_PARSE_NODE_IS_NULL(pn_step)) {
            EMIT_ARG(build, 2, KO_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            EMIT_ARG(build, 3, KO_EMIT_BUILD_SLICE);
        }
    } else {
        compile_node(comp, pn);  // a:b
        EMIT_ARG(build, 2, KO_EMIT_BUILD_SLICE);
    }
}

static void compile_const_object(compiler_t *comp, pns_t *pns) {
    // The parser placed the finished object itself in the child slot, so it is taken from there as
    // it is.
    EMIT_ARG(load_const_obj, (ko_obj_t)pns->nodes[0]);
}

// ---------------------------------------------------------------------------
// Comprehensions.

// In the defining scope: make the comprehension's function, pass it the outermost iterable
// (an iterator for a generator expression) and call it. stack: -> function iterable -> result
// (the list, dict or set, or the generator).
static void compile_comprehension(compiler_t *comp, pns_t *pns, scope_kind_t kind) {
    pns_t *pns_comp_for = PNS(pns->nodes[1]);
    if (comp->pass == KO_PASS_SCOPE) {
        // The scope goes into the comp_for node, whose free slot is child 3, because the item
        // nodes differ between the kinds of comprehension.
        pns_comp_for->nodes[3] = (ko_parse_node_t)scope_new_and_link(comp, kind, (ko_parse_node_t)pns, 0);
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The outermost iterable is evaluated in the surrounding scope and passed as an argument. The
    // other iterables and the conditions belong to the comprehension's own function.
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        // A generator expression runs its body later, so taking the iterator here reports a
        // non-iterable object at the place where the expression stands.
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, false);
}

// Inside the comprehension's scope: one loop level, `for_depth` loops deep. stack: the new
// collection (none for a generator expression), then four iterator words for each enclosing
// for clause, then this clause's four. The innermost level stores the value into the
// collection, which lies 4 * for_depth + 5 words below the top with the value pushed (the key
// and value of a dict comprehension count one more), or yields it.
static void compile_scope_comp_iter(compiler_t *comp, pns_t *pns_comp_for, ko_parse_node_t pn_inner_expr,
                                    size_t for_depth) {
    KO_STACK_CHECK();
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    ko_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (KO_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                EMIT_ARG(yield, KO_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // The distance down to the collection: the 4 iterator slots of each open loop,
                // plus the value just pushed. One loop has depth 0 and gives 5, and a second loop
                // inside it gives 4 + 5 = 9.
                EMIT_ARG(store_comp, comp->scope_cur->kind, 4 * for_depth + 5);
            }
            break;
        }
        if (IS_STRUCT_KIND(pn_iter, KO_RULE_comp_if)) {
            // A false condition goes on with the next item of this loop level. Several conditions
            // in a row act like `and`.
            c_if_cond(comp, PNS(pn_iter)->nodes[0], false, l_top);
            pn_iter = PNS(pn_iter)->nodes[1];
            continue;
        }
        // A nested for.
        pns_t *pns_inner_for = PNS(pn_iter);
        compile_node(comp, pns_inner_for->nodes[1]);
        EMIT_ARG(get_iter, true);
        // The nested level compiles the rest of the chain, including the item expression, so this
        // level only has to close its own loop afterwards.
        compile_scope_comp_iter(comp, pns_inner_for, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

// ---------------------------------------------------------------------------
// Dispatch.

typedef void (*compile_function_t)(compiler_t *, pns_t *);

static void compile_del_stmt(compiler_t *comp, pns_t *pns);

// Indexed by rule number, up to const_object.
static const compile_function_t compile_function[] = {
    compile_generic_all_nodes,  // file_input
    compile_generic_all_nodes,  // file_input_2
    compile_decorated,
    compile_funcdef,
    compile_generic_all_nodes,  // simple_stmt_2
    compile_expr_stmt,
    compile_generic_tuple,  // testlist_star_expr
    compile_del_stmt,
    compile_generic_all_nodes,  // pass_stmt
    compile_break_stmt,
    compile_continue_stmt,
    compile_return_stmt,
    compile_yield_stmt,
    compile_raise_stmt,
    compile_import_name,
    compile_import_from,
    compile_global_stmt,
    compile_nonlocal_stmt,
    compile_assert_stmt,
    compile_async_stmt,
    compile_if_stmt,
    compile_while_stmt,
    compile_for_stmt,
    compile_try_stmt,
    compile_with_stmt,
    compile_generic_all_nodes,  // suite_block_stmts
    compile_namedexpr,
    compile_test_if_expr,
    compile_lambdef,
    compile_lambdef,  // lambdef_nocond
    compile_or_and_test,
    compile_or_and_test,
    compile_not_test_2,
    compile_comparison,
    compile_star_expr,
    compile_bitwise_expr,  // expr
    compile_bitwise_expr,  // xor_expr
    compile_bitwise_expr,  // and_expr
    compile_term,          // shift_expr
    compile_term,          // arith_expr
    compile_term,          // term
    compile_factor_2,
    compile_power,
    compile_atom_expr_await,
    compile_atom_expr_normal,
    compile_atom_paren,
    compile_atom_bracket,
    compile_atom_brace,
    compile_trailer_paren,
    compile_trailer_bracket,
    compile_trailer_period,
    compile_generic_tuple,  // subscriptlist
    compile_subscript,      // subscript_2
    compile_subscript,      // subscript_3
    compile_generic_tuple,  // testlist
    compile_dictorsetmaker_item,
    compile_classdef,
    compile_yield_expr,
    compile_const_object,
};
// An added or removed rule changes the length and fails here. The second assertion checks sample
// positions, since a wrong order with the right length would call the wrong function.
static_assert(KO_ARRAY_SIZE(compile_function) == KO_RULE_const_object + 1, "one compile function per rule");
static_assert(KO_RULE_testlist == 54 && KO_RULE_classdef == 56 && KO_RULE_atom_expr_normal == 44 &&
                  KO_RULE_yield_expr == 57 && KO_RULE_trailer_period == 50,
              "compile functions follow the rule numbers");

// Compiles a node of any shape and is the way back into the tree for the rule functions. A null
// node gives no code, so optional children such as an else part can be passed without a test.
static void compile_node(compiler_t *comp, ko_parse_node_t pn) {
    if (KO_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    if (KO_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT_ARG(load_const_small_int, KO_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (KO_PARSE_NODE_IS_LEAF(pn)) {
        size_t arg = KO_PARSE_NODE_LEAF_ARG(pn);
        switch (KO_PARSE_NODE_LEAF_KIND(pn)) {
            case KO_PARSE_NODE_ID:
                compile_load_id(comp, arg);
                break;
            case KO_PARSE_NODE_STRING:
                EMIT_ARG(load_const_str, arg);
                break;
            default:
                // An empty statement is a newline token and gives no code. The other token leaves
                // reaching this point are constants such as None.
                if (arg != KO_TOKEN_NEWLINE) {
                    EMIT_ARG(load_const_tok, arg);
                }
                break;
        }
        return;
    }
    KO_STACK_CHECK();
    pns_t *pns = PNS(pn);
    // Set before the node's code, so that an exception raised by it is reported with the right
    // line.
    EMIT_ARG(set_source_line, pns->source_line);
    size_t kind = KIND(pns);
    // Rules beyond the last table entry are taken apart by their parent node and have no function
    // here. The test also keeps the table index in range.
    if (kind > KO_RULE_const_object) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
        return;
    }
    compile_function[kind](comp, pns);
}

// ---------------------------------------------------------------------------
// Scopes.

// A parameter of a def (typedargslist items) or lambda (varargslist items), scope pass.
static void compile_scope_param(compiler_t *comp, ko_parse_node_t pn, size_t rule_name, size_t rule_star,
                                size_t rule_dbl_star) {
    scope_t *scope = comp->scope_cur;
    // Nothing may follow **name, so a parameter that arrives with the flag set is an error.
    if (scope->scope_flags & SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name = 0;
    uint8_t flags = ID_FLAG_IS_PARAM;
    bool plain = false;
    if (KO_PARSE_NODE_IS_ID(pn)) {
        name = leaf_qstr(pn);
        plain = true;
    } else if (IS_STRUCT_KIND(pn, rule_name)) {
        name = leaf_qstr(PNS(pn)->nodes[0]);
        plain = true;
    } else if (IS_STRUCT_KIND(pn, rule_star)) {
        // A second star is refused. A star without a name only sets the flag and adds no parameter
        // entry.
        if (comp->have_star) {
            compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
            return;
        }
        comp->have_star = true;
        ko_parse_node_t pn_name = PNS(pn)->nodes[0];
        if (KO_PARSE_NODE_IS_NULL(pn_name)) {
            return;  // a bare *: the following parameters are keyword-only
        }
        if (KO_PARSE_NODE_IS_STRUCT(pn_name)) {
            pn_name = PNS(pn_name)->nodes[0];  // tfpdef: NAME and annotation
        }
        name = leaf_qstr(pn_name);
        flags |= ID_FLAG_IS_STAR_PARAM;
        scope->scope_flags |= SCOPE_FLAG_VARARGS;
    } else if (IS_STRUCT_KIND(pn, rule_dbl_star)) {
        name = leaf_qstr(PNS(pn)->nodes[0]);
        flags |= ID_FLAG_IS_DBL_STAR_PARAM;
        scope->scope_flags |= SCOPE_FLAG_VARKEYWORDS;
    } else {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("invalid syntax"));
        return;
    }
    // Ordinary parameters count as keyword-only after the star and as positional before it: def
    // f(a, *, b, c) has 1 positional and 2 keyword-only ones. *name and **name are not in either
    // count.
    if (plain) {
        if (comp->have_star) {
            scope->num_kwonly_args++;
        } else {
            scope->num_pos_args++;
        }
    }
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_UNDECIDED);
    // The parameters are the first names entered in the scope, so an entry that already has a kind
    // is an earlier parameter of the same name.
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        compile_syntax_error(comp, pn, KO_ERROR_TEXT("argument name reused"));
        return;
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, ko_parse_node_t pn_params, size_t list_rule, size_t rule_name,
                                 size_t rule_star, size_t rule_dbl_star) {
    comp->have_star = false;
    ko_parse_node_t one, *params;
    size_t n = node_list(pn_params, list_rule, &one, &params);
    for (size_t i = 0; i < n && comp->compile_error == KO_OBJ_NULL; ++i) {
        compile_scope_param(comp, params[i], rule_name, rule_star, rule_dbl_star);
    }
}

// One pass over one scope; false when the emitter asks for another emit pass.
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    // Labels are numbered from 0 for each walk, and the loop and handler state of a previous scope
    // must not leak into this one.
    comp->next_label = 0;
    comp->break_label = LABEL_NONE;
    comp->continue_label = LABEL_NONE;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    ko_emit_common_t *common = &comp->emit_common;
    common->pass = pass;
    if (pass == KO_PASS_CODE_SIZE) {
        // Each scope keeps its own child table: its raw code refers to it.
        size_t n = common->ct_cur_child;
        common->children = n ? m_new0(ko_raw_code_t *, n) : nullptr;
        common->children_alloc = n;
    } else if (pass <= KO_PASS_STACK_SIZE) {
        common->children = nullptr;
        common->children_alloc = 0;
    }
    common->ct_cur_child = 0;
    if (pass == KO_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }

    ko_emit_bc_start_pass(comp->emit, pass, scope);

    // Each kind of scope ends with its value on the stack for the RETURN_VALUE below: the
    // expression of eval input, None after a module or function body, the lambda's
    // expression, the generator's None, a comprehension's collection, a class body's
    // __class__ cell (or None).
    if (scope->kind == SCOPE_MODULE) {
        // The value of an eval input is what the module function returns. Other input is run for
        // its effect and returns None.
        if (IS_STRUCT_KIND(scope->pn, KO_RULE_eval_input)) {
            compile_node(comp, PNS(scope->pn)->nodes[0]);
        } else {
            compile_node(comp, scope->pn);
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        }
    } else if (scope->kind == SCOPE_FUNCTION) {
        pns_t *pns = PNS(scope->pn);
        // Parameters are entered in the scope pass only, before the body, so they come first in
        // the name table. Later passes find them already there.
        if (pass == KO_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[1], KO_RULE_typedargslist, KO_RULE_typedargslist_name,
                                 KO_RULE_typedargslist_star, KO_RULE_typedargslist_dbl_star);
        }
        compile_node(comp, pns->nodes[3]);
        // Returns None when the body runs off its end. It is emitted even after a final return
        // statement, where it is simply not reached.
        EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
    } else if (scope->kind == SCOPE_LAMBDA) {
        pns_t *pns = PNS(scope->pn);
        EMIT_ARG(set_source_line, pns->source_line);
        if (pass == KO_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], KO_RULE_varargslist, KO_RULE_varargslist_name,
                                 KO_RULE_varargslist_star, KO_RULE_varargslist_dbl_star);
        }
        compile_node(comp, pns->nodes[1]);
        // A lambda that contains a yield is a generator. The value of its expression is dropped
        // and the generator finishes with None.
        if (scope->scope_flags & SCOPE_FLAG_GENERATOR) {
            EMIT(pop_top);
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        }
    } else if (SCOPE_IS_COMP_LIKE(scope->kind)) {
        pns_t *pns = PNS(scope->pn);
        pns_t *pns_comp_for = PNS(pns->nodes[1]);
        if (pass == KO_PASS_SCOPE) {
            // The hidden parameter (the iterable) is named by the empty qstr, which no user
            // name can be.
            id_info_t *id = scope_find_or_add_id(scope, KO_QSTR_, ID_INFO_KIND_LOCAL);
            id->flags = ID_FLAG_IS_PARAM;
            scope->num_pos_args = 1;
        }
        EMIT_ARG(set_source_line, pns->source_line);
        // The empty collection lies below the loops, where compile_scope_comp_iter counts down to
        // it. A generator expression yields its items and needs none.
        if (scope->kind == SCOPE_LIST_COMP) {
            EMIT_ARG(build, 0, KO_EMIT_BUILD_LIST);
        } else if (scope->kind == SCOPE_DICT_COMP) {
            EMIT_ARG(build, 0, KO_EMIT_BUILD_MAP);
        } else if (scope->kind == SCOPE_SET_COMP) {
            EMIT_ARG(build, 0, KO_EMIT_BUILD_SET);
        }
        // stack: the collection (BUILD_* 0) for list, dict and set comprehensions.
        if (scope->kind == SCOPE_GEN_EXPR) {
            // The iterator was made eagerly: it fills the 4-slot buffer as a heap iterator
            // (NULL, then the iterator, then two words FOR_ITER does not read).
            EMIT(load_null);
            compile_load_id(comp, KO_QSTR_);
            EMIT(load_null);
            EMIT(load_null);
        } else {
            compile_load_id(comp, KO_QSTR_);
            EMIT_ARG(get_iter, true);
        }
        compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
        if (scope->kind == SCOPE_GEN_EXPR) {
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        }
    } else {
        pns_t *pns = PNS(scope->pn);  // class
        if (pass == KO_PASS_SCOPE) {
            // Declared ahead so that a method using super() or __class__ finds a variable to
            // capture. If one does, its kind changes from local to a cell.
            scope_find_or_add_id(scope, KO_QSTR___class__, ID_INFO_KIND_LOCAL);
        }
        EMIT_ARG(set_source_line, pns->source_line);
        compile_load_id(comp, KO_QSTR___name__);
        compile_store_id(comp, KO_QSTR___module__);
        EMIT_ARG(load_const_str, scope->simple_name);
        compile_store_id(comp, KO_QSTR___qualname__);
        compile_node(comp, pns->nodes[2]);
        const id_info_t *id = scope_find(scope, KO_QSTR___class__);
        // If no method captured __class__, the body returns None. Otherwise it returns the cell
        // object itself.
        if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
            EMIT_ARG(load_const_tok, KO_TOKEN_KW_NONE);
        } else {
            EMIT_ARG(load_local, KO_QSTR___class__, id->local_num, KO_EMIT_LOCAL_FAST);
        }
    }
    EMIT(return_value);
    // False makes the driver run the emit pass over this scope again.
    return ko_emit_bc_end_pass(comp->emit);
}

// ---------------------------------------------------------------------------
// The driver.

void ko_compile_to_raw_code(ko_parse_tree_t *parse_tree, qstr source_file, bool is_repl, ko_compiled_module_t *cm) {
    ko_module_context_t *context = m_new0(ko_module_context_t, 1);
    context->module.base.type = &ko_type_module;
    // The new module context shares the globals that are current at compile time.
    context->module.globals = ko_globals_get();

    cm->n_qstr = 0;
    cm->n_obj = 0;
    compiler_t comp_state;
    compiler_t *comp = &comp_state;
    // Clears the fields that are not set explicitly. The error field relies on a zero word meaning
    // that no error is recorded.
    memset(comp, 0, sizeof(*comp));
    comp->is_repl = is_repl;
    comp->break_label = LABEL_NONE;
    comp->continue_label = LABEL_NONE;
    ko_emit_common_init(&comp->emit_common);
    ko_emit_common_use_qstr(&comp->emit_common, source_file);  // always entry 0

    scope_t *module_scope = scope_new_and_link(comp, SCOPE_MODULE, parse_tree->root, 0);
    comp->emit = emit_bc_new(&comp->emit_common);

    // Scope pass over every scope; scopes made on the way are appended to the chain. Names
    // that are still implicit globals may then be free variables of enclosing functions.
    size_t max_num_labels = 0;
    // The chain grows while it is being walked, so the link is read after each scope is done and
    // the loop also visits scopes that were just added.
    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        compile_scope(comp, s, KO_PASS_SCOPE);
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // Names still thought to be global are now looked for in the outer functions.
                // Those were walked before, so their bindings are known, and a match turns the
                // name into a captured variable.
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        if (comp->next_label > max_num_labels) {
            // Walking unreachable code uses labels that later passes do not ask for, so the count
            // of the scope pass is high enough for them as well.
            max_num_labels = comp->next_label;
        }
    }

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        // Slots are given out only after the whole chain was scanned, because an inner function
        // can still turn an outer function's local into a cell.
        if (!scope_compute_slots(s)) {
            comp->scope_cur = s;
            compile_syntax_error(comp, s->pn, KO_ERROR_TEXT("too many local variables"));
        }
    }

    emit_bc_set_max_num_labels(comp->emit, max_num_labels);

    // Then each scope on its own: the stack-size pass, the code-size pass, and emit passes
    // until the sizes are stable (py/emit.h). Scopes only unreachable code makes are skipped.

    for (scope_t *s = comp->scope_head; s != nullptr && comp->compile_error == KO_OBJ_NULL; s = s->next) {
        if (s->unreachable) {
            continue;  // no code refers to it
        }
        compile_scope(comp, s, KO_PASS_STACK_SIZE);
        // The passes depend on each other's results, so none is started after an error. The emit
        // pass repeats until the emitter accepts its output or an error is recorded.
        if (comp->compile_error == KO_OBJ_NULL) {
            compile_scope(comp, s, KO_PASS_CODE_SIZE);
        }
        while (comp->compile_error == KO_OBJ_NULL && !compile_scope(comp, s, KO_PASS_EMIT)) {
        }
    }

    if (comp->compile_error != KO_OBJ_NULL) {
        // The current scope is the one in which the error arose. Its name goes into the traceback,
        // and its own line is used if the error has none.
        scope_t *s = comp->scope_cur ? comp->scope_cur : module_scope;
        size_t line = comp->compile_error_line;
        if (line == 0 && KO_PARSE_NODE_IS_STRUCT(s->pn)) {
            line = PNS(s->pn)->source_line;
        }
        ko_obj_exception_add_traceback(comp->compile_error, source_file, line, s->simple_name);
    } else {
        // The module's tables: the qstr table (rounded up to whole words), then the objects.
        size_t n_qstr = comp->emit_common.qstr_len;
        size_t n_obj = comp->emit_common.const_obj_len;
        // Both tables share one block, so the object table has to start at an aligned address.
        // With 2-byte entries and 4-byte objects, 5 entries take 10 bytes, rounded up to 12.
        size_t qstr_bytes = KO_ALIGN_UP(n_qstr * sizeof(qstr_short_t), sizeof(ko_obj_t));
        uint8_t *tables = (uint8_t *)m_malloc(qstr_bytes + n_obj * sizeof(ko_obj_t));
        qstr_short_t *qstr_table = (qstr_short_t *)tables;
        memcpy(qstr_table, comp->emit_common.qstr_list, n_qstr * sizeof(qstr_short_t));
        ko_obj_t *obj_table = (ko_obj_t *)(tables + qstr_bytes);
        // With no objects the list may not have been allocated, and memcpy must not be given a
        // null pointer even for a length of 0.
        if (n_obj > 0) {
            memcpy(obj_table, comp->emit_common.const_obj_list, n_obj * sizeof(ko_obj_t));
        }
        context->constants.qstr_table = qstr_table;
        context->constants.obj_table = obj_table;
        cm->n_qstr = n_qstr;
        cm->n_obj = n_obj;
    }

    cm->context = context;
    // The raw code pointer and the error are copied out before the scopes and the state that hold
    // them are released.
    cm->rc = module_scope->raw_code;
    ko_obj_t error = comp->compile_error;

    emit_bc_free(comp->emit);
    ko_emit_common_deinit(&comp->emit_common);
    // The scopes point into the parse tree, so the tree may go only now, when no pass will run
    // again.
    ko_parse_tree_clear(parse_tree);
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        // The link is read before the scope that holds it is freed.
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }

    // Raised last, since the raise does not return and the clean-up above has to run for a failed
    // compilation too.
    if (error != KO_OBJ_NULL) {
        nlr_raise(error);
    }
}

ko_obj_t ko_compile(ko_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    // Compiles the tree and wraps the module's code in a function without captured variables.
    // Nothing has been run yet: the caller executes the module by calling the result.
    ko_compiled_module_t cm = {};
    ko_compile_to_raw_code(parse_tree, source_file, is_repl, &cm);
    return ko_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
}
