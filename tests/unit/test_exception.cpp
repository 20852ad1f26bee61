// Exception objects: the hierarchy, creation with and without memory, messages, tracebacks,
// attributes, printing, chained printing and the raise helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exception_text.h"
#include "runtime_fixture.h"
#include "py/errno_table.h"
#include "py/exception.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

// ---------------------------------------------------------------------------
// Helpers.

void append_to_string(void *data, const char *str, size_t len) {
    ((std::string *)data)->append(str, len);
}

// Collects printer output in a string. The print member holds a pointer to this object's own text,
// so an instance must be used where it was created: a copy would still append to the text of the
// original.
struct string_print_t {
    std::string text;
    // The initialiser pairs the data pointer with the callback that casts it back to std::string,
    // so the two must change together.
    ko_print_t print = {&text, append_to_string};
};

// Calls the native print function directly instead of going through a generic print of the object,
// so the kind flags reach it exactly as the test gives them.
std::string printed(ko_obj_t exc, ko_print_kind_t kind) {
    string_print_t p;
    ko_obj_exception_print(&p.print, exc, kind);
    return p.text;
}

// The default limit of 0 prints all traceback entries. A positive limit counts from the outermost
// call and a negative one from the innermost, as TracebackLimitsChooseEntries shows.
std::string printed_with_traceback(ko_obj_t exc, ko_int_t limit = 0) {
    string_print_t p;
    ko_obj_print_exception_with_limit(&p.print, exc, limit);
    return p.text;
}

std::string text_of(ko_obj_t str) {
    // The macro declares data and len itself. Building the result from both keeps the full length
    // even if the text contains a NUL byte.
    GET_STR_DATA_LEN(str, data, len);
    return std::string((const char *)data, len);
}

// An unchecked cast: the argument must be a native exception instance. Tests that may get
// KO_OBJ_NULL from caught compare against it before coming here.
ko_obj_exception_t *native(ko_obj_t exc) {
    return (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
}

// The single message argument of an exception.
std::string message_of(ko_obj_t exc) {
    ko_obj_exception_t *e = native(exc);
    // A wrong count is recorded as a non-fatal failure, because ASSERT macros can only be used in
    // functions returning void. The return below then avoids reading items[0] of an empty tuple.
    EXPECT_EQ(e->args->len, 1u);
    return e->args->len == 1 ? text_of(e->args->items[0]) : std::string("<no message>");
}

// Loads an attribute through the attr slot protocol: dest[0] starts as KO_OBJ_NULL to ask for a
// load and receives the value. It stays KO_OBJ_NULL when the type has no such attribute, which
// differs from an attribute whose value is None.
ko_obj_t load_attr(ko_obj_t exc, qstr attr) {
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    ko_obj_exception_attr(exc, attr, dest);
    return dest[0];
}

// Stores an attribute; returns false if the store was refused without raising.
bool store_attr(ko_obj_t exc, qstr attr, ko_obj_t value) {
    // The sentinel in dest[0] marks the request as a store, with the new value in dest[1]. The
    // slot reports success by setting dest[0] to KO_OBJ_NULL, so an untouched sentinel means the
    // name was refused.
    ko_obj_t dest[2] = {KO_OBJ_SENTINEL, value};
    ko_obj_exception_attr(exc, attr, dest);
    return dest[0] == KO_OBJ_NULL;
}

ko_obj_t small(ko_int_t v) {
    return KO_OBJ_NEW_SMALL_INT(v);
}

class Exception : public ExceptionsFixture {};

// ---------------------------------------------------------------------------
// The hierarchy.

struct HierarchyCase {
    // One row of the expected type tree. The parent is the direct one only; more distant ancestors
    // are covered by the match test.
    const ko_obj_type_t *type;
    const char *name;
    const ko_obj_type_t *parent;
};

// BaseException has no row because its parent is the object type and not another exception. A new
// exception type needs a row here to be covered by both hierarchy tests.
const HierarchyCase kHierarchy[] = {
    {&ko_type_SystemExit, "SystemExit", &ko_type_BaseException},
    {&ko_type_KeyboardInterrupt, "KeyboardInterrupt", &ko_type_BaseException},
    {&ko_type_ReloadException, "ReloadException", &ko_type_BaseException},
    {&ko_type_GeneratorExit, "GeneratorExit", &ko_type_BaseException},
    {&ko_type_Exception, "Exception", &ko_type_BaseException},
    {&ko_type_StopIteration, "StopIteration", &ko_type_Exception},
    {&ko_type_StopAsyncIteration, "StopAsyncIteration", &ko_type_Exception},
    {&ko_type_ArithmeticError, "ArithmeticError", &ko_type_Exception},
    {&ko_type_OverflowError, "OverflowError", &ko_type_ArithmeticError},
    {&ko_type_ZeroDivisionError, "ZeroDivisionError", &ko_type_ArithmeticError},
    {&ko_type_AssertionError, "AssertionError", &ko_type_Exception},
    {&ko_type_AttributeError, "AttributeError", &ko_type_Exception},
    {&ko_type_EOFError, "EOFError", &ko_type_Exception},
    {&ko_type_ImportError, "ImportError", &ko_type_Exception},
    {&ko_type_MemoryError, "MemoryError", &ko_type_Exception},
    {&ko_type_NameError, "NameError", &ko_type_Exception},
    {&ko_type_TypeError, "TypeError", &ko_type_Exception},
    {&ko_type_LookupError, "LookupError", &ko_type_Exception},
    {&ko_type_IndexError, "IndexError", &ko_type_LookupError},
    {&ko_type_KeyError, "KeyError", &ko_type_LookupError},
    {&ko_type_OSError, "OSError", &ko_type_Exception},
    {&ko_type_ConnectionError, "ConnectionError", &ko_type_OSError},
    {&ko_type_BrokenPipeError, "BrokenPipeError", &ko_type_ConnectionError},
    {&ko_type_TimeoutError, "TimeoutError", &ko_type_OSError},
    {&ko_type_RuntimeError, "RuntimeError", &ko_type_Exception},
    {&ko_type_NotImplementedError, "NotImplementedError", &ko_type_RuntimeError},
    {&ko_type_SyntaxError, "SyntaxError", &ko_type_Exception},
    {&ko_type_IndentationError, "IndentationError", &ko_type_SyntaxError},
    {&ko_type_ValueError, "ValueError", &ko_type_Exception},
    {&ko_type_UnicodeError, "UnicodeError", &ko_type_ValueError},
    {&ko_type_Warning, "Warning", &ko_type_Exception},
    {&ko_type_FutureWarning, "FutureWarning", &ko_type_Warning},
};

// Reads the static type records only, so it runs as a plain TEST without the runtime fixture. The
// name is compared through the qstr table, which catches a type bound to the wrong qstr.
TEST(ExceptionTypes, EachTypeHasItsNameParentAndSlots) {
    for (const HierarchyCase &c : kHierarchy) {
        EXPECT_STREQ(qstr_str(c.type->name), c.name);
        EXPECT_EQ(c.type->flags, 0);
        // The types share one constructor, one printer and one attribute handler. Behaviour that
        // differs between types, such as the errno text of OSError, therefore has to be decided
        // inside those functions from the type of the object.
        EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(c.type, make_new), ko_obj_exception_make_new) << c.name;
        EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(c.type, print), ko_obj_exception_print) << c.name;
        EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(c.type, attr), ko_obj_exception_attr) << c.name;
        // The slot yields an untyped pointer, hence the cast of the expected parent before the
        // comparison.
        EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(c.type, parent), (const void *)c.parent) << c.name;
        // With no locals dictionary, attribute names are resolved by the attr slot alone.
        EXPECT_FALSE(KO_OBJ_TYPE_HAS_SLOT(c.type, locals_dict)) << c.name;
    }
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT_OR_NULL(&ko_type_BaseException, parent), (const void *)&ko_type_object);
}

TEST(ExceptionTypes, MatchFollowsTheParents) {
    // For each row the type must match itself, its parent and the root, while the parent must not
    // match the child. The last check catches a match that walks the tree in the wrong direction.
    for (const HierarchyCase &c : kHierarchy) {
        ko_obj_t t = KO_OBJ_FROM_PTR((void *)c.type);
        EXPECT_TRUE(ko_obj_exception_match(t, c.type)) << c.name;
        EXPECT_TRUE(ko_obj_exception_match(t, c.parent)) << c.name;
        EXPECT_TRUE(ko_obj_exception_match(t, &ko_type_BaseException)) << c.name;
        EXPECT_FALSE(ko_obj_exception_match(KO_OBJ_FROM_PTR((void *)c.parent), c.type)) << c.name;
    }
    // Siblings do not match: KeyError and IndexError meet only in LookupError.
    EXPECT_FALSE(ko_obj_exception_match(KO_OBJ_FROM_PTR((void *)&ko_type_KeyError), &ko_type_IndexError));
    // KeyboardInterrupt hangs directly below BaseException, so a handler for Exception does not
    // catch it.
    EXPECT_FALSE(ko_obj_exception_match(KO_OBJ_FROM_PTR((void *)&ko_type_KeyboardInterrupt), &ko_type_Exception));
    // Two steps up: BrokenPipeError, then ConnectionError, then OSError. A match that looked only
    // at the direct parent would fail here.
    EXPECT_TRUE(ko_obj_exception_match(KO_OBJ_FROM_PTR((void *)&ko_type_BrokenPipeError), &ko_type_OSError));
}

// ---------------------------------------------------------------------------
// Creation.

TEST_F(Exception, WithoutArgumentsArgsIsTheEmptyTuple) {
    // The two zeros are the counts of positional and keyword arguments, so the null argument array
    // is not read.
    ko_obj_t e = ko_obj_exception_make_new(&ko_type_ValueError, 0, 0, nullptr);
    EXPECT_TRUE(ko_obj_is_native_exception_instance(e));
    EXPECT_EQ(native(e)->base.type, &ko_type_ValueError);
    // Compared by address: an exception without arguments points at the shared constant tuple, and
    // below at the shared empty traceback, and owns neither. Code that appends a traceback entry
    // must therefore replace the shared record and not write into it.
    EXPECT_EQ(native(e)->args, &ko_const_empty_tuple_obj);
    EXPECT_EQ(native(e)->traceback, &ko_const_empty_traceback_obj);
    EXPECT_EQ(native(e)->cause, nullptr);
    EXPECT_EQ(native(e)->context, nullptr);
    // With no arguments the value is None and not KO_OBJ_NULL, so a caller can use it as an object
    // without a check.
    EXPECT_EQ(ko_obj_exception_get_value(e), ko_const_none);
}

TEST_F(Exception, ArgumentsAreKeptInATuple) {
    ko_obj_t args[2] = {small(1), small(2)};
    ko_obj_t e = ko_obj_exception_make_new(&ko_type_KeyError, 2, 0, args);
    ASSERT_EQ(native(e)->args->len, 2u);
    EXPECT_EQ(native(e)->args->base.type, &ko_type_tuple);
    EXPECT_EQ(native(e)->args->items[0], small(1));
    EXPECT_EQ(native(e)->args->items[1], small(2));
    // The value of an exception is its first argument alone, here 1 out of (1, 2).
    EXPECT_EQ(ko_obj_exception_get_value(e), small(1));
    // The attribute hands out the stored tuple itself and not a copy, as the identity comparison
    // shows.
    EXPECT_EQ(load_attr(e, KO_QSTR_args), KO_OBJ_FROM_PTR(native(e)->args));
}

TEST_F(Exception, KeywordArgumentsAreRefused) {
    // A keyword argument takes two slots, name then value, so zero positional and one keyword
    // argument need an array of two.
    ko_obj_t args[2] = {KO_OBJ_NEW_QSTR(KO_QSTR_key), small(1)};
    ko_obj_t exc = caught([&] { ko_obj_exception_make_new(&ko_type_ValueError, 0, 1, args); });
    ASSERT_NE(exc, KO_OBJ_NULL);
    EXPECT_EQ(native(exc)->base.type, &ko_type_TypeError);
}

TEST_F(Exception, MessagesAreCopiedOrFormatted) {
    // (The tests use the firmware's own messages: only those are in the pool.)
    ko_obj_t e = ko_obj_new_exception_msg(&ko_type_ValueError, KO_ERROR_TEXT("%q must be >= %d"));
    // The variant without varg takes the text as it is, so the percent directives come out
    // unexpanded and need no arguments.
    EXPECT_EQ(message_of(e), "%q must be >= %d");
    // The cast gives the variadic argument the type qstr. No conversion to the expected parameter
    // type happens for variadic arguments, so passing the bare enumerator would leave its type to
    // the enum.
    e = ko_obj_new_exception_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("'%s' object has no attribute '%q'"), "str",
                                      (qstr)KO_QSTR_int);
    EXPECT_EQ(message_of(e), "'str' object has no attribute 'int'");
    e = ko_obj_new_exception_msg_varg(&ko_type_TypeError, KO_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                      3, 12345);
    EXPECT_EQ(message_of(e), "function expected at most 3 arguments, got 12345");
    // A result much longer than the format grows the buffer.
    std::string long_text(300, 'x');
    // Two characters of format become 300 characters of text, so a size estimated from the format
    // cannot be enough and the buffer has to grow while formatting.
    e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("%s"), long_text.c_str());
    EXPECT_EQ(message_of(e), long_text);
    ko_obj_str_t *s = (ko_obj_str_t *)KO_OBJ_TO_PTR(native(e)->args->items[0]);
    EXPECT_EQ(s->base.type, &ko_type_str);
    // The message string is assembled by hand from a record and a buffer, so its hash must be
    // computed over the final text. A stale hash would break comparisons and dictionary lookups
    // with equal strings.
    EXPECT_EQ(s->hash, qstr_compute_hash(s->data, s->len));
    // The terminator sits at index len and is not counted in len, which lets C code read the data
    // as an ordinary string.
    EXPECT_EQ(s->data[s->len], '\0');
}

TEST_F(Exception, ExhaustedHeapGivesTheEmergencyObjectAndNeverMemoryError) {
    // While the collector is locked, allocations fail, which stands in for a heap with no room at
    // all.
    gc_lock();
    ko_obj_t e = ko_obj_new_exception_msg_varg(&ko_type_IndexError, KO_ERROR_TEXT("value must fit in %d byte(s)"), 7);
    // The record falls back to storage inside the VM state but keeps the requested type, so
    // handlers still select on IndexError. That storage is shared, so e has to be checked before
    // the next exception is made.
    EXPECT_EQ(native(e), &KO_STATE_VM(emergency_exception_storage));
    EXPECT_EQ(native(e)->base.type, &ko_type_IndexError);
    // The message is kept in the state's static buffer.
    ASSERT_EQ(native(e)->args->len, 1u);
    EXPECT_EQ(message_of(e), "value must fit in 7 byte(s)");
    // The raise path degrades in the same way as direct creation: type and formatted text both
    // arrive without any heap.
    ko_obj_t raised = caught([] { ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be %d"), (qstr)KO_QSTR_key, 3); });
    EXPECT_EQ(native(raised)->base.type, &ko_type_ValueError);
    EXPECT_EQ(message_of(raised), "key must be 3");
    ko_obj_t args[1] = {small(5)};
    // Arguments other than a message have no static fallback. The requested type is kept, but args
    // becomes the shared empty tuple.
    e = ko_obj_exception_make_new(&ko_type_OSError, 1, 0, args);
    EXPECT_EQ(native(e)->base.type, &ko_type_OSError);
    EXPECT_EQ(native(e)->args, &ko_const_empty_tuple_obj);  // the argument is lost
    gc_unlock();
}

// Exceptions made in a full heap do not each run a collection before degrading: once one
// allocation for them has failed, the next ones wait for a collection made for another
// reason, after which they get heap records again.
TEST_F(Exception, ExceptionsInAFullHeapCollectOnceNotEachTime) {
    if (gc_stress_enabled()) {
        GTEST_SKIP() << "stress mode collects before every allocation by design";
    }
    // Every block holds the previous one, so the chain stays alive while `chain` does; it is
    // volatile so that an optimised build keeps it on the stack the collector scans.
    void **volatile chain = nullptr;
    // Takes 16-byte blocks until the allocator returns null, so that no room is left for even a
    // small exception record.
    for (;;) {
        void **block = (void **)m_malloc_maybe(16);
        if (block == nullptr) {
            break;
        }
        // The link to the previous block has to be written before chain moves on. In the other
        // order the older blocks would be unreachable and a collection would free them, leaving
        // the heap no longer full.
        block[0] = chain;
        chain = block;
    }
    // Read after the filling loop, because filling the heap can itself trigger collections that
    // must not count against the exceptions.
    size_t collections = gc_collection_count();
    for (int i = 0; i < 200; ++i) {
        ko_obj_t e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("value must fit in %d byte(s)"), i);
        EXPECT_EQ(native(e)->base.type, &ko_type_ValueError);
    }
    // One collection is allowed for the first failed allocation. Collecting per exception would
    // add up to 200 or more here and make raising in a full heap very slow.
    EXPECT_LE(gc_collection_count(), collections + 1);
    // Dropping the head makes the whole chain unreachable, and the explicit collection is the
    // event that lets exceptions try the heap again.
    chain = nullptr;
    gc_collect();
    ko_obj_t e = ko_obj_new_exception_msg(&ko_type_KeyError, KO_ERROR_TEXT("list modified during sort"));
    // The storage must be left behind once memory is back. Staying on it would make later
    // exceptions overwrite one another.
    EXPECT_NE(native(e), &KO_STATE_VM(emergency_exception_storage));
    EXPECT_EQ(message_of(e), "list modified during sort");
    EXPECT_EQ(chain, nullptr);
}

// Injects a failure into one allocation at a time and checks what is lost. The request numbers
// depend on the allocation order, so a change in that order means changing this table and the
// other tests that count requests.
TEST_F(Exception, EachFailingAllocationDegradesOneStep) {
    // The allocations of a message exception, in order: string record, text buffer,
    // exception record, argument tuple. Whichever fails, the message survives (in the
    // state's static buffer when the heap cannot hold it).
    struct Case {
        // Number of the request that fails, counted from 1. A message exception makes four
        // requests, so 5 is the run in which nothing fails.
        size_t fail_at;
        // True only for request 3, the exception record. Failures of the string, its buffer or the
        // tuple leave a heap record and only change where the message is kept.
        bool emergency;
        int n_args;
        const char *message;
    };
    const Case cases[] = {
        {1, false, 1, "list modified during sort"}, {2, false, 1, "list modified during sort"}, {3, true, 1, "list modified during sort"},
        {4, false, 1, "list modified during sort"}, {5, false, 1, "list modified during sort"},
    };
    for (const Case &c : cases) {
        gc_fail_after(c.fail_at);
        ko_obj_t e = ko_obj_new_exception_msg(&ko_type_RuntimeError, KO_ERROR_TEXT("list modified during sort"));
        // Zero switches the injection off. With fail_at 5 the count has not run out yet, and it
        // would otherwise hit an unrelated later allocation.
        gc_fail_after(0);
        EXPECT_EQ(native(e)->base.type, &ko_type_RuntimeError) << c.fail_at;
        EXPECT_EQ(native(e) == &KO_STATE_VM(emergency_exception_storage), c.emergency) << c.fail_at;
        // The length is asserted and not merely expected, since message_of is meaningful only with
        // exactly one argument.
        ASSERT_EQ(native(e)->args->len, (size_t)c.n_args) << c.fail_at;
        if (c.message != nullptr) {
            EXPECT_EQ(message_of(e), c.message) << c.fail_at;
        }
        // Checked in every round, because a path that gives up halfway could leave the heap
        // structures inconsistent even though the exception looks right.
        EXPECT_EQ(gc_check(), nullptr);
    }
}

TEST_F(Exception, MessageThatCannotGrowIsTruncated) {
    // The format "%s" expands into a 3-byte buffer; its growth (the third request) fails, so
    // the text keeps what fits in front of the NUL, and later output is dropped too.
    gc_fail_after(3);
    ko_obj_t e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("%s"), "abcdef and ghijkl");
    gc_fail_after(0);
    std::string m = message_of(e);
    // The text is compared with a prefix of the same length, so the test does not fix how many
    // characters fit. It catches lost characters in the middle and garbage after the cut.
    EXPECT_EQ(m, std::string("abcdef and ghijkl").substr(0, m.size()));
    // The full text has 17 characters. Anything shorter proves that the growth really failed, as
    // an untruncated message would pass the prefix check too.
    EXPECT_LT(m.size(), strlen("abcdef and ghijkl"));
    // Moves the failure through requests 1 to 11 so that it lands on different steps of creation.
    // The type must be right each time, and any text that survives must be a prefix of the full
    // one.
    for (size_t n = 1; n < 12; ++n) {
        gc_fail_after(n);
        e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("%s"), "abcdef and ghijkl");
        gc_fail_after(0);
        EXPECT_EQ(native(e)->base.type, &ko_type_ValueError) << n;
        // No argument at all is accepted as well. The guard keeps items[0] from being read in that
        // case.
        if (native(e)->args->len == 1) {
            std::string got = text_of(native(e)->args->items[0]);
            EXPECT_EQ(got, std::string("abcdef and ghijkl").substr(0, got.size())) << n;
        }
        EXPECT_EQ(gc_check(), nullptr);
    }
}

TEST_F(Exception, SurvivesACollectionBeforeEveryAllocation) {
    // Each piece (string, buffer, record, tuple, traceback) is only referenced from the C
    // stack or from the pieces before it while the next one is allocated.
    gc_set_stress(true);
    // The first argument is longer than the whole format, so the buffer is reallocated in the
    // middle of formatting and a collection runs while the text is half written.
    ko_obj_t e = ko_obj_new_exception_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("'%s' object has no attribute '%q'"),
                                               "a rather long text that makes the buffer grow", (qstr)KO_QSTR_key);
    // Each added entry enlarges the word array, giving the collector a chance to free the old or
    // the new array if it were not reachable at that moment.
    for (size_t line = 1; line <= 4; ++line) {
        ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, line, KO_QSTR__lt_module_gt_);
    }
    gc_collect();
    // Switched off only after the last explicit collection, so that the checks look at an
    // exception which has been through all of them.
    gc_set_stress(false);
    EXPECT_EQ(message_of(e), "'a rather long text that makes the buffer grow' object has no attribute 'key'");
    size_t n;
    size_t *words;
    ko_obj_exception_get_traceback(e, &n, &words);
    // Four entries of three words each: file, line and function.
    ASSERT_EQ(n, 12u);
    // The fourth entry starts at index 3 * 3 = 9, so word 9 is its file and word 10 its line, 4.
    EXPECT_EQ(words[9], (size_t)KO_QSTR__lt_stdin_gt_);
    EXPECT_EQ(words[10], 4u);
    EXPECT_EQ(gc_check(), nullptr);
}

// Builds an exception whose record (only) cannot be allocated, leaving no trace of it on
// the C stack once it returns.
KO_NOINLINE ko_obj_exception_t *make_emergency_with_message(void) {
    // Request 3 is the exception record. The string, its buffer and the argument tuple still come
    // from the heap, which gives a static record that points to heap objects.
    gc_fail_after(3);
    ko_obj_t e = ko_obj_new_exception_msg(&ko_type_KeyError, KO_ERROR_TEXT("list modified during sort"));
    gc_fail_after(0);
    return native(e);
}

// Overwrites the stack area that earlier calls used. The collector scans the stack, so a leftover
// pointer to the tuple there would keep it alive by accident and hide a missing root.
KO_NOINLINE void scrub_stack(void) {
    // Volatile keeps the compiler from removing stores that nothing reads. Keeping the function
    // out of line gives the array its own frame, in the region where the returned helper had its
    // own.
    volatile char buf[8192];
    for (size_t i = 0; i < sizeof(buf); ++i) {
        buf[i] = 0;
    }
}

TEST_F(Exception, EmergencyRecordKeepsItsArgumentsAlive) {
    // The emergency record holds a heap tuple and string that nothing else refers to; a
    // collection must not free them.
    ko_obj_exception_t *em = make_emergency_with_message();
    ASSERT_EQ(em, &KO_STATE_VM(emergency_exception_storage));
    // Precondition of the test: if the tuple were static, surviving a collection would prove
    // nothing.
    ASSERT_TRUE(gc_ptr_on_heap(em->args));
    scrub_stack();
    gc_collect();
    // A size of zero would mean the block has been freed. The pointer is read from the static
    // record and not from a local copy, so that record is what has to keep the tuple alive.
    EXPECT_NE(gc_nbytes(em->args), 0u);
    // A new allocation would reuse freed blocks.
    ko_obj_new_exception_msg(&ko_type_ValueError, KO_ERROR_TEXT("division by zero"));
    // Freed blocks could still hold their old contents, so the message is read only after another
    // exception has had the chance to overwrite them.
    EXPECT_EQ(message_of(KO_OBJ_FROM_PTR(em)), "list modified during sort");
}

TEST_F(Exception, PreBuiltExceptionsAreReadyAfterInit) {
    // The interrupt and reload exceptions live in the VM state and are prepared by init, so they
    // are available without an allocation at the moment they are needed.
    ko_obj_exception_t *kbd = KO_STATE_VM(ko_kbd_exception);
    ko_obj_exception_t *reload = KO_STATE_VM(ko_reload_exception);
    EXPECT_EQ(kbd, &KO_STATE_VM(kbd_exception_storage));
    EXPECT_EQ(kbd->base.type, &ko_type_KeyboardInterrupt);
    EXPECT_EQ(kbd->args, &ko_const_empty_tuple_obj);
    EXPECT_EQ(kbd->traceback, &ko_const_empty_traceback_obj);
    EXPECT_EQ(reload->base.type, &ko_type_ReloadException);
    EXPECT_EQ(reload->args, &ko_const_empty_tuple_obj);
    // These two pointers select the storage used when the heap fails. Other tests compare against
    // the storage directly, so this ties the two together.
    EXPECT_EQ(KO_STATE_VM(ko_emergency_exception_obj), &KO_STATE_VM(emergency_exception_storage));
    EXPECT_EQ(KO_STATE_VM(ko_emergency_traceback_obj), &KO_STATE_VM(emergency_traceback_storage));
}

// ---------------------------------------------------------------------------
// Tracebacks.

TEST_F(Exception, TracebackGrowsThreeWordsAtATime) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    size_t n;
    size_t *words;
    // An exception without entries reports a count of 0 and a null pointer, so callers must test
    // the count before they use words.
    ko_obj_exception_get_traceback(e, &n, &words);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(words, nullptr);
    for (size_t i = 1; i <= 5; ++i) {
        // The third entry passes 0 as the function name, which stands for an entry without one. It
        // still takes all three words.
        ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 10 * i, i == 3 ? (qstr)0 : (qstr)KO_QSTR__lt_module_gt_);
        EXPECT_EQ(native(e)->traceback->len, 3 * i);
        // Capacity equals length after each addition: no spare room is kept, so each new entry
        // needs a reallocation.
        EXPECT_EQ(native(e)->traceback->alloc, 3 * i);
    }
    // The pointer is fetched again because growing the array may have moved it.
    ko_obj_exception_get_traceback(e, &n, &words);
    ASSERT_EQ(n, 15u);
    EXPECT_EQ(words[0], (size_t)KO_QSTR__lt_stdin_gt_);
    EXPECT_EQ(words[1], 10u);
    EXPECT_EQ(words[2], (size_t)KO_QSTR__lt_module_gt_);
    // The line of entry i is at index 3 * (i - 1) + 1. Entry 3 gives word 7 with 10 * 3 = 30, and
    // entry 5 gives word 13 with 50.
    EXPECT_EQ(words[7], 30u);
    EXPECT_EQ(words[8], 0u);
    EXPECT_EQ(words[13], 50u);
    EXPECT_EQ(native(e)->traceback->base.type, &ko_type_traceback);
    EXPECT_EQ(load_attr(e, KO_QSTR___traceback__), KO_OBJ_FROM_PTR(native(e)->traceback));
}

TEST_F(Exception, TracebackWithoutMemoryDropsOnlyNewEntries) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 1, KO_QSTR__lt_module_gt_);
    gc_fail_after(1);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 2, KO_QSTR__lt_module_gt_);
    gc_fail_after(0);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 3, KO_QSTR__lt_module_gt_);
    size_t n;
    size_t *words;
    ko_obj_exception_get_traceback(e, &n, &words);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[4], 3u);

    // No room for the traceback record: the emergency record takes the entries.
    ko_obj_t f = ko_obj_new_exception(&ko_type_TypeError);
    // A new exception still points at the shared empty traceback, so the first request here is for
    // the traceback record and not for its words.
    gc_fail_after(1);
    ko_obj_exception_add_traceback(f, KO_QSTR__lt_stdin_gt_, 4, 0);
    gc_fail_after(0);
    EXPECT_EQ(native(f)->traceback, &KO_STATE_VM(emergency_traceback_storage));
    ko_obj_exception_get_traceback(f, &n, &words);
    // Only the record is static. With the injection used up by that one request, the entry itself
    // is stored and can be read back as usual.
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(words[1], 4u);
}

TEST_F(Exception, ClearTracebackResetsChainAndFlags) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_t other = ko_obj_new_exception(&ko_type_KeyError);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 1, 0);
    // Storing the cause also sets suppress_context, so the flag check after the clear tests a real
    // reset and not an initial value.
    ASSERT_TRUE(store_attr(e, KO_QSTR___cause__, other));
    ASSERT_TRUE(store_attr(e, KO_QSTR___context__, other));
    ko_obj_exception_clear_traceback(e);
    EXPECT_EQ(native(e)->traceback, &ko_const_empty_traceback_obj);
    EXPECT_EQ(native(e)->cause, nullptr);
    EXPECT_EQ(native(e)->context, nullptr);
    EXPECT_FALSE(native(e)->suppress_context);
    // The shared empty traceback is never shown as an object: the attribute reads as None, the
    // same as for an exception that was not raised.
    EXPECT_EQ(load_attr(e, KO_QSTR___traceback__), ko_const_none);
}

// ---------------------------------------------------------------------------
// Attributes.

TEST_F(Exception, ChainAttributesLoadAndStore) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_t cause = ko_obj_new_exception(&ko_type_KeyError);
    // Unset links are null pointers inside the record, and the attribute load turns them into
    // None.
    EXPECT_EQ(load_attr(e, KO_QSTR___cause__), ko_const_none);
    EXPECT_EQ(load_attr(e, KO_QSTR___context__), ko_const_none);
    EXPECT_EQ(load_attr(e, KO_QSTR___suppress_context__), ko_const_false);

    ASSERT_TRUE(store_attr(e, KO_QSTR___context__, cause));
    EXPECT_EQ(load_attr(e, KO_QSTR___context__), cause);
    // Storing a context leaves the suppress flag alone, as this link must stay visible when the
    // exception is printed.
    EXPECT_EQ(load_attr(e, KO_QSTR___suppress_context__), ko_const_false);
    // Storing a cause also suppresses the context.
    ASSERT_TRUE(store_attr(e, KO_QSTR___cause__, cause));
    EXPECT_EQ(load_attr(e, KO_QSTR___cause__), cause);
    EXPECT_EQ(load_attr(e, KO_QSTR___suppress_context__), ko_const_true);
    ASSERT_TRUE(store_attr(e, KO_QSTR___cause__, ko_const_none));
    // None is stored as a null pointer and not as a pointer to the None object, so code that
    // follows the chain needs only a null test.
    EXPECT_EQ(native(e)->cause, nullptr);
    EXPECT_EQ(load_attr(e, KO_QSTR___cause__), ko_const_none);

    // Names that are not attributes are not found, and are refused for stores.
    EXPECT_EQ(load_attr(e, KO_QSTR_value), KO_OBJ_NULL);
    // The attribute handler looks at the type: errno belongs to OSError and its subclasses, and
    // value to StopIteration, so a ValueError has neither.
    EXPECT_EQ(load_attr(e, KO_QSTR_errno), KO_OBJ_NULL);
    EXPECT_FALSE(store_attr(e, KO_QSTR_errno, ko_const_none));
    // args takes any iterable and keeps it as a tuple; a non-iterable raises TypeError.
    ko_obj_t items[2] = {KO_OBJ_NEW_SMALL_INT(1), KO_OBJ_NEW_SMALL_INT(2)};
    ASSERT_TRUE(store_attr(e, KO_QSTR_args, ko_obj_new_list(2, items)));
    EXPECT_TRUE(ko_obj_is_type(load_attr(e, KO_QSTR_args), &ko_type_tuple));
    EXPECT_EQ(native(e)->args->len, 2u);
    EXPECT_EQ(type_of_exc(caught([&] { store_attr(e, KO_QSTR_args, ko_const_none); })), &ko_type_TypeError);
    // The failed store must leave the old tuple in place. The conversion therefore has to succeed
    // before args is replaced.
    EXPECT_EQ(native(e)->args->len, 2u);
}

TEST_F(Exception, WrongTypesForChainAttributesRaiseTypeError) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    struct Case {
        qstr attr;
        const char *message;
    };
    const Case cases[] = {
        {KO_QSTR___cause__, "__cause__ must be of type BaseException or None, not tuple"},
        {KO_QSTR___context__, "__context__ must be of type BaseException or None, not tuple"},
        {KO_QSTR___traceback__, "__traceback__ must be of type traceback or None, not tuple"},
    };
    for (const Case &c : cases) {
        // A tuple is a valid object of the wrong type for all three attributes, and the error
        // names both the attribute and the type that was given. The store raises here instead of
        // returning false, which is kept for unknown names.
        ko_obj_t exc = caught([&] { store_attr(e, c.attr, ko_const_empty_tuple); });
        ASSERT_NE(exc, KO_OBJ_NULL) << c.message;
        EXPECT_EQ(native(exc)->base.type, &ko_type_TypeError);
        EXPECT_EQ(message_of(exc), c.message);
    }
}

TEST_F(Exception, TracebackStoreAcceptsNoneAndTracebacks) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 1, 0);
    // The local variable keeps the traceback reachable from the stack while the exception does not
    // refer to it.
    ko_obj_t tb = load_attr(e, KO_QSTR___traceback__);
    ASSERT_TRUE(store_attr(e, KO_QSTR___traceback__, ko_const_none));
    EXPECT_EQ(native(e)->traceback, &ko_const_empty_traceback_obj);
    EXPECT_EQ(load_attr(e, KO_QSTR___traceback__), ko_const_none);
    ASSERT_TRUE(store_attr(e, KO_QSTR___traceback__, tb));
    // The same object comes back, so entries added through the exception later would also be seen
    // by other holders of this traceback.
    EXPECT_EQ(load_attr(e, KO_QSTR___traceback__), tb);
}

TEST_F(Exception, StopIterationHasValue) {
    ko_obj_t args[1] = {small(42)};
    // The value is simply the first argument, and None when there is none, so a generator without
    // a return value needs no special case.
    EXPECT_EQ(load_attr(ko_obj_new_exception_args(&ko_type_StopIteration, 1, args), KO_QSTR_value), small(42));
    EXPECT_EQ(load_attr(ko_obj_new_exception(&ko_type_StopIteration), KO_QSTR_value), ko_const_none);
}

TEST_F(Exception, OSErrorAttributes) {
    ko_obj_t one[1] = {small(KO_ENOENT)};
    ko_obj_t e = ko_obj_new_exception_args(&ko_type_OSError, 1, one);
    EXPECT_EQ(load_attr(e, KO_QSTR_errno), small(2));
    // With only a number given, strerror is looked up in the errno table when it is read. The
    // exception itself stores just the one argument.
    EXPECT_EQ(text_of(load_attr(e, KO_QSTR_strerror)), "No such file/directory");
    EXPECT_EQ(load_attr(e, KO_QSTR_filename), ko_const_none);
    EXPECT_EQ(load_attr(e, KO_QSTR_filename2), ko_const_none);

    ko_obj_t unknown[1] = {small(3)};
    // Number 3 is not in the table, so there is no text to give, and the result is None and not an
    // error.
    EXPECT_EQ(load_attr(ko_obj_new_exception_args(&ko_type_OSError, 1, unknown), KO_QSTR_strerror), ko_const_none);
    EXPECT_EQ(load_attr(ko_obj_new_exception(&ko_type_OSError), KO_QSTR_errno), ko_const_none);
    EXPECT_EQ(load_attr(ko_obj_new_exception(&ko_type_OSError), KO_QSTR_strerror), ko_const_none);

    // Positions are errno, strerror, filename, one that none of the loads below return, and
    // filename2. Given explicitly, the second argument replaces the table text.
    ko_obj_t five[5] = {small(13), KO_OBJ_NEW_QSTR(KO_QSTR_read), KO_OBJ_NEW_QSTR(KO_QSTR_main), small(0),
                        KO_OBJ_NEW_QSTR(KO_QSTR_write)};
    // Subclasses of OSError have the same attributes.
    e = ko_obj_new_exception_args(&ko_type_TimeoutError, 5, five);
    EXPECT_EQ(load_attr(e, KO_QSTR_errno), small(13));
    EXPECT_EQ(load_attr(e, KO_QSTR_strerror), KO_OBJ_NEW_QSTR(KO_QSTR_read));
    EXPECT_EQ(load_attr(e, KO_QSTR_filename), KO_OBJ_NEW_QSTR(KO_QSTR_main));
    EXPECT_EQ(load_attr(e, KO_QSTR_filename2), KO_OBJ_NEW_QSTR(KO_QSTR_write));
}

// ---------------------------------------------------------------------------
// Printing.

TEST_F(Exception, PrintKinds) {
    ko_obj_t none = ko_obj_new_exception(&ko_type_ValueError);
    // The three kinds differ in what surrounds the arguments: the plain text has no type name,
    // repr adds the name and parentheses, and the uncaught form adds the name and a colon, which
    // stays even when no text follows.
    EXPECT_EQ(printed(none, PRINT_STR), "");
    EXPECT_EQ(printed(none, PRINT_REPR), "ValueError()");
    EXPECT_EQ(printed(none, PRINT_EXC), "ValueError: ");
    ko_obj_t two_args[2] = {small(1), small(2)};
    ko_obj_t two = ko_obj_new_exception_args(&ko_type_ValueError, 2, two_args);
    EXPECT_EQ(printed(two, PRINT_STR), "(1, 2)");
    EXPECT_EQ(printed(two, PRINT_REPR), "ValueError(1, 2)");
    EXPECT_EQ(printed(two, PRINT_EXC), "ValueError: (1, 2)");
    ko_obj_t key[1] = {KO_OBJ_NEW_QSTR(KO_QSTR_key)};
    ko_obj_t k = ko_obj_new_exception_args(&ko_type_KeyError, 1, key);
    // Repr prints the argument tuple, so a single argument keeps the trailing comma of a
    // one-element tuple. The plain form instead prints that argument alone and without quotes.
    EXPECT_EQ(printed(k, PRINT_REPR), "KeyError('key',)");
    EXPECT_EQ(printed(k, PRINT_STR), "key");
    EXPECT_EQ(printed(k, PRINT_EXC), "KeyError: key");
    // A user subclass prints its own name first, then the native part with the subclass bit.
    EXPECT_EQ(printed(k, (ko_print_kind_t)(PRINT_REPR | PRINT_EXC_SUBCLASS)), "('key',)");
}

TEST_F(Exception, OSErrorPrintsErrnoTexts) {
    struct Case {
        const ko_obj_type_t *type;
        int n_args;
        // Rows with fewer arguments leave the rest of the array zeroed, and n_args decides how
        // many are passed on.
        ko_obj_t args[3];
        const char *str;
    };
    const Case cases[] = {
        {&ko_type_OSError, 1, {small(2)}, "[Errno 2] No such file/directory"},
        {&ko_type_OSError, 1, {small(11)}, "[Errno 11] EAGAIN"},
        {&ko_type_OSError, 2, {small(2), KO_OBJ_NEW_QSTR(KO_QSTR_main)}, "[Errno 2] No such file/directory: main"},
        {&ko_type_OSError, 1, {small(9999)}, "9999"},
        {&ko_type_OSError, 1, {small(3)}, "3"},
        {&ko_type_OSError, 3, {small(2), small(0), small(0)}, "(2, 0, 0)"},
        {&ko_type_OSError, 1, {KO_OBJ_NEW_QSTR(KO_QSTR_main)}, "main"},
        // Only the exact type uses the errno text.
        {&ko_type_TimeoutError, 1, {small(2)}, "2"},
    };
    // The errno text is used for one or two arguments with a known number, the second one
    // following as a file name. Numbers 3 and 9999 are unknown and print as plain values, and
    // three arguments print as a tuple.
    for (const Case &c : cases) {
        ko_obj_t e = ko_obj_new_exception_args(c.type, c.n_args, c.args);
        EXPECT_EQ(printed(e, PRINT_STR), c.str);
    }
    ko_obj_t args[1] = {small(2)};
    EXPECT_EQ(printed(ko_obj_new_exception_args(&ko_type_OSError, 1, args), PRINT_EXC),
              "OSError: [Errno 2] No such file/directory");
    // Repr keeps the raw number, so only the two readable forms are affected by the errno table.
    EXPECT_EQ(printed(ko_obj_new_exception_args(&ko_type_OSError, 1, args), PRINT_REPR), "OSError(2,)");
}

TEST_F(Exception, TracebackObjectPrintsItsAddress) {
    ko_obj_t e = ko_obj_new_exception(&ko_type_ValueError);
    ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, 1, 0);
    ko_obj_t tb = load_attr(e, KO_QSTR___traceback__);
    string_print_t p;
    // Calls the print slot of the traceback type itself, since the helper printed works on
    // exceptions only.
    KO_OBJ_TYPE_GET_SLOT(&ko_type_traceback, print)(&p.print, tb, PRINT_REPR);
    char want[64];
    // The address is reduced to an unsigned int, so on hosts with wider pointers the expected text
    // holds only its low part.
    snprintf(want, sizeof(want), "<traceback object at 0x%x>", (unsigned)(uintptr_t)tb);
    EXPECT_EQ(p.text, want);
}

// ---------------------------------------------------------------------------
// Printing with tracebacks and chains.

ko_obj_t raised_at(const ko_obj_type_t *type, const char *msg, std::initializer_list<int> lines) {
    // The text goes in as the argument of a "%s" format because arbitrary test strings are not in
    // the message pool. A null message gives an exception without any arguments.
    ko_obj_t e = msg == nullptr ? ko_obj_new_exception(type)
                                : ko_obj_new_exception_msg_varg(type, KO_ERROR_TEXT("%s"), msg);
    // Innermost first, as the interpreter adds them while the exception propagates.
    for (int line : lines) {
        // The line number also selects the function name: 1 means <module>, a negative number
        // means no name, and others mean main. A negative line wraps to a huge value in the cast,
        // so such a test has to overwrite the word afterwards.
        ko_obj_exception_add_traceback(e, KO_QSTR__lt_stdin_gt_, (size_t)line,
                                       line < 0 ? (qstr)0 : (qstr)(line == 1 ? KO_QSTR__lt_module_gt_ : KO_QSTR_main));
    }
    return e;
}

TEST_F(Exception, UncaughtValueErrorPrintsThreeLines) {
    ko_obj_t e = raised_at(&ko_type_ValueError, "bad", {1});
    native(e)->traceback->data[1] = 3;
    EXPECT_EQ(printed_with_traceback(e),
              "Traceback (most recent call last):\n"
              "  File \"<stdin>\", line 3, in <module>\n"
              "ValueError: bad\n");
}

TEST_F(Exception, TracebackLimitsChooseEntries) {
    // Entries innermost first: line 30 in f, line 20 in f, line 1 in <module>.
    ko_obj_t e = raised_at(&ko_type_KeyError, "k", {30, 20, 1});
    const char *head = "Traceback (most recent call last):\n";
    const char *l1 = "  File \"<stdin>\", line 1, in <module>\n";
    const char *l20 = "  File \"<stdin>\", line 20, in main\n";
    const char *l30 = "  File \"<stdin>\", line 30, in main\n";
    const char *tail = "KeyError: k\n";
    EXPECT_EQ(printed_with_traceback(e, 0), std::string(head) + l1 + l20 + l30 + tail);
    EXPECT_EQ(printed_with_traceback(e, 2), std::string(head) + l1 + l20 + tail);
    EXPECT_EQ(printed_with_traceback(e, 9), std::string(head) + l1 + l20 + l30 + tail);
    EXPECT_EQ(printed_with_traceback(e, -2), std::string(head) + l30 + l20 + tail);
    EXPECT_EQ(printed_with_traceback(e, -9), std::string(head) + l30 + l20 + l1 + tail);
}

TEST_F(Exception, EntryWithoutFunctionNameEndsAfterTheLine) {
    ko_obj_t e = raised_at(&ko_type_RuntimeError, nullptr, {-7});
    // Replaces the wrapped value of -7 with a printable line number.
    native(e)->traceback->data[1] = 7;
    EXPECT_EQ(printed_with_traceback(e),
              "Traceback (most recent call last):\n"
              "  File \"<stdin>\", line 7\n"
              "RuntimeError: \n");
}

TEST_F(Exception, CauseAndContextArePrintedFirst) {
    ko_obj_t b = raised_at(&ko_type_KeyError, "b", {1});
    ko_obj_t a = raised_at(&ko_type_ValueError, "a", {1});
    ASSERT_TRUE(store_attr(a, KO_QSTR___cause__, b));
    const char *tb = "Traceback (most recent call last):\n  File \"<stdin>\", line 1, in <module>\n";
    // The cause comes out complete with its own traceback before the exception it led to, so the
    // exception that was finally raised stands last.
    EXPECT_EQ(printed_with_traceback(a),
              std::string(tb) + "KeyError: b\n" +
                  "\nThe above exception was the direct cause of the following exception:\n\n" + tb +
                  "ValueError: a\n");

    // raise ... from None: the cause is None and the context is suppressed.
    ko_obj_t c = raised_at(&ko_type_ValueError, "c", {1});
    ASSERT_TRUE(store_attr(c, KO_QSTR___context__, b));
    // Storing None leaves no cause to print but still sets the suppress flag. That flag is what
    // keeps the context b stored above out of the output.
    ASSERT_TRUE(store_attr(c, KO_QSTR___cause__, ko_const_none));
    EXPECT_EQ(printed_with_traceback(c), std::string(tb) + "ValueError: c\n");

    // Raised while handling another: the handled one comes first.
    ko_obj_t d = raised_at(&ko_type_TypeError, "d", {1});
    // No cause is stored here, so the suppress flag is still false and the context is printed with
    // its own separator text.
    ASSERT_TRUE(store_attr(d, KO_QSTR___context__, b));
    EXPECT_EQ(printed_with_traceback(d),
              std::string(tb) + "KeyError: b\n" +
                  "\nDuring handling of the above exception, another exception occurred:\n\n" + tb +
                  "TypeError: d\n");
}

TEST_F(Exception, ChainCyclesStop) {
    // Without traceback entries the heading line is left out too, so the output is only the final
    // line of each exception.
    ko_obj_t a = raised_at(&ko_type_ValueError, "a", {});
    ko_obj_t b = raised_at(&ko_type_KeyError, "b", {});
    ASSERT_TRUE(store_attr(a, KO_QSTR___context__, b));
    ASSERT_TRUE(store_attr(b, KO_QSTR___context__, a));
    const char *sep = "\nDuring handling of the above exception, another exception occurred:\n\n";
    // The walk goes from a to b and finds a already marked, so it stops there. Printing then runs
    // back from b to a, and each appears once.
    EXPECT_EQ(printed_with_traceback(a), std::string("KeyError: b\n") + sep + "ValueError: a\n");
    // The marks must be cleared when printing ends. A mark left behind would make a later print
    // take the exception for one already visited.
    EXPECT_FALSE(native(a)->marked);
    EXPECT_FALSE(native(b)->marked);
    // An exception that is its own context prints once.
    ASSERT_TRUE(store_attr(a, KO_QSTR___context__, a));
    EXPECT_EQ(printed_with_traceback(a), "ValueError: a\n");
}

TEST_F(Exception, LongChainsAreCutOff) {
    // Builds a chain of 100 exceptions in which each one has the previous as its context, so the
    // newest, 99, is the start of the walk and 0 its far end.
    ko_obj_t prev = raised_at(&ko_type_ValueError, "0", {});
    for (int i = 1; i < 100; ++i) {
        ko_obj_t e = raised_at(&ko_type_ValueError, std::to_string(i).c_str(), {});
        ASSERT_TRUE(store_attr(e, KO_QSTR___context__, prev));
        prev = e;
    }
    std::string out = printed_with_traceback(prev);
    // The expected ending has 15 characters including the newline. The newest exception must
    // always be printed, whatever is cut.
    EXPECT_EQ(out.substr(out.size() - 15), "ValueError: 99\n");
    // The space before the 0 keeps this from matching numbers such as 10 or 20. The cut removes
    // the oldest exceptions, at the far end of the chain.
    EXPECT_EQ(out.find("ValueError: 0\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Raise helpers.

TEST_F(Exception, RaiseHelpersBuildTheirExceptions) {
    // A null message means no arguments at all, not an empty string as the argument.
    ko_obj_t e = caught([] { ko_raise_msg(&ko_type_AssertionError, nullptr); });
    EXPECT_EQ(native(e)->base.type, &ko_type_AssertionError);
    EXPECT_EQ(native(e)->args->len, 0u);

    e = caught([] { ko_raise_ZeroDivisionError(); });
    EXPECT_EQ(native(e)->base.type, &ko_type_ZeroDivisionError);
    EXPECT_EQ(message_of(e), "division by zero");

    e = caught([] { ko_raise_recursion_depth(); });
    // There is no separate type for exceeded recursion: it is a plain RuntimeError and can only be
    // told apart by its message.
    EXPECT_EQ(native(e)->base.type, &ko_type_RuntimeError);
    EXPECT_EQ(message_of(e), "maximum recursion depth exceeded");

    // The lone percent sign at the end shows that a runtime string is copied and not treated as a
    // format.
    e = caught([] { ko_raise_msg_str(&ko_type_ImportError, "no module 50%"); });
    EXPECT_EQ(message_of(e), "no module 50%");
    e = caught([] { ko_raise_msg_str(&ko_type_ImportError, nullptr); });
    EXPECT_EQ(native(e)->args->len, 0u);

    e = caught([] { ko_raise_OSError(KO_EIO); });
    EXPECT_EQ(native(e)->base.type, &ko_type_OSError);
    ASSERT_EQ(native(e)->args->len, 1u);
    EXPECT_EQ(native(e)->args->items[0], small(5));

    e = caught([] { ko_raise_OSError_errno_str(KO_EIO, KO_OBJ_NEW_QSTR(KO_QSTR_read)); });
    // Number and object are kept as two separate arguments. The object is stored as given and not
    // converted to a new string.
    ASSERT_EQ(native(e)->args->len, 2u);
    EXPECT_EQ(native(e)->args->items[1], KO_OBJ_NEW_QSTR(KO_QSTR_read));

    // KO_OBJ_NULL stands for no value and gives empty args, so that value reads as None later.
    // Passing the None object would be a different request.
    e = caught([] { ko_raise_StopIteration(KO_OBJ_NULL); });
    EXPECT_EQ(native(e)->args->len, 0u);
    e = caught([] { ko_raise_StopIteration(small(9)); });
    EXPECT_EQ(load_attr(e, KO_QSTR_value), small(9));

    e = caught([] { ko_raise_type_arg(&ko_type_KeyError, small(4)); });
    EXPECT_EQ(native(e)->base.type, &ko_type_KeyError);
    EXPECT_EQ(native(e)->args->items[0], small(4));
}

TEST_F(Exception, TypedRaiseHelpers) {
    struct Case {
        // A plain function pointer, so only lambdas without captures fit in the table. Values
        // needed by a helper must be written inside its lambda.
        void (*raise)(void);
        const ko_obj_type_t *type;
        const char *message;
    };
    const Case cases[] = {
        {[] { ko_raise_ValueError(KO_ERROR_TEXT("negative shift count")); }, &ko_type_ValueError,
         "negative shift count"},
        {[] { ko_raise_TypeError(KO_ERROR_TEXT("bad compile mode")); }, &ko_type_TypeError, "bad compile mode"},
        {[] { ko_raise_AttributeError(KO_ERROR_TEXT("corrupt .kor file")); }, &ko_type_AttributeError,
         "corrupt .kor file"},
        {[] { ko_raise_RuntimeError(KO_ERROR_TEXT("truncated .kor file")); }, &ko_type_RuntimeError,
         "truncated .kor file"},
        {[] { ko_raise_IndexError(KO_ERROR_TEXT("list modified during sort")); }, &ko_type_IndexError,
         "list modified during sort"},
        {[] { ko_raise_NotImplementedError(KO_ERROR_TEXT("yield in a plain function")); },
         &ko_type_NotImplementedError, "yield in a plain function"},
        {[] { ko_raise_ConnectionError(KO_ERROR_TEXT("incompatible .kor file")); }, &ko_type_ConnectionError,
         "incompatible .kor file"},
        {[] { ko_raise_OSError_msg(KO_ERROR_TEXT("no active exception to reraise")); }, &ko_type_OSError,
         "no active exception to reraise"},
        {[] { ko_raise_ValueError_varg(KO_ERROR_TEXT("%q must be >= %d"), (qstr)KO_QSTR_key, 1); },
         &ko_type_ValueError, "key must be >= 1"},
        {[] { ko_raise_TypeError_varg(KO_ERROR_TEXT("%q must be <= %d"), (qstr)KO_QSTR_key, 2); }, &ko_type_TypeError,
         "key must be <= 2"},
        {[] { ko_raise_RuntimeError_varg(KO_ERROR_TEXT("%q must be %d"), (qstr)KO_QSTR_key, 3); },
         &ko_type_RuntimeError, "key must be 3"},
        {[] { ko_raise_IndexError_varg(KO_ERROR_TEXT("value must fit in %d byte(s)"), 4); }, &ko_type_IndexError,
         "value must fit in 4 byte(s)"},
        {[] { ko_raise_NotImplementedError_varg(KO_ERROR_TEXT("function expected at most %d arguments, got %d"), 5, 6); },
         &ko_type_NotImplementedError, "function expected at most 5 arguments, got 6"},
        {[] { ko_raise_OverflowError_varg(KO_ERROR_TEXT("value must fit in %d byte(s)"), 6); }, &ko_type_OverflowError,
         "value must fit in 6 byte(s)"},
        {[] { ko_raise_msg_varg(&ko_type_EOFError, KO_ERROR_TEXT("can't convert %s to int"), "eof"); },
         &ko_type_EOFError, "can't convert eof to int"},
        {[] { ko_raise_TypeError_int_conversion(ko_const_empty_tuple); }, &ko_type_TypeError,
         "can't convert tuple to int"},
    };
    // Each helper must raise: if it returned, caught would give KO_OBJ_NULL, and the assertion
    // stops before native reads from it.
    for (const Case &c : cases) {
        ko_obj_t e = caught(c.raise);
        ASSERT_NE(e, KO_OBJ_NULL) << c.message;
        EXPECT_EQ(native(e)->base.type, c.type) << c.message;
        EXPECT_EQ(message_of(e), c.message);
    }
}

// ---------------------------------------------------------------------------
// The errno table.

TEST(ErrnoTable, TextsAndNames) {
    // The buffer belongs to the caller and its size is passed along. It is large enough for the
    // texts looked up with sizeof, while the short size of 8 below forces the fallback.
    char buf[50];
    EXPECT_STREQ(ko_common_errno_to_str(small(2), buf, sizeof(buf)), "No such file/directory");
    EXPECT_STREQ(ko_common_errno_to_str(small(30), buf, sizeof(buf)), "Read-only filesystem");
    // A number may have a name without a longer text, as 11 and 119 do, and then the name is
    // returned.
    EXPECT_STREQ(ko_common_errno_to_str(small(11), buf, sizeof(buf)), "EAGAIN");
    EXPECT_STREQ(ko_common_errno_to_str(small(119), buf, sizeof(buf)), "EINPROGRESS");
    EXPECT_EQ(ko_common_errno_to_str(small(3), buf, sizeof(buf)), nullptr);
    // An object that is not an integer is answered with null like an unknown number, so callers
    // can pass any exception argument without testing its type first.
    EXPECT_EQ(ko_common_errno_to_str(ko_const_none, buf, sizeof(buf)), nullptr);
    // A text that does not fit falls back to the name.
    EXPECT_STREQ(ko_common_errno_to_str(small(2), buf, 8), "ENOENT");
    // This lookup gives the symbolic name even for number 2, which also has a text, and uses the
    // null qstr for anything it does not know.
    EXPECT_EQ(ko_errno_to_str(small(2)), (qstr)KO_QSTR_ENOENT);
    EXPECT_EQ(ko_errno_to_str(small(3)), (qstr)KO_QSTRnull);
    EXPECT_EQ(ko_errno_to_str(KO_OBJ_NEW_QSTR(KO_QSTR_ENOENT)), (qstr)KO_QSTRnull);
    EXPECT_EQ(ko_errno_names[0].number, 1);
    // Fixes the position as well as the content: inserting or removing an entry before index 23
    // breaks this check.
    EXPECT_EQ(ko_errno_names[23].number, 119);
}

}  // namespace
