// str and bytes objects on a live heap: the interning rule, taking vstr buffers over,
// shared data, the method-table windows, and string paths of the formatters and methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exception_text.h"
#include "runtime_fixture.h"
#include "py/gc.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstr_internal.h"
#include "py/objstringio.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// The bytes are copied with their stored length, so text with NUL bytes inside, such as "a\0b",
// comes back whole. It takes bytes as well as str, and interned values as well as heap strings.
std::string text_of(ko_obj_t str) {
    GET_STR_DATA_LEN(str, data, len);
    return std::string((const char *)data, len);
}

// The result can be an interned value instead of a heap object when the text is already known.
// Tests that read the fields of ko_obj_str_t therefore choose text that is not interned.
ko_obj_t str_of(const std::string &s) {
    return ko_obj_new_str(s.data(), s.size());
}

class StrObjects : public ExceptionsFixture {};

// ---------------------------------------------------------------------------
// Construction and the interning rule.

TEST_F(StrObjects, InternedTextComesBackInterned) {
    // "append" is a predefined qstr, so creation finds it and returns the immediate value. No
    // string object exists behind it, and KO_OBJ_TO_PTR must not be used on the result.
    ko_obj_t s = ko_obj_new_str("append", 6);
    ASSERT_TRUE(KO_OBJ_IS_QSTR(s));
    EXPECT_EQ(KO_OBJ_QSTR_VALUE(s), (qstr)KO_QSTR_append);
    // The empty string has its own qstr, so an empty str can be recognised by comparing the object
    // word alone.
    EXPECT_EQ(ko_obj_new_str("", 0), KO_OBJ_NEW_QSTR(KO_QSTR_));
}

TEST_F(StrObjects, NewTextIsAHeapStringWithItsHash) {
    // The text must be unknown to the qstr pool at this point. Otherwise the result would be an
    // immediate value and the pointer cast below would not reach a string object.
    const char *text = "not interned anywhere 123";
    ko_obj_t s = ko_obj_new_str(text, strlen(text));
    ASSERT_TRUE(ko_obj_is_type(s, &ko_type_str));
    const ko_obj_str_t *o = (const ko_obj_str_t *)KO_OBJ_TO_PTR(s);
    // The hash is stored when the string is made and comes from the same function that the pool
    // uses, which is what lets heap strings and interned values with the same text hash alike.
    EXPECT_EQ(o->hash, qstr_compute_hash((const uint8_t *)text, strlen(text)));
    // The terminating NUL sits just after the text and is not counted in len.
    EXPECT_EQ(o->data[o->len], 0);
    EXPECT_EQ(text_of(s), text);
    // Once the text is interned, new strings of it are the interned value.
    qstr q = qstr_from_str(text);
    // Interning is looked up when a string is created. The new call finds the text, while the
    // object in s, made earlier, stays a heap string.
    EXPECT_EQ(ko_obj_new_str(text, strlen(text)), KO_OBJ_NEW_QSTR(q));
    // The earlier heap string still equals and hashes like it.
    EXPECT_TRUE(ko_obj_str_equal(s, KO_OBJ_NEW_QSTR(q)));
    EXPECT_EQ(ko_obj_str_get_hash(s), qstr_hash(q));
    // Asking the heap string for its qstr finds the existing entry and does not add a second one
    // for the same text.
    EXPECT_EQ(ko_obj_str_get_qstr(s), q);
}

TEST_F(StrObjects, AppendingSharesAGrowableBufferWithoutChangingEarlierTexts) {
    // Texts too long to intern, built by +: the second append to the same left operand
    // cannot write where the first did and gets a buffer of its own; the first result's
    // NUL was overwritten by the longer text, and ko_obj_str_get_str terminates a copy.
    ko_obj_t base = str_of(std::string(300, 'a'));
    // base has 300 bytes and longer has 302. The text "d" goes in at index 302 of the same buffer,
    // where the NUL of longer was. When "xy" is appended to longer next, that place is taken, so
    // other needs its own buffer.
    ko_obj_t longer = ko_binary_op(KO_BINARY_OP_ADD, base, str_of("bc"));
    ko_obj_t longest = ko_binary_op(KO_BINARY_OP_ADD, longer, str_of("d"));
    ko_obj_t other = ko_binary_op(KO_BINARY_OP_ADD, longer, str_of("xy"));
    // These casts need heap objects, which the length of the texts ensures. An interned result has
    // no ko_obj_str_t behind it.
    const ko_obj_str_t *l = (const ko_obj_str_t *)KO_OBJ_TO_PTR(longer);
    const ko_obj_str_t *l2 = (const ko_obj_str_t *)KO_OBJ_TO_PTR(longest);
    const ko_obj_str_t *o = (const ko_obj_str_t *)KO_OBJ_TO_PTR(other);
    EXPECT_EQ(l->data, l2->data);  // appended in place
    EXPECT_NE(l->data, o->data);   // the room after `longer` was taken
    // Sharing is invisible through the length: longer still has len 302, so it reads as before
    // although its buffer now goes on with "d".
    EXPECT_EQ(text_of(longer), std::string(300, 'a') + "bc");
    EXPECT_EQ(text_of(longest), std::string(300, 'a') + "bcd");
    EXPECT_EQ(text_of(other), std::string(300, 'a') + "bcxy");
    // Index 302 holds the last byte of longest and no longer a NUL. Code that took l->data as a C
    // string would read one character too many.
    EXPECT_EQ(l->data[l->len], 'd');
    const char *c = ko_obj_str_get_str(longer);
    EXPECT_EQ(std::string(c), std::string(300, 'a') + "bc");
    // The hash of longer covers its own 302 bytes only, so it is unaffected by what was written
    // behind them.
    EXPECT_EQ(ko_obj_str_get_hash(longer), qstr_compute_hash(l->data, l->len));
    EXPECT_EQ(ko_obj_len(longest), KO_OBJ_NEW_SMALL_INT(303));
}

TEST_F(StrObjects, InvalidUtf8RaisesUnicodeError) {
    // The four cases are a byte that can never occur in UTF-8, a two-byte lead at the end of the
    // text, a continuation byte without a lead, and a three-byte character cut after two bytes.
    for (const char *bad : {"\xff", "a\xc3", "\x80", "\xe4\xb8"}) {
        ko_obj_t exc = caught([&] { ko_obj_new_str(bad, strlen(bad)); });
        EXPECT_EQ(type_of_exc(exc), &ko_type_UnicodeError) << bad;
    }
    vstr_t vstr;
    vstr_init(&vstr, 4);
    // The length is given as 3 and the bad byte comes last, so the check has to run to the end of
    // the text. Building from a vstr must refuse the same input as building from a pointer.
    vstr_add_strn(&vstr, "ok\xff", 3);
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_new_str_from_vstr(&vstr); })), &ko_type_UnicodeError);
}

TEST_F(StrObjects, FromVstrTakesTheBufferOver) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    vstr_add_str(&vstr, "a text long enough to be new");
    // The buffer address has to be saved now, because the conversion clears vstr.buf.
    char *buf = vstr.buf;
    ko_obj_t s = ko_obj_new_str_from_vstr(&vstr);
    ASSERT_TRUE(ko_obj_is_type(s, &ko_type_str));
    EXPECT_EQ((const char *)((const ko_obj_str_t *)KO_OBJ_TO_PTR(s))->data, buf);  // no copy
    // The string owns the buffer from here on. Clearing the vstr keeps it from writing to or
    // freeing memory it no longer owns, and it must be initialised again before it is reused, as
    // is done below.
    EXPECT_EQ(vstr.buf, nullptr);
    EXPECT_EQ(vstr.len, 0u);
    EXPECT_EQ(text_of(s), "a text long enough to be new");

    // An interned text frees the buffer and gives the interned value.
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, "extend");
    EXPECT_EQ(ko_obj_new_str_from_vstr(&vstr), KO_OBJ_NEW_QSTR(KO_QSTR_extend));
    EXPECT_EQ(vstr.buf, nullptr);

    // bytes never intern; an empty result is the constant.
    vstr_init(&vstr, 16);
    // This is the same text that gave an interned str just above, so the bytes object returned
    // here comes from the type asked for and not from the text.
    vstr_add_str(&vstr, "extend");
    ko_obj_t b = ko_obj_new_bytes_from_vstr(&vstr);
    EXPECT_TRUE(ko_obj_is_type(b, &ko_type_bytes));
    vstr_init(&vstr, 16);
    EXPECT_EQ(ko_obj_new_bytes_from_vstr(&vstr), ko_const_empty_bytes);
}

TEST_F(StrObjects, FixedVstrIsCopied) {
    char stack_buf[32];
    vstr_t vstr;
    // A fixed buffer belongs to this stack frame. The string has to copy it, since a string that
    // kept the pointer would refer to dead memory once the function returned. The 26 characters
    // and a NUL fit in the 32 bytes.
    vstr_init_fixed_buf(&vstr, sizeof(stack_buf), stack_buf);
    vstr_add_str(&vstr, "on the stack, not interned");
    ko_obj_t s = ko_obj_new_str_from_vstr(&vstr);
    EXPECT_NE((const char *)((const ko_obj_str_t *)KO_OBJ_TO_PTR(s))->data, stack_buf);
    EXPECT_EQ(text_of(s), "on the stack, not interned");
}

TEST_F(StrObjects, BytesConstructors) {
    EXPECT_EQ(ko_obj_new_bytes((const uint8_t *)"", 0), ko_const_empty_bytes);
    // A length of zero gives the shared constant, so empty bytes can be compared by identity
    // whichever constructor made them.
    EXPECT_EQ(ko_obj_new_bytes_of_zeros(0), ko_const_empty_bytes);
    ko_obj_t z = ko_obj_new_bytes_of_zeros(5);
    EXPECT_EQ(text_of(z), std::string(5, '\0'));
    // The length is passed explicitly because the text has a NUL in the middle: strlen would stop
    // after "a" and give 1 instead of 3.
    ko_obj_t b = ko_obj_new_bytes((const uint8_t *)"a\0b", 3);
    EXPECT_EQ(text_of(b), std::string("a\0b", 3));
    EXPECT_EQ(ko_obj_str_get_hash(b), qstr_compute_hash((const uint8_t *)"a\0b", 3));
    EXPECT_EQ(ko_obj_str_get_hash(ko_const_empty_bytes), 5u);
    // A str and bytes of the same text are not equal types but hash alike.
    EXPECT_EQ(ko_obj_str_get_hash(str_of("abc")), ko_obj_str_get_hash(ko_obj_new_bytes((const uint8_t *)"abc", 3)));
}

TEST_F(StrObjects, ConversionsBetweenStrAndBytesShareData) {
    ko_obj_t b = ko_obj_new_bytes((const uint8_t *)"shared bytes text", 17);
    // The second argument names the encoding. The same array serves both conversions below, with
    // args[0] replaced between them.
    ko_obj_t args[2] = {b, KO_OBJ_NEW_QSTR(KO_QSTR_utf_dash_8)};
    ko_obj_t s = ko_obj_str_make_new(&ko_type_str, 2, 0, args);
    ASSERT_TRUE(ko_obj_is_type(s, &ko_type_str));
    // Both types are immutable, so the str can point at the data of the bytes object. Only the
    // object header is new.
    EXPECT_EQ(((ko_obj_str_t *)KO_OBJ_TO_PTR(s))->data, ((ko_obj_str_t *)KO_OBJ_TO_PTR(b))->data);
    args[0] = s;
    // The data pointer has now gone from b to s to b2, and a single buffer serves all three
    // objects.
    ko_obj_t b2 = ko_obj_bytes_make_new(&ko_type_bytes, 2, 0, args);
    EXPECT_EQ(((ko_obj_str_t *)KO_OBJ_TO_PTR(b2))->data, ((ko_obj_str_t *)KO_OBJ_TO_PTR(b))->data);
    EXPECT_TRUE(ko_obj_is_type(b2, &ko_type_bytes));
    // Invalid UTF-8 cannot become a str.
    args[0] = ko_obj_new_bytes((const uint8_t *)"\xc3", 1);
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_str_make_new(&ko_type_str, 2, 0, args); })), &ko_type_UnicodeError);
    // A str alone is not enough for bytes.
    args[0] = s;
    // The argument count decides, not the array: args[1] still holds the encoding, but with a
    // count of 1 it is not looked at.
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_bytes_make_new(&ko_type_bytes, 1, 0, args); })), &ko_type_TypeError);
}

TEST_F(StrObjects, CharactersAreInternedAndCachedAcrossRuns) {
    ko_obj_t a = str_new_char((const uint8_t *)"q", 1);
    ASSERT_TRUE(KO_OBJ_IS_QSTR(a));
    EXPECT_EQ(str_new_char((const uint8_t *)"q", 1), a);
    // The second parameter is a length in bytes, so a single two-byte character is passed with 2.
    ko_obj_t e = str_new_char((const uint8_t *)"\xc3\xa9", 2);
    ASSERT_TRUE(KO_OBJ_IS_QSTR(e));
    EXPECT_EQ(text_of(e), "\xc3\xa9");
    // After the pools are reset, the cached number must not be trusted blindly.
    qstr_reset();
    // The new names take up numbers in the fresh pools, so a number remembered for "q" before the
    // reset could now stand for other text. That is why the result is compared by its text and not
    // with the earlier value.
    for (const char *name : {"x1", "x2", "x3"}) {
        qstr_from_str(name);
    }
    ko_obj_t again = str_new_char((const uint8_t *)"q", 1);
    EXPECT_EQ(text_of(again), "q");
}

TEST_F(StrObjects, BadImplicitConversionMessage) {
    ko_obj_t list = ko_obj_new_list(0, nullptr);
    ko_obj_t exc = caught([&] { ko_obj_str_get_data(list, nullptr); });
    ASSERT_EQ(type_of_exc(exc), &ko_type_TypeError);
    ko_obj_exception_t *e = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    // The arguments are checked to hold one item before items[0] is read.
    ASSERT_EQ(e->args->len, 1u);
    EXPECT_EQ(text_of(e->args->items[0]), "can't convert 'list' object to str implicitly");
    ko_obj_t heap_str = str_of("a heap string, not interned");
    // The function is called directly because a str passed to ko_obj_str_get_data would be
    // accepted. For a str object the message names bytes as the target, for other types it names
    // str.
    exc = caught([&] { ko_obj_str_bad_implicit_conversion(heap_str); });
    e = (ko_obj_exception_t *)KO_OBJ_TO_PTR(exc);
    EXPECT_EQ(text_of(e->args->items[0]), "can't convert 'str' object to bytes implicitly");
}

// ---------------------------------------------------------------------------
// The method table.

TEST_F(StrObjects, LocalsWindowsHoldTheDocumentedMethods) {
    // The counts fit together: the 31 methods of bytearray are the 2 of array plus the 29 of
    // bytes, and its first key is that of array and its last that of bytes. Adding a method means
    // updating the count of each window that covers it, and the edge name if it lands at an end.
    struct {
        const ko_obj_dict_t *dict;
        size_t count;
        qstr first, last;
    } windows[] = {
        {&ko_obj_array_locals_dict, 2, KO_QSTR_append, KO_QSTR_extend},
        {&ko_obj_bytearray_locals_dict, 31, KO_QSTR_append, KO_QSTR_islower},
        {&ko_obj_bytes_locals_dict, 29, KO_QSTR_hex, KO_QSTR_islower},
        {&ko_obj_str_locals_dict, 27, KO_QSTR_find, KO_QSTR_encode},
    };
    for (auto &w : windows) {
        const ko_map_t *map = &w.dict->map;
        // The count must be right before going on, because it is the index of the last entry read
        // below.
        ASSERT_EQ(map->used, w.count);
        // The entries of an ordered map lie packed in table order, so the first and the last can
        // be read by position. In a hashed map the slot would depend on the key.
        EXPECT_TRUE(map->is_fixed && map->is_ordered && map->all_keys_are_qstrs);
        EXPECT_EQ(map->table[0].key, KO_OBJ_NEW_QSTR(w.first));
        EXPECT_EQ(map->table[w.count - 1].key, KO_OBJ_NEW_QSTR(w.last));
    }
    // hex opens the bytes window and encode closes the str window, so these two lookups check that
    // neither name shows through on the other type. format lies in the part that both have. The
    // cast drops const only to suit the signature, since a plain lookup adds nothing to the map.
    EXPECT_EQ(ko_map_lookup((ko_map_t *)&ko_obj_str_locals_dict.map, KO_OBJ_NEW_QSTR(KO_QSTR_hex), KO_MAP_LOOKUP),
              nullptr);
    EXPECT_EQ(ko_map_lookup((ko_map_t *)&ko_obj_bytes_locals_dict.map, KO_OBJ_NEW_QSTR(KO_QSTR_encode), KO_MAP_LOOKUP),
              nullptr);
    EXPECT_NE(ko_map_lookup((ko_map_t *)&ko_obj_bytes_locals_dict.map, KO_OBJ_NEW_QSTR(KO_QSTR_format), KO_MAP_LOOKUP),
              nullptr);
}

// Calls a method of the str table with positional arguments (self first). The calling
// convention is known from the method's definition: one or two fixed arguments, or a
// variable count (with keywords for format and splitlines).
// Arguments live on the C stack, where the collector sees them.
ko_obj_t call_method(qstr name, size_t n_args, ko_obj_t *args) {
    // The lookup goes to the str table whatever the type of args[0], so a name that only bytes has
    // is not found here.
    ko_map_elem_t *elem =
        ko_map_lookup((ko_map_t *)&ko_obj_str_locals_dict.map, KO_OBJ_NEW_QSTR(name), KO_MAP_LOOKUP);
    // A fatal ASSERT cannot be used here, as it needs a function that returns void.
    EXPECT_NE(elem, nullptr);
    const void *fun = KO_OBJ_TO_PTR(elem->value);
    // The function object does not tell which member of its union is valid. A wrong choice would
    // call the C function with the wrong signature, so this switch must be changed whenever the
    // argument count or keyword use of a listed method changes.
    switch (name) {
        case KO_QSTR_upper:
        case KO_QSTR_lower:
            return ((const ko_obj_fun_builtin_fixed_t *)fun)->fun._1(args[0]);
        case KO_QSTR_join:
        case KO_QSTR_partition:
        case KO_QSTR_rpartition:
            return ((const ko_obj_fun_builtin_fixed_t *)fun)->fun._2(args[0], args[1]);
        case KO_QSTR_format:
        case KO_QSTR_splitlines:
            // The null keyword map stands for a call without keyword arguments.
            return ((const ko_obj_fun_builtin_var_t *)fun)->fun.kw(n_args, args, nullptr);
        default:
            return ((const ko_obj_fun_builtin_var_t *)fun)->fun.var(n_args, args);
    }
}

ko_obj_t call_method(qstr name, ko_obj_t self) {
    // The address of the parameter serves as an array of one argument, which keeps the object on
    // the C stack during the call.
    return call_method(name, 1, &self);
}

ko_obj_t call_method(qstr name, ko_obj_t self, ko_obj_t arg) {
    ko_obj_t args[2] = {self, arg};
    return call_method(name, 2, args);
}

// The items belong to the list and are copied into C++ strings, so the result no longer depends on
// the heap.
std::vector<std::string> texts_of_list(ko_obj_t list) {
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(list, &n, &items);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(text_of(items[i]));
    }
    return out;
}

TEST_F(StrObjects, MethodsProduceTextResults) {
    // The first text of each row is self. An empty search text matches before each character and
    // at the end, so "ab" becomes "-a-b-". With two-byte characters the matches must still fall
    // between characters: the three characters of the next row give four bars. In the format rows,
    // {:>4} puts three spaces before "b", and {:.1} keeps one character, which is two bytes here.
    struct {
        qstr name;
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {KO_QSTR_upper, {"h\xc3\xa9llo"}, "H\xc3\xa9LLO"},
        {KO_QSTR_lower, {"ABC def"}, "abc def"},
        {KO_QSTR_strip, {"  x y \t"}, "x y"},
        {KO_QSTR_lstrip, {"xxhixx", "x"}, "hixx"},
        {KO_QSTR_rstrip, {"\xc3\xa9" "a\xc3\xa8", "\xc3\xa8"}, "\xc3\xa9" "a"},
        {KO_QSTR_replace, {"ab", "", "-"}, "-a-b-"},
        {KO_QSTR_replace, {"\xc3\xa9t\xc3\xa9", "", "|"}, "|\xc3\xa9|t|\xc3\xa9|"},
        {KO_QSTR_replace, {"a.b.c", ".", "::"}, "a::b::c"},
        {KO_QSTR_join, {",", "abc"}, "a,b,c"},
        {KO_QSTR_format, {"{}-{:>4}|{:.1}", "a", "b", "\xc3\xa9t"}, "a-   b|\xc3\xa9"},
        {KO_QSTR_format, {"{1}{0}{{}}", "x", "y"}, "yx{}"},
    };
    for (auto &c : cases) {
        // Four is the length of the longest row, a pattern with three values, so a longer row
        // needs a larger array. Holding the strings here keeps them visible to the collector while
        // the next ones are made.
        ko_obj_t args[4];
        size_t n = 0;
        for (auto &a : c.args) {
            args[n++] = str_of(a);
        }
        ko_obj_t r = call_method(c.name, n, args);
        EXPECT_EQ(text_of(r), c.expect) << qstr_str(c.name) << " " << c.args[0];
    }
}

TEST_F(StrObjects, SplitAndPartition) {
    // With a separator given, two commas in a row enclose an empty field, which is kept.
    EXPECT_EQ(texts_of_list(call_method(KO_QSTR_split, str_of("a,b,,c"), str_of(","))),
              (std::vector<std::string>{"a", "b", "", "c"}));
    // Without a separator, a run of spaces counts as one break, and spaces at the ends give no
    // empty items.
    EXPECT_EQ(texts_of_list(call_method(KO_QSTR_split, str_of("  a  b "))), (std::vector<std::string>{"a", "b"}));
    // "\r\n" is a single line end. If it were counted as two, an empty line would appear between
    // "b" and "c".
    EXPECT_EQ(texts_of_list(call_method(KO_QSTR_splitlines, str_of("a\nb\r\nc\rd"))),
              (std::vector<std::string>{"a", "b", "c", "d"}));
    // The search runs from the right, so the text is cut at the last "=" and the first one stays
    // in the head.
    ko_obj_t t = call_method(KO_QSTR_rpartition, str_of("a=b=c"), str_of("="));
    size_t n;
    ko_obj_t *items;
    ko_obj_tuple_get(t, &n, &items);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(text_of(items[0]), "a=b");
    EXPECT_EQ(text_of(items[2]), "c");
    // Positions count characters: the first "l" is at byte 3 but at character 2.
    EXPECT_EQ(call_method(KO_QSTR_find, str_of("h\xc3\xa9llo"), str_of("l")), KO_OBJ_NEW_SMALL_INT(2));
    // Two characters have three places where an empty text matches. Counting the four bytes
    // instead would give five.
    EXPECT_EQ(call_method(KO_QSTR_count, str_of("\xc3\xa9\xc3\xa9"), str_of("")), KO_OBJ_NEW_SMALL_INT(3));
}

TEST_F(StrObjects, MethodErrors) {
    ko_obj_t one[1] = {KO_OBJ_NEW_SMALL_INT(1)};
    // A null second argument means that the method is called with self alone. "{0}{}" fails for
    // mixing numbered and automatic fields. "{a.b}" fails at the keyword a, before its attribute
    // matters, while "{0.b}" finds its argument and fails at the attribute. The nested fields ask
    // for more arguments than the single one given.
    struct {
        qstr name;
        ko_obj_t args[2];
        const ko_obj_type_t *exc;
    } cases[] = {
        {KO_QSTR_split, {str_of("abc"), str_of("")}, &ko_type_ValueError},
        {KO_QSTR_index, {str_of("abc"), str_of("x")}, &ko_type_ValueError},
        {KO_QSTR_find, {str_of("abc"), ko_const_empty_bytes}, &ko_type_TypeError},
        {KO_QSTR_join, {str_of(","), ko_obj_new_list(1, one)}, &ko_type_TypeError},
        {KO_QSTR_format, {str_of("{} {}"), str_of("a")}, &ko_type_IndexError},
        {KO_QSTR_format, {str_of("{0}{}"), str_of("a")}, &ko_type_ValueError},
        {KO_QSTR_format, {str_of("{:d}"), str_of("a")}, &ko_type_ValueError},
        {KO_QSTR_format, {str_of("{a.b}"), KO_OBJ_NULL}, &ko_type_KeyError},
        {KO_QSTR_format, {str_of("{0.b}"), str_of("a")}, &ko_type_NotImplementedError},
        {KO_QSTR_format, {str_of("{:{:{:{}}}}"), str_of("a")}, &ko_type_IndexError},
    };
    for (auto &c : cases) {
        ko_obj_t exc = caught([&] { call_method(c.name, c.args[1] == KO_OBJ_NULL ? 1 : 2, c.args); });
        EXPECT_EQ(type_of_exc(exc), c.exc) << qstr_str(c.name) << " " << text_of(c.args[0]);
    }
}

TEST_F(StrObjects, PercentFormatsText) {
    ko_obj_t items[3] = {str_of("a"), str_of("\xc3\xa9t\xc3\xa9"), str_of("xyz")};
    // The field %-5.2s first cuts its text to two characters, which are three bytes, then pads on
    // the right to five characters, adding three spaces. %4s adds one space on the left of "xyz".
    // %% uses up no item, so three items are exactly enough.
    ko_obj_t r = ko_obj_str_modulo_format(str_of("%s|%-5.2s|%4s|%%"), 3, items, KO_OBJ_NULL);
    EXPECT_EQ(text_of(r), "a|\xc3\xa9t   | xyz|%");
    // Too few items and, in the next check, items left over are both a TypeError. A pattern that
    // is itself malformed, with a "%" at its end or an unknown letter, is a ValueError.
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_str_modulo_format(str_of("%s %s"), 1, items, KO_OBJ_NULL); })),
              &ko_type_TypeError);
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_str_modulo_format(str_of("%s"), 2, items, KO_OBJ_NULL); })),
              &ko_type_TypeError);
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_str_modulo_format(str_of("%"), 0, items, KO_OBJ_NULL); })),
              &ko_type_ValueError);
    EXPECT_EQ(type_of_exc(caught([&] { ko_obj_str_modulo_format(str_of("%q"), 1, items, KO_OBJ_NULL); })),
              &ko_type_ValueError);
    // The pattern decides the type of the result: a bytes pattern gives bytes even though the item
    // is a str.
    ko_obj_t b = ko_obj_str_modulo_format(ko_obj_new_bytes((const uint8_t *)"<%s>", 4), 1, items, KO_OBJ_NULL);
    EXPECT_TRUE(ko_obj_is_type(b, &ko_type_bytes));
    EXPECT_EQ(text_of(b), "<a>");
}

// ---------------------------------------------------------------------------
// In-memory streams through their protocol.

TEST_F(StrObjects, BytesIOProtocol) {
    // The functions are taken from the type's protocol slot and called directly, so errors show up
    // as return values and err codes without the generic stream methods in between.
    const ko_stream_p_t *p = (const ko_stream_p_t *)KO_OBJ_TYPE_GET_SLOT(&ko_type_bytesio, protocol);
    ko_obj_t init = ko_obj_new_bytes((const uint8_t *)"abc", 3);
    ko_obj_t s = KO_OBJ_TYPE_GET_SLOT(&ko_type_bytesio, make_new)(&ko_type_bytesio, 1, 0, &init);
    ko_obj_stringio_t *o = (ko_obj_stringio_t *)KO_OBJ_TO_PTR(s);
    EXPECT_EQ(o->ref_obj, init);  // shares the initial value
    char buf[8];
    int err = 0;
    EXPECT_EQ(p->read(s, buf, 2, &err), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // Whence 0 counts from the start, and 5 lies two bytes past the end of "abc". The seek itself
    // is accepted. The write that follows fills positions 3 and 4 with zeros and puts "Z" at 5,
    // six bytes in all.
    ko_stream_seek_t seek = {5, 0};
    EXPECT_EQ(p->ioctl(s, KO_STREAM_SEEK, (uintptr_t)&seek, &err), 0u);
    EXPECT_EQ(p->write(s, "Z", 1, &err), 1u);
    EXPECT_EQ(o->ref_obj, KO_OBJ_NULL);  // copied on the first write
    // The initial bytes object is immutable and may have other users, so the write must not reach
    // it.
    EXPECT_EQ(text_of(init), "abc");
    EXPECT_EQ(std::string(o->vstr->buf, o->vstr->len), std::string("abc\0\0Z", 6));
    // Whence 1 counts from the current position, which is 6 after the write. The target of -94 is
    // held at 0, and the new position is handed back through seek.offset.
    seek = {-100, 1};
    p->ioctl(s, KO_STREAM_SEEK, (uintptr_t)&seek, &err);
    EXPECT_EQ(seek.offset, 0);
    EXPECT_EQ(p->ioctl(s, 99, 0, &err), KO_STREAM_ERROR);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(p->ioctl(s, KO_STREAM_CLOSE, 0, &err), 0u);
    // Closing a stream that is already closed succeeds again.
    EXPECT_EQ(p->ioctl(s, KO_STREAM_CLOSE, 0, &err), 0u);
    // Reading after a close raises an exception and does not return an error code.
    EXPECT_EQ(type_of_exc(caught([&] { p->read(s, buf, 1, &err); })), &ko_type_ValueError);
}

// ---------------------------------------------------------------------------
// Running out of memory at any allocation gives MemoryError and leaves the heap sound.

template <typename F>
void sweep_allocation_failures(const char *what, F op) {
    // The nth allocation fails in round n, so each round gets one allocation further into the
    // operation. A round that ends without an exception means that fewer than n allocations were
    // needed, and the sweep is done. The bound only stops an operation that never gets through.
    for (size_t n = 1; n < 200; ++n) {
        gc_fail_after(n);
        ko_obj_t exc = caught(op);
        // Failure injection must be off again before anything else runs, or a later allocation by
        // the checks or the next round would fail instead.
        gc_fail_after(0);
        // The heap is checked in each round, also in the one that completes, because an operation
        // abandoned halfway is the likeliest to leave it damaged.
        ASSERT_EQ(gc_check(), nullptr) << what << " failing allocation " << n;
        if (exc == KO_OBJ_NULL) {
            // Finishing in round 3 means two allocations were made. An operation that finishes
            // earlier would have left the sweep with almost nothing to test.
            EXPECT_GT(n, 2u) << what << " made fewer allocations than expected";
            return;  // completed before the nth allocation
        }
        ASSERT_EQ(type_of_exc(exc), &ko_type_MemoryError)
            << what << " failing allocation " << n << ": " << qstr_str(ko_obj_get_type(exc)->name) << " "
            << (((ko_obj_exception_t *)KO_OBJ_TO_PTR(exc))->args->len ? text_of(((ko_obj_exception_t *)KO_OBJ_TO_PTR(exc))->args->items[0]) : "");
    }
    ADD_FAILURE() << what << " never completed";
}

TEST_F(StrObjects, AllocationFailuresRaiseMemoryError) {
    // Heap strings only (long enough never to be interned). The operations run under a
    // non-local exit, so they hold no C++ objects with destructors.
    ko_obj_t a = str_of("first argument, a heap string");
    ko_obj_t b = str_of("second argument, \xc3\xa9 and more text");
    // Static storage lets the lambda below use the text without capturing it. The array has no
    // terminating NUL, so its size is the length of the text.
    static char long_text[300];
    memset(long_text, 'x', sizeof(long_text));
    sweep_allocation_failures("new str", [] { ko_obj_new_str(long_text, sizeof(long_text)); });
    sweep_allocation_failures("percent", [&] {
        // The array lies in the operation's own stack frame, where the collector can find a and b
        // while the pattern and the result are allocated.
        ko_obj_t items[3] = {a, b, a};
        static const char pattern[] = "%s|%60s|%-3.4s and some pattern text %%";
        ko_obj_str_modulo_format(ko_obj_new_str(pattern, sizeof(pattern) - 1), 3, items, KO_OBJ_NULL);
    });
    sweep_allocation_failures("format", [&] {
        static const char pattern[] = "{}-{:>70}|{:.2} and some format text {{}}";
        // The pattern is self and takes the first place, so the three values start at args[1].
        ko_obj_t args[4] = {ko_obj_new_str(pattern, sizeof(pattern) - 1), a, b, a};
        ko_obj_str_format(4, args, nullptr);
    });
    sweep_allocation_failures("concat", [&] { ko_obj_str_binary_op(KO_BINARY_OP_ADD, a, b); });
    sweep_allocation_failures("bytesio", [&] {
        ko_obj_t s = KO_OBJ_TYPE_GET_SLOT(&ko_type_bytesio, make_new)(&ko_type_bytesio, 0, 0, nullptr);
        const ko_stream_p_t *p = (const ko_stream_p_t *)KO_OBJ_TYPE_GET_SLOT(&ko_type_bytesio, protocol);
        int err;
        // The 400 bytes arrive in small pieces, so that the buffer has to grow while it already
        // holds data. The stream is made anew in each round and starts empty.
        for (int i = 0; i < 40; ++i) {
            p->write(s, "0123456789", 10, &err);
        }
    });
}

}  // namespace
