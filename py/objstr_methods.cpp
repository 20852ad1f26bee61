// The methods shared by str, bytes, bytearray and array, and their one table.
//
// array_bytearray_str_bytes_locals_table holds every method once, in an order chosen so
// that each type's attributes are one contiguous window of it:
//   array      append .. extend       (2)
//   bytearray  append .. islower     (31)
//   bytes      hex .. islower        (29)
//   str        find .. encode        (27)
// Each method reduces `self` to bytes and a native type with str_self_data/str_self_type, so
// it works on interned and heap strings, user subclasses and any readable buffer. Search,
// split, strip and case conversion work on bytes; for str, positions given to or returned
// to Python count characters, and no operation ever cuts a text inside a character.
#include <cstring>

#include "py/objlist.h"
#include "py/objstr_internal.h"
#include "py/objtuple.h"
#include "py/print.h"

// ---------------------------------------------------------------------------
// Small helpers.

// The result of a method that leaves its object unchanged: the object itself for the
// immutable types (the native string for a user subclass), a copy for mutable ones.
static ko_obj_t str_unchanged(ko_obj_t self_in, const ko_obj_type_t *self_type, const uint8_t *data, size_t len) {
    // An interned string or an exact str/bytes record comes back as itself, so stripping a text
    // with nothing to strip makes no new object. A user subclass instance yields its native part,
    // not the instance.
    ko_obj_t native = str_native(self_in);
    if (native != KO_OBJ_NULL) {
        // Handing out the same object is sound because str and bytes cannot change after they are
        // made.
        return native;
    }
    // Reached by bytearray and other buffer objects, for which str_native gives KO_OBJ_NULL. If
    // self were returned here, a later change to the result would also change the original.
    return ko_obj_new_str_of_type(self_type, data, len);
}

// The optional start/end arguments of find, count, startswith ...: clamped positions, None
// meaning the ends. self_in is the method's self (for remembering positions in its text).
static void str_range_args(ko_obj_t self_in, const ko_obj_type_t *self_type, const uint8_t *data, size_t len,
                           size_t n_args, const ko_obj_t *args, const uint8_t **start, const uint8_t **end) {
    *start = data;
    *end = data + len;
    // Callers pass n_args - 2 and args + 2, so 0 means that neither start nor end was given and
    // the whole text set above stands.
    if (n_args == 0) {
        return;
    }
    // Characters of a str differ in width, so turning an index into a pointer is work worth
    // remembering for the string; other types index by byte and pass KO_OBJ_NULL.
    ko_obj_t self = self_type == &ko_type_str ? str_native(self_in) : KO_OBJ_NULL;
    if (args[0] != ko_const_none) {
        *start = str_index_to_ptr(self_type, data, len, args[0], true, self);
    }
    // Start and end are converted independently, so start can land after end, as with bounds 3 and
    // 1 on a text of four characters. Callers must test for this before using end - start as a
    // size, or the negative difference becomes a huge length.
    if (n_args >= 2 && args[1] != ko_const_none) {
        *end = str_index_to_ptr(self_type, data, len, args[1], true, self);
    }
}

// A byte position as the index Python sees: characters for str.
static ko_obj_t str_position(ko_obj_t self_in, const ko_obj_type_t *self_type, const uint8_t *data, size_t len,
                             const uint8_t *p) {
    // In "héllo" the é takes two bytes, so the first l stands at byte offset 3 but is reported as
    // index 2.
    if (self_type == &ko_type_str) {
        return KO_OBJ_NEW_SMALL_INT(str_ptr_to_index(str_native(self_in), data, len, p));
    }
    return KO_OBJ_NEW_SMALL_INT(p - data);
}

// The byte length of the character starting at p (never beyond top).
static size_t str_char_len(const uint8_t *p, const uint8_t *top) {
    // p must be below top, because the result is at least 1 without any test. The length comes
    // from counting the continuation bytes that follow, not from decoding the first byte: C3 A9
    // followed by "a" gives 2.
    const uint8_t *n = p + 1;
    // The test against top comes first so that the last character of a text does not cause a read
    // past its end.
    while (n < top && UTF8_IS_CONT(*n)) {
        ++n;
    }
    return n - p;
}

// ---------------------------------------------------------------------------
// find, rfind, index, rindex, count.

static ko_obj_t str_finder(size_t n_args, const ko_obj_t *args, int direction, bool is_index) {
    // Four methods end here: direction 1 finds the first match and -1 the last, and is_index
    // selects whether a miss raises or returns -1. args[0] is self, args[1] the needle, args[2]
    // and args[3] the optional range.
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t hlen, nlen;
    const uint8_t *haystack = str_self_data(args[0], &hlen);
    // This comes before the range is converted, so a needle of the wrong kind raises TypeError
    // even when the range turns out to be empty.
    const uint8_t *needle = str_arg_data(self_type, args[1], &nlen);
    const uint8_t *start, *end;
    str_range_args(args[0], self_type, haystack, hlen, n_args - 2, args + 2, &start, &end);
    const uint8_t *p = nullptr;
    // An inverted range counts as a miss even for an empty needle. The test also keeps a negative
    // end - start from reaching the search as a huge unsigned size.
    if (end >= start) {
        p = find_subbytes(start, end - start, needle, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            ko_raise_ValueError(KO_ERROR_TEXT("substring not found"));
        }
        return KO_OBJ_NEW_SMALL_INT(-1);
    }
    // The position is measured from the start of the whole text, not from the start argument:
    // "abcabc".find("a", 1) gives 3.
    return str_position(args[0], self_type, haystack, hlen, p);
}

static ko_obj_t str_find(size_t n_args, const ko_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
// The bounds 2 and 4 cover self, the needle and the optional start and end. The lower bound is
// what lets str_finder subtract 2 from n_args without wrapping.
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);

static ko_obj_t str_rfind(size_t n_args, const ko_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);

static ko_obj_t str_index(size_t n_args, const ko_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);

static ko_obj_t str_rindex(size_t n_args, const ko_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);

static ko_obj_t str_count(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t hlen, nlen;
    const uint8_t *haystack = str_self_data(args[0], &hlen);
    const uint8_t *needle = str_arg_data(self_type, args[1], &nlen);
    const uint8_t *start, *end;
    str_range_args(args[0], self_type, haystack, hlen, n_args - 2, args + 2, &start, &end);
    // Tested before the empty needle is handled, so an inverted range counts 0 matches even for an
    // empty needle.
    if (end < start) {
        return KO_OBJ_NEW_SMALL_INT(0);
    }
    if (nlen == 0) {
        // One empty match before each character and one at the end.
        return KO_OBJ_NEW_SMALL_INT(utf8_charlen(start, end - start) + 1);
    }
    // Non-overlapping matches scanning forward. A match in valid UTF-8 always starts on a
    // character, so skipping by bytes finds what skipping by characters finds.
    size_t n = 0;
    for (const uint8_t *p = start;;) {
        p = find_subbytes(p, end - p, needle, nlen, 1);
        if (p == nullptr) {
            break;
        }
        ++n;
        // Stepping over the whole match keeps matches apart: "aaaa".count("aa") matches at 0 and 2
        // and gives 2. The step is at least one byte because an empty needle has already been
        // answered; otherwise the loop would stay in place.
        p += nlen;
    }
    return KO_OBJ_NEW_SMALL_INT(n);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);

// ---------------------------------------------------------------------------
// startswith, endswith.

static bool str_affix_matches(const uint8_t *start, const uint8_t *end, const uint8_t *affix, size_t alen,
                              bool at_end) {
    // The order matters: the cast to size_t is valid only once end < start is ruled out. The
    // length test then keeps memcmp inside the range. An empty affix passes both tests for any
    // range that is not inverted.
    if (end < start || (size_t)(end - start) < alen) {
        return false;
    }
    // For the end case the comparison begins alen bytes before end: in "abcde" the affix "de" is
    // compared at offset 3.
    return memcmp(at_end ? end - alen : start, affix, alen) == 0;
}

// The range is converted once and then tried against one affix or a tuple of them. at_end selects
// endswith.
static ko_obj_t str_affix(size_t n_args, const ko_obj_t *args, bool at_end) {
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len;
    const uint8_t *data = str_self_data(args[0], &len);
    const uint8_t *start, *end;
    str_range_args(args[0], self_type, data, len, n_args - 2, args + 2, &start, &end);
    size_t alen;
    // Affixes are tried in order and the first match returns at once, so items after it are not
    // checked for their type. An empty tuple gives False.
    if (ko_obj_is_tuple_compatible(args[1])) {
        size_t n;
        ko_obj_t *items;
        ko_obj_tuple_get(args[1], &n, &items);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *affix = str_arg_data(self_type, items[i], &alen);
            if (str_affix_matches(start, end, affix, alen, at_end)) {
                return ko_const_true;
            }
        }
        return ko_const_false;
    }
    const uint8_t *affix = str_arg_data(self_type, args[1], &alen);
    return ko_obj_new_bool(str_affix_matches(start, end, affix, alen, at_end));
}

static ko_obj_t str_startswith(size_t n_args, const ko_obj_t *args) {
    return str_affix(n_args, args, false);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);

static ko_obj_t str_endswith(size_t n_args, const ko_obj_t *args) {
    return str_affix(n_args, args, true);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);

// ---------------------------------------------------------------------------
// split, rsplit, splitlines, partition, rpartition.

static void list_append_part(ko_obj_t list, const ko_obj_type_t *type, const uint8_t *start, const uint8_t *end) {
    // start equal to end is allowed and appends an empty part, which is how "a::::b" split at "::"
    // gets its middle item. start must not be after end.
    ko_obj_list_append(list, ko_obj_new_str_of_type(type, start, end - start));
}

// Accepts the space and the codes 9 to 13 (tab, newline, vertical tab, form feed, carriage
// return). Bytes of non-ASCII characters are 0x80 or above, so a byte scan of a str cannot stop
// inside a character, and a no-break space does not separate words.
static bool is_ws(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A count argument (maxsplit, replace's count). A big int counts as "no limit" when
// positive (no text has that many parts) and as -1 when negative.
static ko_int_t str_count_arg(ko_obj_t arg) {
    if (ko_obj_is_type(arg, &ko_type_int)) {
        // 10**30 becomes KO_SMALL_INT_MAX and -10**30 becomes -1, so callers can go by the sign
        // and need no case for big ints.
        return ko_obj_is_true(ko_binary_op(KO_BINARY_OP_LESS, arg, KO_OBJ_NEW_SMALL_INT(0))) ? -1 : KO_SMALL_INT_MAX;
    }
    return ko_obj_get_int(arg);
}

// The maxsplit argument: -1 (no limit) when absent.
static ko_int_t str_maxsplit_arg(size_t n_args, const ko_obj_t *args) {
    // args[0] is self and args[1] the separator, so a limit is present from three arguments on.
    return n_args >= 3 ? str_count_arg(args[2]) : -1;
}

// Works in one of three ways: runs of white space when no separator is given, a counted byte loop
// for a one-byte separator, and a search per part for longer ones. Each part is a new object of
// self's native type.
static ko_obj_t str_split(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len;
    const uint8_t *s = str_self_data(args[0], &len);
    const uint8_t *top = s + len;
    ko_int_t maxsplit = str_maxsplit_arg(n_args, args);
    ko_obj_t res = ko_obj_new_list(0, nullptr);
    ko_int_t splits = 0;

    // Here a run of white space is one separator and the runs at both ends give no empty parts: "
    // a  b " gives ["a", "b"], and a blank text gives an empty list. With an explicit separator an
    // empty text gives one empty part instead.
    if (n_args < 2 || args[1] == ko_const_none) {
        // Runs of non-white-space, the rest whole once maxsplit parts are cut.
        while (s < top && is_ws(*s)) {
            ++s;
        }
        while (s < top) {
            // s stands on a word here, so the remainder has no leading white space but keeps what
            // trails: "a b c " with maxsplit 1 gives "a" and "b c ". A limit of 0 returns the
            // left-stripped text as one part.
            if (maxsplit >= 0 && splits == maxsplit) {
                list_append_part(res, self_type, s, top);
                break;
            }
            const uint8_t *e = s;
            while (e < top && !is_ws(*e)) {
                ++e;
            }
            list_append_part(res, self_type, s, e);
            ++splits;
            s = e;
            // Moving to the next word or to top here means the outer loop ends without appending
            // an empty last part.
            while (s < top && is_ws(*s)) {
                ++s;
            }
        }
        return res;
    }

    size_t sep_len;
    const uint8_t *sep = str_arg_data(self_type, args[1], &sep_len);
    // An empty separator could match without s moving forward, so the general loop below depends
    // on this check.
    if (sep_len == 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
    }
    if (sep_len == 1) {
        // One separator byte (a comma, a space, a newline): count the parts first and fill a
        // list of exactly that size, a byte loop rather than a search call for each part.
        const uint8_t c = sep[0];
        size_t n_parts = 1;
        // The scan stops once maxsplit + 1 parts are counted. For "a,b,c" with maxsplit 1, the
        // first comma raises n_parts from 1 to 2, and 2 <= 1 then ends the loop. A negative limit
        // scans the whole text.
        for (const uint8_t *p = s; p < top && (maxsplit < 0 || (ko_int_t)n_parts <= maxsplit); ++p) {
            n_parts += *p == c;
        }
        ko_obj_list_t *list = (ko_obj_list_t *)KO_OBJ_TO_PTR(ko_obj_new_list(n_parts, nullptr));
        for (size_t i = 0; i + 1 < n_parts; ++i) {
            const uint8_t *e = s;
            // No test against top is needed: the counting pass saw n_parts - 1 separators, and
            // this loop looks for exactly that many.
            while (*e != c) {
                ++e;
            }
            list->items[i] = ko_obj_new_str_of_type(self_type, s, e - s);
            s = e + 1;
        }
        // The last part takes everything left, including separators beyond the limit. It is empty
        // when the text ends in a separator, so "a," gives ["a", ""].
        list->items[n_parts - 1] = ko_obj_new_str_of_type(self_type, s, top - s);
        return KO_OBJ_FROM_PTR(list);
    }
    for (;;) {
        const uint8_t *e = nullptr;
        // Once the limit is reached the search is skipped, e stays nullptr, and the rest becomes
        // the last part.
        if (maxsplit < 0 || splits < maxsplit) {
            e = find_subbytes(s, top - s, sep, sep_len, 1);
        }
        if (e == nullptr) {
            list_append_part(res, self_type, s, top);
            break;
        }
        list_append_part(res, self_type, s, e);
        ++splits;
        // This can reach top exactly when the text ends in the separator; the next round then
        // finds nothing and appends an empty last part.
        s = e + sep_len;
    }
    return res;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, str_split);

static ko_obj_t str_rsplit(size_t n_args, const ko_obj_t *args) {
    ko_int_t maxsplit = str_maxsplit_arg(n_args, args);
    if (n_args < 3 || maxsplit < 0) {
        return str_split(n_args, args);
    }
    // Splitting at white space without a limit, or with a negative one, has already gone to
    // str_split, so this refuses only None combined with a limit of 0 or more.
    if (args[1] == ko_const_none) {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("rsplit(None,n)"));
    }
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len, sep_len;
    const uint8_t *s = str_self_data(args[0], &len);
    const uint8_t *sep = str_arg_data(self_type, args[1], &sep_len);
    if (sep_len == 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
    }
    // Cut from the end, collecting the parts last first, then reverse them.
    ko_obj_t res = ko_obj_new_list(0, nullptr);
    // s stays fixed while top moves left. For "a,b,c" with maxsplit 1, the last comma at 3 gives
    // "c" and top becomes 3; "a,b" is then appended whole, and the reversal below yields ["a,b",
    // "c"].
    const uint8_t *top = s + len;
    for (ko_int_t splits = 0;; ++splits) {
        const uint8_t *e = nullptr;
        if (splits < maxsplit) {
            e = find_subbytes(s, top - s, sep, sep_len, -1);
        }
        if (e == nullptr) {
            list_append_part(res, self_type, s, top);
            break;
        }
        list_append_part(res, self_type, e + sep_len, top);
        top = e;
    }
    size_t n;
    ko_obj_t *items;
    ko_obj_list_get(res, &n, &items);
    // The loop above appends the remaining front part before it ends, so n is at least 1 and n - 1
    // cannot wrap.
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        ko_obj_t t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
    return res;
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);

// Line ends are \n, \r and the pair \r\n; no other separators are recognised. A break at the very
// end adds no empty line: "a\n" gives ["a"], where split("\n") would give ["a", ""].
static ko_obj_t str_splitlines(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    enum { ARG_keepends };
    static const ko_arg_t allowed_args[] = {
        {KO_QSTR_keepends, KO_ARG_BOOL, {.u_bool = false}},
    };
    ko_arg_val_t vals[KO_ARRAY_SIZE(allowed_args)];
    // self is left out of the count and the array because allowed_args describes just keepends.
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed_args), allowed_args, vals);
    bool keepends = vals[ARG_keepends].u_bool;

    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len;
    const uint8_t *s = str_self_data(args[0], &len);
    const uint8_t *top = s + len;
    ko_obj_t res = ko_obj_new_list(0, nullptr);
    while (s < top) {
        const uint8_t *e = s;
        while (e < top && *e != '\n' && *e != '\r') {
            ++e;
        }
        // The last line has no break after it. The case must be handled before *e is read below,
        // since e is then past the data.
        if (e == top) {
            list_append_part(res, self_type, s, top);
            break;
        }
        const uint8_t *next = e + 1;
        // The pair counts as one break: in "a\r\nb" e is 1 and next becomes 3. Without this step
        // an empty line would appear between "a" and "b".
        if (*e == '\r' && next < top && *next == '\n') {
            ++next;
        }
        list_append_part(res, self_type, s, keepends ? next : e);
        s = next;
    }
    return res;
}
KO_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);

// Splits at the first match for direction 1 and at the last for -1, and returns a tuple of three
// items whether or not the separator is found.
static ko_obj_t str_partitioner(ko_obj_t self_in, ko_obj_t arg, int direction) {
    const ko_obj_type_t *self_type = str_self_type(self_in);
    size_t len, sep_len;
    const uint8_t *s = str_self_data(self_in, &len);
    const uint8_t *sep = str_arg_data(self_type, arg, &sep_len);
    if (sep_len == 0) {
        ko_raise_ValueError(KO_ERROR_TEXT("empty separator"));
    }
    ko_obj_t result[3];
    const uint8_t *p = find_subbytes(s, len, sep, sep_len, direction);
    if (p == nullptr) {
        ko_obj_t whole = str_unchanged(self_in, self_type, s, len);
        ko_obj_t empty1 = str_empty_of_type(self_type);
        // Empty str and bytes values can be shared because they cannot change, but two bytearray
        // items must be separate objects or a change to one would show in the other.
        ko_obj_t empty2 = self_type == &ko_type_bytearray ? str_empty_of_type(self_type) : empty1;
        // On a miss the text stays on the side where the search would have ended: "abc" gives
        // ("abc", "", "") for partition and ("", "", "abc") for rpartition.
        if (direction > 0) {
            result[0] = whole;
            result[1] = empty1;
            result[2] = empty2;
        } else {
            result[0] = empty1;
            result[1] = empty2;
            result[2] = whole;
        }
    } else {
        result[0] = ko_obj_new_str_of_type(self_type, s, p - s);
        ko_obj_t native = str_native(arg);
        // The separator object itself is reused when its native type is that of self. A bytes text
        // partitioned by a bytearray fails this test and gets a new bytes separator, so the three
        // items agree in type.
        if (native != KO_OBJ_NULL && ko_obj_get_type(native) == self_type) {
            result[1] = native;
        } else {
            result[1] = ko_obj_new_str_of_type(self_type, sep, sep_len);
        }
        // The tail starts after the separator: for "k=v" p is at 1, so the tail begins at 2 and
        // its length is 3 - 2 = 1.
        result[2] = ko_obj_new_str_of_type(self_type, p + sep_len, s + len - (p + sep_len));
    }
    return ko_obj_new_tuple(3, result);
}

static ko_obj_t str_partition(ko_obj_t self_in, ko_obj_t arg) {
    return str_partitioner(self_in, arg, 1);
}
KO_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);

static ko_obj_t str_rpartition(ko_obj_t self_in, ko_obj_t arg) {
    return str_partitioner(self_in, arg, -1);
}
KO_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);

// ---------------------------------------------------------------------------
// join.

static ko_obj_t str_join(ko_obj_t self_in, ko_obj_t arg) {
    const ko_obj_type_t *self_type = str_self_type(self_in);
    // bytes and bytearray are folded into one kind for the item check, so either may join items of
    // both. self_type is kept apart because it decides the type of the result.
    const ko_obj_type_t *self_kind = self_type == &ko_type_bytearray ? &ko_type_bytes : self_type;
    size_t sep_len;
    const uint8_t *sep = str_self_data(self_in, &sep_len);

    size_t n;
    ko_obj_t *items;
    // The items are walked twice below, to measure and to copy. An iterator can be run through
    // only once, so other iterables are first collected in a list.
    if (ko_obj_is_type(arg, &ko_type_list) || ko_obj_is_tuple_compatible(arg)) {
        ko_obj_get_array(arg, &n, &items);
    } else {
        ko_obj_t list = ko_obj_new_list(0, nullptr);
        ko_obj_iter_buf_t iter_buf;
        ko_obj_t iterable = ko_getiter(arg, &iter_buf);
        ko_obj_t item;
        while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
            ko_obj_list_append(list, item);
        }
        ko_obj_list_get(list, &n, &items);
    }
    // This must come before the length is added up, since n - 1 would wrap for n equal to 0.
    if (n == 0) {
        return str_empty_of_type(self_type);
    }

    // First pass: check every item and add up the length (interned strings and records of
    // the type itself answer in line).
    size_t total = sep_len * (n - 1);
    for (size_t i = 0; i < n; ++i) {
        ko_obj_t item = items[i];
        const ko_obj_type_t *t;
        if (KO_OBJ_IS_QSTR(item)) {
            t = &ko_type_str;
        } else if (str_is_exact_record(item)) {
            t = ((const ko_obj_base_t *)KO_OBJ_TO_PTR(item))->type;
        } else {
            ko_obj_t native = str_native(item);
            t = ko_obj_get_type(native != KO_OBJ_NULL ? native : item);
        }
        // The item's type is folded in the same way as self's. A mismatch raises here, before the
        // result buffer is allocated.
        if ((t == &ko_type_bytearray ? &ko_type_bytes : t) != self_kind) {
            ko_raise_TypeError(KO_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        str_self_data(item, &l);
        total += l;
    }
    // A single item needs no separator and no copy. A bytearray result must be a new object
    // because it can be changed, and an instance of a user subclass fails the type comparison, so
    // it is copied into a plain string.
    if (n == 1 && self_type != &ko_type_bytearray && ko_obj_get_type(items[0]) == self_type) {
        return items[0];
    }
    // Second pass: fill one buffer that the result takes over.
    vstr_t vstr;
    // The buffer has exactly the measured size and is not checked while it is filled, so the
    // second pass must write the same separators and item lengths that the first pass counted.
    vstr_init_len(&vstr, total);
    char *d = vstr.buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            memcpy(d, sep, sep_len);
            d += sep_len;
        }
        size_t l;
        const uint8_t *p = str_self_data(items[i], &l);
        if (l <= 16) {
            for (size_t k = 0; k < l; ++k) {  // short parts: no call for each
                d[k] = (char)p[k];
            }
        } else {
            memcpy(d, p, l);
        }
        d += l;
    }
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);

// ---------------------------------------------------------------------------
// strip, lstrip, rstrip.

static const uint8_t whitespace[] = " \t\n\r\v\f";

// True when the character [p, p + n) is one of the characters of set (a str).
static bool str_char_in_set(const uint8_t *p, size_t n, const uint8_t *set, size_t set_len) {
    // The set is walked one character at a time, not by byte, so a match cannot begin in the
    // middle of one of its characters.
    const uint8_t *top = set + set_len;
    for (const uint8_t *c = set; c < top;) {
        size_t cn = str_char_len(c, top);
        // Comparing lengths first means memcmp sees two whole characters of equal size.
        if (cn == n && memcmp(c, p, n) == 0) {
            return true;
        }
        c += cn;
    }
    return false;
}

// type: 1 strip the left end, 2 the right end, 3 both.
static ko_obj_t str_uni_strip(int type, size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len;
    const uint8_t *s = str_self_data(args[0], &len);
    const uint8_t *set = whitespace;
    // The terminating zero of the literal is left out; counting it would make strip remove NUL
    // bytes too.
    size_t set_len = sizeof(whitespace) - 1;
    if (n_args > 1 && args[1] != ko_const_none) {
        set = str_arg_data(self_type, args[1], &set_len);
    }
    // Characters of a str are compared whole when the set holds non-ASCII characters, so
    // that no character is ever split; otherwise bytes are compared.
    bool by_char = false;
    // Only the set needs checking, as an ASCII byte cannot equal part of a multi-byte character.
    // With a non-ASCII set bytes would mislead: é is C3 A9 and è is C3 A8, so stripping é from "è"
    // by byte would remove C3 and leave a broken A8.
    if (self_type == &ko_type_str) {
        for (size_t i = 0; i < set_len; ++i) {
            if (UTF8_IS_NONASCII(set[i])) {
                by_char = true;
                break;
            }
        }
    }
    const uint8_t *start = s;
    const uint8_t *end = s + len;
    if (type & 1) {
        while (start < end) {
            size_t n = by_char ? str_char_len(start, end) : 1;
            if (by_char ? !str_char_in_set(start, n, set, set_len) : memchr(set, *start, set_len) == nullptr) {
                break;
            }
            start += n;
        }
    }
    // Runs after the left end and is bounded by the moved start, so a text made up of set
    // characters stops at start == end and the ends do not cross.
    if (type & 2) {
        while (end > start) {
            const uint8_t *p = end - 1;
            if (by_char) {
                // Steps back from the last byte to the first byte of the character: in "aé" end is
                // 3, p starts at 2 on a continuation byte and moves to 1.
                while (p > start && UTF8_IS_CONT(*p)) {
                    --p;
                }
            }
            if (by_char ? !str_char_in_set(p, end - p, set, set_len) : memchr(set, *p, set_len) == nullptr) {
                break;
            }
            end = p;
        }
    }
    // Comes before the test for an empty result, so an empty text also returns through
    // str_unchanged.
    if (start == s && end == s + len) {
        return str_unchanged(args[0], self_type, s, len);
    }
    if (start == end) {
        return str_empty_of_type(self_type);
    }
    return ko_obj_new_str_of_type(self_type, start, end - start);
}

static ko_obj_t str_strip(size_t n_args, const ko_obj_t *args) {
    return str_uni_strip(3, n_args, args);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);

static ko_obj_t str_lstrip(size_t n_args, const ko_obj_t *args) {
    return str_uni_strip(1, n_args, args);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);

static ko_obj_t str_rstrip(size_t n_args, const ko_obj_t *args) {
    return str_uni_strip(2, n_args, args);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);

// ---------------------------------------------------------------------------
// replace, center.

static ko_obj_t str_replace(size_t n_args, const ko_obj_t *args) {
    // Works in two passes: the first counts the replacements to fix the exact size, the second
    // repeats the same left-to-right search and copies. Both must agree on n and on how matches
    // are stepped over.
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len, old_len, new_len;
    const uint8_t *s = str_self_data(args[0], &len);
    const uint8_t *old = str_arg_data(self_type, args[1], &old_len);
    const uint8_t *rep = str_arg_data(self_type, args[2], &new_len);
    ko_int_t max_rep = -1;
    if (n_args == 4) {
        max_rep = str_count_arg(args[3]);
    }
    // A longer old cannot occur in the text. An empty old gets past this test even for an empty
    // text, where it still matches once.
    if (max_rep == 0 || len < old_len) {
        return str_unchanged(args[0], self_type, s, len);
    }
    const uint8_t *top = s + len;
    // An empty `old` matches before every character (every byte for bytes) and at the end.
    bool per_char = self_type == &ko_type_str;

    // Pass 1: the number of replacements.
    size_t n = 0;
    if (old_len == 0) {
        n = (per_char ? utf8_charlen(s, len) : len) + 1;
    } else {
        for (const uint8_t *p = s; (p = find_subbytes(p, top - p, old, old_len, 1)) != nullptr; p += old_len) {
            ++n;
            // With no limit max_rep is -1 and n is at least 1 here, so this does not stop the
            // count early.
            if ((ko_int_t)n == max_rep) {
                break;
            }
        }
    }
    // Matters for an empty old, whose count is computed at once; the loop above already stops at
    // the limit.
    if (max_rep > 0 && n > (size_t)max_rep) {
        n = (size_t)max_rep;
    }
    if (n == 0) {
        return str_unchanged(args[0], self_type, s, len);
    }
    size_t total;
    // The sizes are unsigned, so growth and shrinkage are computed separately to keep the
    // difference from wrapping. Two one-byte matches in a 4-byte text replaced by two bytes give 4
    // + 2 * 1 = 6; the way back gives 6 - 2 * 1 = 4.
    if (new_len >= old_len) {
        size_t grow = ko_seq_multiply_len(n, new_len - old_len);
        total = len + grow;
        // An unsigned sum smaller than one of its terms has wrapped, and a buffer of that size
        // would be too short for the copy below.
        if (total < len) {
            m_malloc_fail(SIZE_MAX);
        }
    } else {
        total = len - n * (old_len - new_len);
    }

    // Pass 2: build the result.
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *d = vstr.buf;
    const uint8_t *p = s;
    // n was counted by the same search over the same bytes, so each search here finds its match
    // and e is not null.
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *e;
        if (old_len == 0) {
            e = p;
        } else {
            e = find_subbytes(p, top - p, old, old_len, 1);
        }
        memcpy(d, p, e - p);
        d += e - p;
        memcpy(d, rep, new_len);
        d += new_len;
        p = e + old_len;
        // For "ab" with an empty old and "-" as replacement, n is 3: the rounds write "-a", "-b"
        // and "-", giving "-a-b-". In the last round p is at top and there is no character left to
        // copy.
        if (old_len == 0 && p < top) {
            // Copy the character the empty match stood before.
            size_t cn = per_char ? str_char_len(p, top) : 1;
            memcpy(d, p, cn);
            d += cn;
            p += cn;
        }
    }
    // Copies what follows the last replacement, including matches beyond the limit: "aaa" with "a"
    // replaced by "b" at most twice ends with this "a".
    memcpy(d, p, top - p);
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);

static ko_obj_t str_center(size_t n_args, const ko_obj_t *args) {
    const ko_obj_type_t *self_type = str_self_type(args[0]);
    size_t len;
    const uint8_t *s = str_self_data(args[0], &len);
    ko_int_t width = ko_obj_get_int(args[1]);
    // The fill is one character (a space by default).
    const uint8_t *fill = (const uint8_t *)" ";
    size_t fill_len = 1;
    if (n_args > 2) {
        fill = str_arg_data(self_type, args[2], &fill_len);
        size_t fill_chars = str_len_of_type(self_type, fill, fill_len);
        // Counted in characters for str, so "é" is accepted as a fill although it takes two bytes;
        // for bytes the fill must be one byte.
        if (fill_chars != 1) {
            ko_raise_TypeError(KO_ERROR_TEXT("The fill character must be exactly one character long"));
        }
    }
    size_t chars = str_len_of_type(self_type, s, len);
    // The sign is tested first, because a negative width cast to size_t would look like a very
    // large one.
    if (width < 0 || chars >= (size_t)width) {
        return str_unchanged(args[0], self_type, s, len);
    }
    size_t pad = (size_t)width - chars;
    // With an odd pad the extra fill goes to the right: "ab" centred in 5 has pad 3 and left 1,
    // giving one space before and two after.
    size_t left = pad / 2;
    vstr_t vstr;
    // Padding was worked out in characters, but the buffer is sized in bytes: the text's len plus
    // fill_len for each fill character.
    vstr_init_len(&vstr, len + pad * fill_len);
    char *d = vstr.buf;
    for (size_t i = 0; i < pad; ++i) {
        // The text goes in once left fills are written. With pad 1, left is 0 and the text comes
        // before the single fill.
        if (i == left) {
            memcpy(d, s, len);
            d += len;
        }
        memcpy(d, fill, fill_len);
        d += fill_len;
    }
    if (left == pad) {
        memcpy(d, s, len);
    }
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_center_obj, 2, 3, str_center);

// ---------------------------------------------------------------------------
// Case conversion and classification (ASCII only).

static ko_obj_t str_caseconv(ko_obj_t self_in, bool upper) {
    const ko_obj_type_t *self_type = str_self_type(self_in);
    size_t len;
    const uint8_t *s = str_self_data(self_in, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = s[i];
        // Upper and lower case ASCII letters differ only in bit 0x20 ("A" is 0x41, "a" is 0x61),
        // so flipping it converts either way once the range test has picked a letter of the other
        // case. Bytes of non-ASCII characters are outside both ranges and stay as they are, so the
        // length does not change.
        if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) {
            c ^= 0x20;
        }
        vstr.buf[i] = (char)c;
    }
    // The result is a new object even when no letter changed; str_unchanged is not used here.
    return ko_obj_new_str_type_from_vstr(self_type, &vstr);
}

static ko_obj_t str_lower(ko_obj_t self_in) {
    return str_caseconv(self_in, false);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);

static ko_obj_t str_upper(ko_obj_t self_in) {
    return str_caseconv(self_in, true);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);

// True when the object is not empty and every byte is in the class.
static ko_obj_t str_all_in_class(ko_obj_t self_in, bool (*in_class)(unichar)) {
    size_t len;
    const uint8_t *s = str_self_data(self_in, &len);
    if (len == 0) {
        return ko_const_false;
    }
    for (size_t i = 0; i < len; ++i) {
        if (!in_class(s[i])) {
            return ko_const_false;
        }
    }
    return ko_const_true;
}

static ko_obj_t str_isspace(ko_obj_t self_in) {
    return str_all_in_class(self_in, unichar_isspace);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);

static ko_obj_t str_isalpha(ko_obj_t self_in) {
    return str_all_in_class(self_in, unichar_isalpha);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);

static ko_obj_t str_isdigit(ko_obj_t self_in) {
    return str_all_in_class(self_in, unichar_isdigit);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);

// Every letter has the case and there is at least one letter.
static ko_obj_t str_is_case(ko_obj_t self_in, bool upper) {
    size_t len;
    const uint8_t *s = str_self_data(self_in, &len);
    bool letter = false;
    for (size_t i = 0; i < len; ++i) {
        // Bytes that are not letters are passed over, so "A1" counts as upper case, while "12"
        // leaves letter false and gives False for both cases.
        if (unichar_isalpha(s[i])) {
            if (upper ? !unichar_isupper(s[i]) : !unichar_islower(s[i])) {
                return ko_const_false;
            }
            letter = true;
        }
    }
    return ko_obj_new_bool(letter);
}

static ko_obj_t str_isupper(ko_obj_t self_in) {
    return str_is_case(self_in, true);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);

static ko_obj_t str_islower(ko_obj_t self_in) {
    return str_is_case(self_in, false);
}
KO_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);

// ---------------------------------------------------------------------------
// hex, fromhex, encode, decode, format.

static const char hex_lower[] = "0123456789abcdef";

static ko_obj_t bytes_hex(size_t n_args, const ko_obj_t *args) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(args[0], &bufinfo, KO_BUFFER_READ);
    // Answered early because for length 0 the size computed below would be 0 - sep_len, which
    // wraps when a separator is given.
    if (bufinfo.len == 0) {
        return KO_OBJ_NEW_QSTR(KO_QSTR_);
    }
    // The separator is the first character of a str (a whole character, so the result
    // stays valid text).
    const uint8_t *sep = nullptr;
    size_t sep_len = 0;
    if (n_args > 1) {
        size_t l;
        const uint8_t *d = (const uint8_t *)ko_obj_str_get_data(args[1], &l);
        if (l > 0) {
            sep = d;
            sep_len = str_char_len(d, d + l);
        }
    }
    const uint8_t *src = (const uint8_t *)bufinfo.buf;
    vstr_t vstr;
    // Each byte takes two digits plus a separator, less the one separator that does not follow the
    // last byte: three bytes with ":" need 3 * 3 - 1 = 8, as in "01:02:ff".
    vstr_init_len(&vstr, ko_seq_multiply_len(bufinfo.len, 2 + sep_len) - sep_len);
    char *d = vstr.buf;
    for (size_t i = 0; i < bufinfo.len; ++i) {
        if (i > 0 && sep_len > 0) {
            memcpy(d, sep, sep_len);
            d += sep_len;
        }
        *d++ = hex_lower[src[i] >> 4];
        *d++ = hex_lower[src[i] & 0xf];
    }
    return ko_obj_new_str_from_utf8_vstr(&vstr);
}
KO_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ko_obj_bytes_hex_as_str_obj, 1, 2, bytes_hex);

static ko_obj_t bytes_fromhex(ko_obj_t type_in, ko_obj_t data) {
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(data, &bufinfo, KO_BUFFER_READ);
    const uint8_t *s = (const uint8_t *)bufinfo.buf;
    const uint8_t *top = s + bufinfo.len;
    vstr_t vstr;
    // Two digits make one byte, so half the input length is the most that can be produced; white
    // space only makes the result shorter.
    vstr_init(&vstr, bufinfo.len / 2);
    while (s < top) {
        // White space is skipped between pairs but not inside one: "1a 2B" gives the bytes 1A 2B,
        // while "1 a2" raises.
        if (is_ws(*s)) {
            ++s;
            continue;
        }
        // The length test comes first so that s[1] is not read past the end. An odd digit at the
        // end raises as well: "abc" yields AB and then fails on "c".
        if (top - s < 2 || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            ko_raise_ValueError(KO_ERROR_TEXT("non-hex digit"));
        }
        // The first digit is the high half of the byte: "af" gives 10 << 4 | 15, which is 0xAF.
        vstr_add_byte(&vstr, (uint8_t)(unichar_xdigit_value(s[0]) << 4 | unichar_xdigit_value(s[1])));
        s += 2;
    }
    const ko_obj_type_t *type = (const ko_obj_type_t *)KO_OBJ_TO_PTR(type_in);
    if (ko_obj_is_native_type(type)) {
        return ko_obj_new_str_type_from_vstr(type, &vstr);
    }
    // A user subclass is built by calling it with the bytes, so its own construction runs.
    return ko_call_function_1(type_in, ko_obj_new_bytes_from_vstr(&vstr));
}
KO_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
// Wrapped as a class method so that type_in is the class it was called on, which is how a user
// subclass gets a result of its own type.
static const ko_rom_obj_static_class_method_t bytes_fromhex_obj = {{&ko_type_classmethod},
                                                                    KO_ROM_PTR(&bytes_fromhex_fun_obj)};

// bytes.decode(...) is str(b, ...), str.encode(...) is bytes(s, ...); with no argument the
// encoding "utf-8" is supplied. The encoding and errors may also be given by keyword; their
// values are not examined.
static ko_obj_t str_convert(const ko_obj_type_t *to, size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    static const ko_arg_t allowed[] = {
        {KO_QSTR_encoding, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_QSTR(KO_QSTR_utf_dash_8)}},
        {KO_QSTR_errors, KO_ARG_OBJ, {.u_rom_obj = KO_ROM_NONE}},
    };
    ko_arg_val_t vals[2];
    // self is left out of the parse, so the first positional argument after it is the encoding and
    // the second is errors.
    ko_arg_parse_all(n_args - 1, args + 1, kw_args, KO_ARRAY_SIZE(allowed), allowed, vals);
    ko_obj_t self = args[0];
    // For encode, an instance of a user str subclass is replaced by its native string before it
    // reaches the bytes constructor. For decode self is passed on as it is.
    if (to == &ko_type_bytes) {
        ko_obj_t native = str_native(self);
        if (native != KO_OBJ_NULL) {
            self = native;
        }
    }
    // The constructors are called with three positional arguments and no keywords, with the
    // defaults already filled in: encoding "utf-8" and errors None.
    ko_obj_t call_args[3] = {self, vals[0].u_obj, vals[1].u_obj};
    if (to == &ko_type_str) {
        return ko_obj_str_make_new(to, 3, 0, call_args);
    }
    return ko_obj_bytes_make_new(to, 3, 0, call_args);
}

static ko_obj_t bytes_decode(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    return str_convert(&ko_type_str, n_args, args, kw_args);
}
KO_DEFINE_CONST_FUN_OBJ_KW(bytes_decode_obj, 1, bytes_decode);

static ko_obj_t str_encode(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    return str_convert(&ko_type_bytes, n_args, args, kw_args);
}
KO_DEFINE_CONST_FUN_OBJ_KW(str_encode_obj, 1, str_encode);

KO_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ko_obj_str_format);

// ---------------------------------------------------------------------------
// The shared table and its windows.

const ko_rom_map_elem_t array_bytearray_str_bytes_locals_table[KO_STR_LOCALS_TABLE_LEN] = {
    // array, bytearray
    {KO_ROM_QSTR(KO_QSTR_append), KO_ROM_PTR(&ko_obj_array_append_obj)},
    {KO_ROM_QSTR(KO_QSTR_extend), KO_ROM_PTR(&ko_obj_array_extend_obj)},
    // bytearray, bytes
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&ko_obj_bytes_hex_as_str_obj)},
    {KO_ROM_QSTR(KO_QSTR_fromhex), KO_ROM_PTR(&bytes_fromhex_obj)},
    {KO_ROM_QSTR(KO_QSTR_decode), KO_ROM_PTR(&bytes_decode_obj)},
    // bytearray, bytes, str
    {KO_ROM_QSTR(KO_QSTR_find), KO_ROM_PTR(&str_find_obj)},
    {KO_ROM_QSTR(KO_QSTR_rfind), KO_ROM_PTR(&str_rfind_obj)},
    {KO_ROM_QSTR(KO_QSTR_index), KO_ROM_PTR(&str_index_obj)},
    {KO_ROM_QSTR(KO_QSTR_rindex), KO_ROM_PTR(&str_rindex_obj)},
    {KO_ROM_QSTR(KO_QSTR_join), KO_ROM_PTR(&str_join_obj)},
    {KO_ROM_QSTR(KO_QSTR_split), KO_ROM_PTR(&str_split_obj)},
    {KO_ROM_QSTR(KO_QSTR_splitlines), KO_ROM_PTR(&str_splitlines_obj)},
    {KO_ROM_QSTR(KO_QSTR_rsplit), KO_ROM_PTR(&str_rsplit_obj)},
    {KO_ROM_QSTR(KO_QSTR_startswith), KO_ROM_PTR(&str_startswith_obj)},
    {KO_ROM_QSTR(KO_QSTR_endswith), KO_ROM_PTR(&str_endswith_obj)},
    {KO_ROM_QSTR(KO_QSTR_strip), KO_ROM_PTR(&str_strip_obj)},
    {KO_ROM_QSTR(KO_QSTR_lstrip), KO_ROM_PTR(&str_lstrip_obj)},
    {KO_ROM_QSTR(KO_QSTR_rstrip), KO_ROM_PTR(&str_rstrip_obj)},
    {KO_ROM_QSTR(KO_QSTR_format), KO_ROM_PTR(&str_format_obj)},
    {KO_ROM_QSTR(KO_QSTR_replace), KO_ROM_PTR(&str_replace_obj)},
    {KO_ROM_QSTR(KO_QSTR_count), KO_ROM_PTR(&str_count_obj)},
    {KO_ROM_QSTR(KO_QSTR_partition), KO_ROM_PTR(&str_partition_obj)},
    {KO_ROM_QSTR(KO_QSTR_rpartition), KO_ROM_PTR(&str_rpartition_obj)},
    {KO_ROM_QSTR(KO_QSTR_center), KO_ROM_PTR(&str_center_obj)},
    {KO_ROM_QSTR(KO_QSTR_lower), KO_ROM_PTR(&str_lower_obj)},
    {KO_ROM_QSTR(KO_QSTR_upper), KO_ROM_PTR(&str_upper_obj)},
    {KO_ROM_QSTR(KO_QSTR_isspace), KO_ROM_PTR(&str_isspace_obj)},
    {KO_ROM_QSTR(KO_QSTR_isalpha), KO_ROM_PTR(&str_isalpha_obj)},
    {KO_ROM_QSTR(KO_QSTR_isdigit), KO_ROM_PTR(&str_isdigit_obj)},
    {KO_ROM_QSTR(KO_QSTR_isupper), KO_ROM_PTR(&str_isupper_obj)},
    {KO_ROM_QSTR(KO_QSTR_islower), KO_ROM_PTR(&str_islower_obj)},
    // str
    {KO_ROM_QSTR(KO_QSTR_encode), KO_ROM_PTR(&str_encode_obj)},
};

// The windows are plain offsets and counts into the table, so adding, removing or moving an entry
// means adjusting these four lines and KO_STR_LOCALS_TABLE_LEN together. Entries 0 and 1 are
// append and extend.
KO_DEFINE_CONST_DICT_WITH_SIZE(ko_obj_array_locals_dict, (array_bytearray_str_bytes_locals_table + 0), 2);
// 2 entries shared with array, 3 shared with bytes (hex, fromhex, decode) and the 26 from find to
// islower make 31, which leaves out encode.
KO_DEFINE_CONST_DICT_WITH_SIZE(ko_obj_bytearray_locals_dict, (array_bytearray_str_bytes_locals_table + 0), 31);
// Starts at entry 2 to skip append and extend, which would change the object: 3 + 26 = 29.
KO_DEFINE_CONST_DICT_WITH_SIZE(ko_obj_bytes_locals_dict, (array_bytearray_str_bytes_locals_table + 2), 29);
// Starts at entry 5, after decode, and runs to the end of the table: the 26 common methods and
// encode make 27.
KO_DEFINE_CONST_DICT_WITH_SIZE(ko_obj_str_locals_dict, (array_bytearray_str_bytes_locals_table + 5), 27);
