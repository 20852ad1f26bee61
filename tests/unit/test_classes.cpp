// Classes and instances at the native level: the record of a user class (flags, slot
// positions, native base), the native part of instances (casts and the placeholder), subclass
// tests, the search along the bases with the native shortcut, recursion bounds on deep
// hierarchies, and finalisers of classes with __del__.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exception_text.h"
#include "runtime_fixture.h"
#include "ports/host/host_stdio.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

// Fixture whose tests first run Python source in the __main__ dict, then fetch the resulting
// objects by name with global() or cls() and inspect their C records directly.
class Classes : public RuntimeFixture {
protected:
    // The 1000 chained classes of DeepHierarchiesAreBounded are alive together, since each keeps
    // the previous one among its bases, so the heap must hold them all at once.
    size_t heap_bytes() const override { return 1024 * 1024; }
    size_t pystack_bytes() const override { return 8192; }
    void SetUp() override {
        RuntimeFixture::SetUp();
        // The __main__ dict lives in the interpreter state, a root of every collection: a
        // dict only this fixture (itself not on the scanned stack) held would be collected.
        globals = KO_OBJ_FROM_PTR(&KO_STATE_VM(dict_main));
    }
    // The heap goes first: finalisers still due run then, and may use run-time qstrs.
    void TearDown() override {
        globals = KO_OBJ_NULL;
        RuntimeFixture::TearDown();
        qstr_reset();
    }

    // Runs `src` as a module; its globals stay in `globals` (a root of collect()).
    std::string run(const char *src) {
        // Gives "" when nothing was raised, otherwise the exception's type and message as one
        // string. The same dict serves as globals and locals, so top-level names land where
        // global() looks, and a later run() sees the names of earlier ones.
        return raised([&] {
            ko_lexer_t *lex = ko_lexer_new_from_str_len(qstr_from_str("test.py"), src, strlen(src), 0);
            ko_obj_dict_t *g = (ko_obj_dict_t *)KO_OBJ_TO_PTR(globals);
            ko_parse_compile_execute(lex, KO_PARSE_FILE_INPUT, g, g);
        });
    }

    ko_obj_t global(const char *name) {
        return ko_obj_dict_get(globals, KO_OBJ_NEW_QSTR(qstr_from_str(name)));
    }

    // The cast is unchecked, so the name must be bound to a class by an earlier run().
    const ko_obj_type_t *cls(const char *name) {
        return (const ko_obj_type_t *)KO_OBJ_TO_PTR(global(name));
    }

    // A collection whose roots are the interpreter state and `globals`; the C stack is not
    // scanned, so objects only the test's frames saw are unreachable.
    void collect() {
        // The order is fixed: `globals` has to be added as a root between start and end, before
        // unmarked objects are released. An object held in a C++ local across this call survives
        // only if it can also be reached from `globals` or the interpreter state.
        gc_collect_start();
        gc_collect_root(&globals, 1);
        gc_collect_end();
    }

    // Refers to the dict embedded in the interpreter state, not to a heap object of its own;
    // usable from SetUp until TearDown clears it.
    ko_obj_t globals;
};

}  // namespace

// ---------------------------------------------------------------------------
// The class record.

TEST_F(Classes, RecordOfAPlainClassAndItsFlags) {
    // Each class isolates one cause: B gives A a subclass, P holds a property, S defines
    // __setattr__, and Q has nothing of its own but inherits from P.
    ASSERT_EQ(run("class A:\n    pass\n"
                  "class P:\n    x = property(lambda self: 1)\n"
                  "class S:\n    def __setattr__(self, n, v):\n        pass\n"
                  "class B(A):\n    pass\n"
                  "class Q(P):\n    pass\n"),
              "");
    const ko_obj_type_t *a = cls("A");
    EXPECT_EQ(a->base.type, &ko_type_type);
    // Compared for equality, not masked, so an unexpected extra flag fails too.
    // KO_TYPE_FLAG_HAS_SUBCLASS is there because B was derived from A before the check.
    EXPECT_EQ(a->flags, KO_TYPE_FLAG_INSTANCE_TYPE | KO_TYPE_FLAG_EQ_NOT_REFLEXIVE | KO_TYPE_FLAG_EQ_ANY_TYPE |
                            KO_TYPE_FLAG_EQ_HAS_NE | KO_TYPE_FLAG_HAS_SUBCLASS);
    EXPECT_STREQ(qstr_str(a->name), "A");
    // One-based positions in the class's slot table, with 0 for a slot the class does not have. A
    // fills ten positions, and the two zeros are its empty slots.
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 10};
    // Walks twelve neighbouring byte fields through one pointer, so the expected list depends on
    // the order in which the type record declares its slot_index fields.
    const uint8_t *index = &a->slot_index_make_new;
    for (size_t i = 0; i < KO_ARRAY_SIZE(expected); ++i) {
        EXPECT_EQ(index[i], expected[i]) << "slot " << i;
    }
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(a, make_new), ko_obj_instance_make_new);
    EXPECT_EQ(((const ko_obj_class_t *)a)->native_base, nullptr);

    const ko_obj_type_t *b = cls("B");
    // The parent takes position 11, right after the ten that A also fills. With a single base the
    // slot holds the base type itself; the next test shows a tuple for two bases.
    EXPECT_EQ(b->slot_index_parent, 11);
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(b, parent), (const void *)a);
    // Deriving marks the base, not the new class, and nothing derives from B.
    EXPECT_EQ(b->flags & KO_TYPE_FLAG_HAS_SUBCLASS, 0);

    EXPECT_NE(cls("P")->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS, 0);
    EXPECT_NE(cls("S")->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS, 0);
    EXPECT_NE(cls("Q")->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS, 0) << "inherited";
    EXPECT_EQ(a->flags & KO_TYPE_FLAG_SPECIAL_ACCESSORS, 0);
}

TEST_F(Classes, BasesTupleNativeBaseAndProtocol) {
    ASSERT_EQ(run("import io\n"
                  "class A:\n    pass\n"
                  "class L(list):\n    pass\n"
                  "class M(A, L):\n    pass\n"
                  "class S(io.StringIO):\n    pass\n"),
              "");
    const ko_obj_type_t *m = cls("M");
    // With several bases the slot holds a tuple instead of a type, so code that reads it must
    // check which of the two it got.
    const void *parent = KO_OBJ_TYPE_GET_SLOT(m, parent);
    ASSERT_TRUE(ko_obj_is_type(parent, &ko_type_tuple));
    EXPECT_EQ(((const ko_obj_tuple_t *)parent)->len, 2u);
    // Found through the second base: L is a Python class whose own native base is list, and M
    // records list rather than L.
    EXPECT_EQ(((const ko_obj_class_t *)m)->native_base, &ko_type_list);
    EXPECT_EQ(((const ko_obj_class_t *)cls("L"))->native_base, &ko_type_list);
    EXPECT_EQ(m->slot_index_protocol, 0);

    const ko_obj_type_t *s = cls("S");
    // S gets a twelfth position that M lacks, and it holds the same protocol pointer as the native
    // StringIO type.
    EXPECT_EQ(s->slot_index_protocol, 12);
    EXPECT_EQ(KO_OBJ_TYPE_GET_SLOT(s, protocol), KO_OBJ_TYPE_GET_SLOT(&ko_type_stringio, protocol));
}

// ---------------------------------------------------------------------------
// Native parts.

TEST_F(Classes, CastToNativeBase) {
    ASSERT_EQ(run("class L(list):\n    pass\n"
                  "class LL(L):\n    pass\n"
                  "class A:\n    pass\n"
                  "class E(ValueError):\n    pass\n"
                  "l = L([1])\nll = LL()\na = A()\ne = E('x')\nplain = [2]\n"),
              "");
    ko_obj_t l = global("l");
    ko_obj_t sub = ((ko_obj_instance_t *)KO_OBJ_TO_PTR(l))->subobj[0];
    EXPECT_TRUE(ko_obj_is_type(sub, &ko_type_list));
    ko_obj_t e_sub = ((ko_obj_instance_t *)KO_OBJ_TO_PTR(global("e")))->subobj[0];
    // Three outcomes: a native object of the wanted type gives itself, an instance whose native
    // part fits gives that part, and anything else gives KO_OBJ_NULL. The native part of `e`
    // matches ValueError and its base BaseException but not KeyError. True cast to int gives
    // KO_OBJ_NULL although bool is a subclass of int.
    struct Case {
        ko_obj_t obj;
        const ko_obj_type_t *type;
        ko_obj_t want;
    } cases[] = {
        {global("plain"), &ko_type_list, global("plain")},
        {l, &ko_type_list, sub},
        {global("ll"), &ko_type_list, ((ko_obj_instance_t *)KO_OBJ_TO_PTR(global("ll")))->subobj[0]},
        {l, &ko_type_tuple, KO_OBJ_NULL},
        {global("a"), &ko_type_list, KO_OBJ_NULL},
        {global("a"), &ko_type_object, KO_OBJ_NULL},
        {global("e"), &ko_type_BaseException, e_sub},
        {global("e"), &ko_type_ValueError, e_sub},
        {global("e"), &ko_type_KeyError, KO_OBJ_NULL},
        {ko_const_true, &ko_type_int, KO_OBJ_NULL},
        {KO_OBJ_NEW_SMALL_INT(3), &ko_type_list, KO_OBJ_NULL},
        {KO_OBJ_NEW_QSTR(KO_QSTR_len), &ko_type_str, KO_OBJ_NEW_QSTR(KO_QSTR_len)},
    };
    for (size_t i = 0; i < KO_ARRAY_SIZE(cases); ++i) {
        // Handles are compared, so an equal copy of the native part would fail.
        EXPECT_EQ(ko_obj_cast_to_native_base(cases[i].obj, cases[i].type), cases[i].want) << "case " << i;
    }
    EXPECT_EQ(ko_obj_subclass_native(l, &ko_type_list), sub);
    // Unlike the cast above, this call gives KO_OBJ_NULL for a plain list, which has no instance
    // around it.
    EXPECT_EQ(ko_obj_subclass_native(global("plain"), &ko_type_list), KO_OBJ_NULL);
}

TEST_F(Classes, PlaceholderUntilTheNativePartIsBuilt) {
    ASSERT_EQ(run("class L(list):\n    pass\n"), "");
    const ko_obj_type_t *native_base = nullptr;
    // Creates the instance without running any __init__, which leaves it in the state a Python
    // __init__ sees before it calls super().__init__().
    ko_obj_instance_t *o = ko_obj_new_instance(cls("L"), &native_base);
    EXPECT_EQ(native_base, &ko_type_list);
    EXPECT_EQ(o->subobj[0], KO_NATIVE_BASE_MARKER);
    EXPECT_EQ(o->members.used, 0u);
    // The marker is turned into KO_OBJ_NULL here, so callers of this function do not mistake the
    // placeholder for a real object.
    EXPECT_EQ(ko_obj_instance_native_part(KO_OBJ_FROM_PTR(o)), KO_OBJ_NULL);
    EXPECT_EQ(raised([&] { ko_obj_assert_native_inited(o->subobj[0]); }),
              "NotImplementedError: Call super().__init__() before accessing native object.");
    EXPECT_EQ(raised([&] { ko_obj_len(KO_OBJ_FROM_PTR(o)); }),
              "NotImplementedError: Call super().__init__() before accessing native object.");
    // Just the marker is refused; an ordinary object such as None passes.
    EXPECT_EQ(raised([&] { ko_obj_assert_native_inited(ko_const_none); }), "");
}

// ---------------------------------------------------------------------------
// Subclass tests and the search along the bases.

TEST_F(Classes, SubclassTests) {
    // A is reachable from D only through the second base, so a search that followed first bases
    // alone would miss it.
    ASSERT_EQ(run("class A:\n    pass\n"
                  "class B(A):\n    pass\n"
                  "class C:\n    pass\n"
                  "class D(C, B):\n    pass\n"),
              "");
    ko_obj_t a = global("A"), b = global("B"), c = global("C"), d = global("D");
    ko_obj_t object = KO_OBJ_FROM_PTR((void *)&ko_type_object);
    EXPECT_TRUE(ko_obj_is_subclass_fast(d, a));
    EXPECT_TRUE(ko_obj_is_subclass_fast(d, c));
    EXPECT_TRUE(ko_obj_is_subclass_fast(b, b));
    EXPECT_FALSE(ko_obj_is_subclass_fast(a, b));
    EXPECT_FALSE(ko_obj_is_subclass_fast(KO_OBJ_NEW_SMALL_INT(1), a));
    EXPECT_TRUE(ko_obj_is_subclass_fast(KO_OBJ_FROM_PTR((void *)&ko_type_bool), KO_OBJ_FROM_PTR((void *)&ko_type_int)));

    ko_obj_t tuple_ca[] = {c, a};
    ko_obj_t tuple_c[] = {c};
    // One matching item is enough: B is not a C but is an A, so (C, A) gives true while (C,) and
    // the empty tuple give false. The results are Python bool objects, not C bools.
    EXPECT_EQ(ko_obj_is_subclass(b, ko_obj_new_tuple(2, tuple_ca)), ko_const_true);
    EXPECT_EQ(ko_obj_is_subclass(b, ko_obj_new_tuple(1, tuple_c)), ko_const_false);
    EXPECT_EQ(ko_obj_is_subclass(b, ko_const_empty_tuple), ko_const_false);
    // Every class derives from object, alone or in a tuple.
    EXPECT_EQ(ko_obj_is_subclass(a, object), ko_const_true);
    EXPECT_EQ(ko_obj_is_subclass(KO_OBJ_FROM_PTR((void *)&ko_type_int), object), ko_const_true);
    EXPECT_EQ(ko_obj_is_subclass(a, ko_obj_new_tuple(1, &object)), ko_const_true);
    EXPECT_EQ(raised([&] { ko_obj_is_subclass(a, KO_OBJ_NEW_SMALL_INT(1)); }),
              "TypeError: issubclass() arg 2 must be a class or a tuple of classes");
}

TEST_F(Classes, LookupShortcutAndBinding) {
    ASSERT_EQ(run("class L(list):\n    def own(self):\n        pass\n"
                  "class G(L):\n    def __getitem__(self, i):\n        return i\n"
                  "l = L()\n"),
              "");
    ko_obj_t l = global("l");
    ko_obj_t dest[2] = {KO_OBJ_NULL, KO_OBJ_NULL};
    // dest receives the member found and the object to bind it to. Both entries are cleared before
    // each lookup because KO_OBJ_NULL in dest[0] is how a miss is read. A nonzero slot offset
    // turns on the native shortcut, whose answer is KO_OBJ_SENTINEL instead of a method.
    ko_class_lookup_t lookup = {l, KO_QSTR___getitem__, KO_CLASS_SLOT_OFFSET(subscr), dest, false};
    ko_obj_class_lookup(&lookup, cls("L"));
    EXPECT_EQ(dest[0], KO_OBJ_SENTINEL) << "list answers subscripts itself";

    // A Python method before the native base wins over the shortcut.
    dest[0] = dest[1] = KO_OBJ_NULL;
    lookup = {l, KO_QSTR___getitem__, KO_CLASS_SLOT_OFFSET(subscr), dest, false};
    ko_obj_class_lookup(&lookup, cls("G"));
    EXPECT_TRUE(ko_obj_is_type(dest[0], &ko_type_fun_bc));
    EXPECT_EQ(dest[1], l);

    // Without the shortcut, a native method is bound to the instance.
    dest[0] = dest[1] = KO_OBJ_NULL;
    lookup = {l, KO_QSTR_append, 0, dest, false};
    ko_obj_class_lookup(&lookup, cls("L"));
    EXPECT_NE(dest[0], KO_OBJ_NULL);
    EXPECT_EQ(dest[1], l);

    // Looked up on the class, a method is not bound; a native one is checked for the class.
    dest[0] = dest[1] = KO_OBJ_NULL;
    lookup = {global("L"), KO_QSTR_append, 0, dest, true};
    ko_obj_class_lookup(&lookup, cls("L"));
    EXPECT_TRUE(ko_obj_is_type(dest[0], &ko_type_checked_fun));
    EXPECT_EQ(dest[1], KO_OBJ_NULL);

    // object's methods are never found through the bases, and the empty name never matches.
    for (qstr q : {(qstr)KO_QSTR___init__, (qstr)KO_QSTR___setattr__, (qstr)KO_QSTRnull}) {
        dest[0] = dest[1] = KO_OBJ_NULL;
        lookup = {l, q, 0, dest, false};
        ko_obj_class_lookup(&lookup, cls("L"));
        EXPECT_EQ(dest[0], KO_OBJ_NULL) << qstr_str(q);
    }
}

// A hierarchy deeper than the machine stack allows to search ends in RuntimeError, not a
// crash.
TEST_F(Classes, DeepHierarchiesAreBounded) {
    // Small enough that searching the chain built below exhausts it; the limit is raised again
    // before the last check.
    ko_stack_set_limit(32 * 1024);
    // Each round puts the previous C first among the bases, giving a chain 1000 levels deep.
    ASSERT_EQ(run("class X:\n    pass\n"
                  "C = X\n"
                  "for i in range(1000):\n"
                  "    C = type('C', (C, X), {})\n"),
              "");
    EXPECT_EQ(run("C().missing\n"), "RuntimeError: maximum recursion depth exceeded");
    // Other is bound before issubclass raises, so it is still there for the final assertion.
    EXPECT_EQ(run("class Other:\n    pass\nissubclass(C, Other)\n"), "RuntimeError: maximum recursion depth exceeded");
    ko_stack_set_limit(256 * 1024);
    // The same hierarchy is searched to the end under the larger limit, which shows that the
    // aborted searches left the classes usable.
    EXPECT_EQ(run("assert isinstance(C(), X) and not issubclass(C, Other)\n"), "");
}

// ---------------------------------------------------------------------------
// Finalisers.

// Finalisers run with the heap locked, so these __del__ methods record into room made
// beforehand.
TEST_F(Classes, FinalisersRunForClassesWithDel) {
    // The objects are made inside make() so that no live frame refers to them afterwards. note()
    // stores into existing list items because an append could need memory while the heap is
    // locked. The D in `keep` stays reachable from the globals, so 'kept' must not appear in the
    // log.
    ASSERT_EQ(run("log = [None] * 8\n"
                  "at = [0]\n"
                  "def note(v):\n    log[at[0]] = v\n    at[0] += 1\n"
                  "class D:\n    def __del__(self):\n        note(self.n)\n"
                  "class Sub(D):\n    pass\n"
                  "class Plain:\n    pass\n"
                  "class L(list):\n    def __del__(self):\n        note(len(self))\n"
                  "def make():\n"
                  "    for i in range(3):\n"
                  "        d = D()\n        d.n = i\n"
                  "    s = Sub()\n    s.n = 'sub'\n"
                  "    Plain()\n"
                  "    L([1, 2])\n"
                  "    keep.append(D())\n    keep[0].n = 'kept'\n"
                  "keep = []\n"
                  "make()\n"),
              "");
    EXPECT_TRUE(((const ko_obj_class_t *)cls("D"))->has_finaliser);
    EXPECT_TRUE(((const ko_obj_class_t *)cls("Sub"))->has_finaliser);
    EXPECT_FALSE(((const ko_obj_class_t *)cls("Plain"))->has_finaliser);
    EXPECT_TRUE(((const ko_obj_class_t *)cls("L"))->has_finaliser);
    collect();
    // The log is read after this second pass, so a finaliser run twice for one object would show
    // up as an extra entry.
    collect();
    // Sorting by str removes any dependence on finalisation order and lets ints and a string be
    // compared. The expected 2 appears twice: once from the last D of the loop, once as the length
    // of L([1, 2]).
    ASSERT_EQ(run("done = sorted(log[:at[0]], key=str)\n"), "");
    std::string text;
    ko_print_t print = {&text, append_to_string};
    ko_obj_print_helper(&print, global("done"), PRINT_REPR);
    EXPECT_EQ(text, "[0, 1, 2, 2, 'sub']");
}

TEST_F(Classes, DelAddedLaterAppliesToNewInstances) {
    // Three instances are made but two are counted: the first make() runs before D has a __del__,
    // and its instance does not gain a finaliser afterwards.
    ASSERT_EQ(run("log = [0]\n"
                  "class D:\n    pass\n"
                  "def make():\n    D()\n"
                  "make()\n"
                  "def count(self):\n    log[0] += 1\n"
                  "D.__del__ = count\n"
                  "make()\n"
                  "make()\n"),
              "");
    collect();
    collect();
    EXPECT_EQ(run("assert log[0] == 2, log\n"), "");
}

TEST_F(Classes, DelThatRaisesIsPrintedAndCollectionCompletes) {
    // The count goes up before the raise, so a total of 2 proves that the first exception did not
    // keep the second finaliser from running.
    ASSERT_EQ(run("log = [0]\n"
                  "class D:\n    def __del__(self):\n        log[0] += 1\n        raise ValueError('in del')\n"
                  "def make():\n    D()\n    D()\n"
                  "make()\n"),
              "");
    // Flushed before the capture so that earlier buffered output stays out of it, and again after
    // collect() so that the printed exception is in it.
    host_stdout_flush();
    testing::internal::CaptureStdout();
    collect();
    host_stdout_flush();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ValueError"), std::string::npos) << out;
    EXPECT_FALSE(gc_is_locked());
    // Building a new list also checks that allocation works again after the failed finalisers.
    EXPECT_EQ(run("assert log[0] == 2, log\nx = [1] * 10\n"), "");
}
