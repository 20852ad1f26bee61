// array.array, bytearray and memoryview (the record and its invariants are in py/objarray.h).
//
// All three share the slots below; which one an object is comes from its type. Items are
// read and written through the typed value codec (py/binary.h) in native order. A store
// converts its value before it computes any address, and every index is checked against
// the length read after the conversions: converting an object may run Python code that
// resizes the very array being written.
#include "py/objarray.h"

#include <cstring>

#include "py/gc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Code shared by the three types asks this before it touches free. In an array or bytearray, free
// counts the spare items after len; in a view it is the offset, in items, of the first viewed item
// from items. Mixing the two up would grow into foreign memory or read the wrong item.
static inline bool is_memview(const ko_obj_array_t *o) {
    return o->base.type == &ko_type_memoryview;
}

static inline size_t item_size(char code) {
    return ko_binary_get_size('@', code, nullptr);
}

// The count is capped at what the field may hold. Capacity above the cap stays in the block but is
// no longer recorded, so the only cost is an earlier reallocation.
static inline void set_free(ko_obj_array_t *o, size_t n) {
    o->free = n > KO_ARRAY_FREE_MAX ? KO_ARRAY_FREE_MAX : n;
}

// Bytes of n items of size sz; MemoryError when the product overflows.
static size_t items_bytes(size_t n, size_t sz) {
    // Dividing avoids computing the product that might wrap: with sz 4, any n above SIZE_MAX / 4
    // is refused. The test for zero guards the division.
    if (sz != 0 && n > SIZE_MAX / sz) {
        m_malloc_fail(SIZE_MAX);
    }
    return n * sz;
}

// A pointer for zero-length buffers, so that no consumer ever sees a NULL buffer.
static uint8_t empty_items[1];

// ---------------------------------------------------------------------------
// Allocation.

static ko_obj_array_t *array_alloc(const ko_obj_type_t *type, char typecode) {
    // Sets only the type and the typecode; the length and the items pointer are left to the
    // caller.
    ko_obj_array_t *o = ko_obj_malloc(ko_obj_array_t, type);
    // The code shares its byte with flag bits such as KO_ARRAY_EXPORTED and KO_MEMVIEW_WRITABLE,
    // so it is stored unsigned and read back through ko_obj_array_typecode.
    o->typecode = (uint8_t)typecode;
    return o;
}

// The code alone picks the type: BYTEARRAY_TYPECODE gives a bytearray and any other code an array.
// The byte count is computed first, so an overflow raises before a record exists.
ko_obj_array_t *array_new(char typecode, size_t n) {
    size_t nbytes = items_bytes(n, item_size(typecode));
    ko_obj_array_t *o = array_alloc(typecode == BYTEARRAY_TYPECODE ? &ko_type_bytearray : &ko_type_array, typecode);
    o->len = n;
    o->items = m_malloc_without_collect(nbytes);  // zeroed; NULL for 0 bytes
    return o;
}

// Copies n bytes from items; with a null items the result stays zero-filled, since array_new hands
// out zeroed memory.
ko_obj_t ko_obj_new_bytearray(size_t n, const void *items) {
    ko_obj_array_t *o = array_new(BYTEARRAY_TYPECODE, n);
    if (items != nullptr && n != 0) {
        memcpy(o->items, items, n);
    }
    return KO_OBJ_FROM_PTR(o);
}

ko_obj_t ko_obj_new_bytearray_of_zeros(size_t n) {
    return KO_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, n));
}

// Nothing is copied: the object reads and writes the caller's memory directly, so that memory must
// stay valid as long as the object uses it. The first growth through array_resize switches the
// object to a block of its own.
ko_obj_t ko_obj_new_bytearray_by_ref(size_t n, void *items) {
    ko_obj_array_t *o = array_alloc(&ko_type_bytearray, BYTEARRAY_TYPECODE);
    o->len = n;
    o->items = items;
    return KO_OBJ_FROM_PTR(o);
}

// A view starts out writable and takes items as its base without copying. Callers that need a
// read-only view or a nonzero offset change typecode and free afterwards, as memoryview_make_new,
// slicing and cast do.
ko_obj_t ko_obj_new_memoryview(char typecode, size_t nitems, void *items) {
    ko_obj_array_t *o = array_alloc(&ko_type_memoryview, (char)((uint8_t)typecode | KO_MEMVIEW_WRITABLE));
    o->len = nitems;
    o->items = items;
    return KO_OBJ_FROM_PTR(o);
}

// Gives the items room for new_alloc items, keeping the first min(len, new_alloc). A block
// the heap owns and no view may point into is resized in place or moved; any other block
// (exported to a view, or memory handed over by reference) is copied and left alone.
// Raises MemoryError with the array unchanged. `free` is the caller's to set.
static void array_resize(ko_obj_array_t *o, size_t new_alloc) {
    size_t sz = item_size(ko_obj_array_typecode(o));
    size_t nbytes = items_bytes(new_alloc, sz);
    void *old = o->items;
    // A size of zero is taken to mean that the heap does not own this pointer, which is how memory
    // handed over by reference is told apart.
    size_t old_bytes = old != nullptr ? gc_nbytes(old) : 0;
    // A view keeps its own copy of the items pointer, which nothing updates when the array moves,
    // so an exported block must be neither freed nor moved. The bit is not cleared after the copy
    // below, so later resizes of the same array copy again.
    bool owned = old_bytes != 0 && !(o->typecode & KO_ARRAY_EXPORTED);
    if (owned) {
        // Size zero is handled apart so that an empty array ends with a null items pointer, the
        // same state array_new gives for zero items.
        if (nbytes == 0) {
            m_free(old);
            o->items = nullptr;
            return;
        }
        o->items = m_realloc(old, nbytes);
        return;
    }
    // The new block is obtained before the record changes, so a failed allocation leaves the old
    // items in place.
    void *p = m_malloc_without_collect(nbytes);
    // When shrinking, only what fits is kept: 10 items of 2 bytes cut to 4 items keep 8 of the 20
    // bytes. This reads the old len, so callers must update len only after the resize.
    size_t keep = o->len * sz;
    if (keep > nbytes) {
        keep = nbytes;
    }
    // With nothing to keep, either pointer may be null, and memcpy must not be given one.
    if (keep != 0) {
        memcpy(p, old, keep);
    }
    o->items = p;
}

// ---------------------------------------------------------------------------
// Construction.

// Fills a new array of `code` from an initializer: the raw bytes of a buffer (for bytearray,
// or when it is bytes or bytearray), else the items of an iterable.
static ko_obj_t array_construct(char code, ko_obj_t initializer) {
    ko_buffer_info_t bufinfo;
    // The source type decides between raw bytes and values. A bytes source for code 'H' is cut
    // into 2-byte items, while an array source for the same code is iterated and each value
    // converted. A bytearray takes the raw bytes of any buffer.
    if (((code == BYTEARRAY_TYPECODE || ko_obj_is_type(initializer, &ko_type_bytes) ||
          ko_obj_is_type(initializer, &ko_type_bytearray)) &&
         ko_get_buffer(initializer, &bufinfo, KO_BUFFER_READ))) {
        size_t sz = item_size(code);
        // The buffer length is in bytes, so it must divide evenly: 6 bytes make 3 items of size 2,
        // while 5 bytes raise ValueError.
        if (bufinfo.len % sz != 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        size_t n = bufinfo.len / sz;
        ko_obj_array_t *o = array_new(code, n);
        if (n != 0) {
            memcpy(o->items, bufinfo.buf, bufinfo.len);
        }
        return KO_OBJ_FROM_PTR(o);
    }

    // The length is only a hint. Without one it counts as 0, and every item then goes through
    // ko_obj_array_append.
    ko_obj_t len_in = ko_obj_len_maybe(initializer);
    size_t len = len_in == KO_OBJ_NULL ? 0 : (size_t)KO_OBJ_SMALL_INT_VALUE(len_in);
    // The array has its full hinted length from the start, with zeros in the slots not yet filled;
    // the end of the function corrects len if the hint was too high.
    ko_obj_array_t *o = array_new(code, len);
    ko_obj_t self = KO_OBJ_FROM_PTR(o);
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(initializer, &iter_buf);
    ko_obj_t item;
    size_t i = 0;
    while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
        // Items within the hint go straight into their slots. Later ones are appended, which works
        // because len equals i by then.
        if (i < len) {
            ko_binary_set_val_array(code, o->items, i, item);
        } else {
            ko_obj_array_append(self, item);
        }
        ++i;
    }
    if (i < len) {
        // The iterable gave fewer items than its length promised.
        set_free(o, o->free + (len - i));
        o->len = i;
    }
    return self;
}

// The element code named by a string argument; ValueError "bad typecode" for codes an array
// cannot hold.
static char typecode_arg(ko_obj_t code_in) {
    // Only the first character of the string counts.
    const char *s = ko_obj_str_get_str(code_in);
    char code = s[0];
    // The bytearray code needs its own refusal because array_new would accept it and return a
    // bytearray instead of an array.
    if (code == 'x' || code == BYTEARRAY_TYPECODE || code == '\0') {
        ko_raise_ValueError(KO_ERROR_TEXT("bad typecode"));
    }
    item_size(code);  // raises for unknown codes
    return code;
}

static ko_obj_t array_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 2, false);
    char code = typecode_arg(args[0]);
    if (n_args == 1) {
        return KO_OBJ_FROM_PTR(array_new(code, 0));
    }
    return array_construct(code, args[1]);
}

// The type of the first argument selects the meaning: an integer is a count of zero bytes, a
// string gives its stored bytes, and anything else goes to array_construct as a buffer or an
// iterable.
static ko_obj_t bytearray_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return KO_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, 0));
    }
    ko_obj_t arg = args[0];
    if (ko_obj_is_int(arg) || ko_obj_is_bool(arg)) {
        if (n_args > 1) {
            ko_raise_TypeError(KO_ERROR_TEXT("wrong number of arguments"));
        }
        ko_int_t n = ko_obj_get_int(arg);
        // The sign must be checked before the cast to size_t, which would turn -1 into the largest
        // possible size.
        if (n < 0) {
            ko_raise_ValueError(KO_ERROR_TEXT("negative count"));
        }
        return ko_obj_new_bytearray_of_zeros((size_t)n);
    }
    // Strings are caught before array_construct so that one without an encoding raises TypeError.
    if (ko_obj_is_str(arg)) {
        if (n_args == 1) {
            ko_raise_TypeError(KO_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = ko_obj_str_get_data(arg, &len);
        return ko_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, arg);
}

// Builds the view in three steps: create it over the object's buffer, fix up its base or mark the
// source as exported, then find out whether it may be written.
static ko_obj_t memoryview_make_new(const ko_obj_type_t *type, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    ko_arg_check_num(n_args, n_kw, 1, 1, false);
    ko_obj_t obj = args[0];
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(obj, &bufinfo, KO_BUFFER_READ);
    // The mask drops flag bits, leaving the plain code that item_size understands.
    char code = (char)(bufinfo.typecode & KO_ARRAY_CODE_MASK);
    size_t sz = item_size(code);
    // Lengths of views are in items: an array of three 2-byte items offers 6 bytes, which gives a
    // view of length 3.
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(ko_obj_new_memoryview(code, bufinfo.len / sz, bufinfo.buf));
    // The buffer pointer obtained above already includes the source view's offset. Putting back
    // the source's items and free keeps the pointer at the base and the offset separate, the form
    // that slicing and cast expect.
    if (ko_obj_is_type(obj, &ko_type_memoryview)) {
        // A view of a view shares the base pointer and offset of the first one.
        const ko_obj_array_t *src = (const ko_obj_array_t *)KO_OBJ_TO_PTR(obj);
        o->items = src->items;
        o->free = src->free;
    } else {
        // The array behind the buffer (itself, or the native part of a subclass instance)
        // must no longer free or shrink its block.
        ko_obj_t native = obj;
        // An instance of a user subclass is not itself an array record, so the flag has to go on
        // its native part. Objects with neither kind of native part, such as bytes, have nothing
        // to mark.
        if (!ko_obj_is_type(obj, &ko_type_array) && !ko_obj_is_type(obj, &ko_type_bytearray)) {
            native = ko_obj_subclass_native(obj, &ko_type_bytearray);
            if (native == KO_OBJ_NULL) {
                native = ko_obj_subclass_native(obj, &ko_type_array);
            }
        }
        if (native != KO_OBJ_NULL) {
            ((ko_obj_array_t *)KO_OBJ_TO_PTR(native))->typecode |= KO_ARRAY_EXPORTED;
        }
    }
    ko_buffer_info_t wbuf;
    // Asking for a writable buffer is the test of writability. A read-only view refuses it in
    // array_get_buffer, so a view made from one is read-only too.
    if (!ko_get_buffer(obj, &wbuf, KO_BUFFER_WRITE)) {
        o->typecode &= ~(size_t)KO_MEMVIEW_WRITABLE;
    }
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// Printing.

static void array_print(const ko_print_t *print, ko_obj_t o_in, ko_print_kind_t kind) {
    // Items are read from the start of the block, without a view's offset. That holds because only
    // array and bytearray install this printer.
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(o_in);
    char code = ko_obj_array_typecode(o);
    if (code == BYTEARRAY_TYPECODE) {
        ko_print_str(print, "bytearray(b");
        ko_str_print_quoted(print, o->items != nullptr ? (const uint8_t *)o->items : empty_items, o->len, true);
        ko_print_str(print, ")");
        return;
    }
    ko_printf(print, "array('%c'", code);
    if (o->len > 0) {
        ko_print_str(print, ", [");
        for (size_t i = 0; i < o->len; ++i) {
            if (i > 0) {
                ko_print_str(print, ", ");
            }
            ko_obj_print_helper(print, ko_binary_get_val_array(code, o->items, i), PRINT_REPR);
        }
        ko_print_str(print, "]");
    }
    ko_print_str(print, ")");
}

// ---------------------------------------------------------------------------
// Growth: append and extend.

// The value to store, converted now if converting it later could run Python code.
static ko_obj_t plain_value(char code, ko_obj_t v) {
    // These types convert without calling user code, so they can be passed on as they are.
    // Anything else may have a conversion method written in Python, which must have finished
    // before an address in the array is used.
    if (KO_OBJ_IS_SMALL_INT(v) || ko_obj_is_float(v) || ko_obj_is_bool(v) || ko_obj_is_type(v, &ko_type_int)) {
        return v;
    }
    // The float codes need a float conversion; going through an integer would lose the fraction.
    if (code == 'f' || code == 'd' || code == 'e') {
        return ko_obj_new_float(ko_obj_get_float(v));
    }
    return ko_obj_new_int(ko_obj_get_int(v));
}

// The array or bytearray record behind self: itself, or the native part of an instance of
// a user subclass (whose methods are called with the instance).
static ko_obj_array_t *growable_self(ko_obj_t self_in) {
    if (ko_obj_is_type(self_in, &ko_type_bytearray) || ko_obj_is_type(self_in, &ko_type_array)) {
        return (ko_obj_array_t *)KO_OBJ_TO_PTR(self_in);
    }
    ko_obj_t native = ko_obj_subclass_native(self_in, &ko_type_bytearray);
    if (native == KO_OBJ_NULL) {
        native = ko_obj_subclass_native(self_in, &ko_type_array);
    }
    // Neither kind of record was found, so the check raises TypeError. Views are refused here as
    // well, which matters because append and extend treat free as spare room.
    if (native == KO_OBJ_NULL) {
        ko_arg_validate_type(self_in, &ko_type_array, KO_QSTR_self);
    }
    return (ko_obj_array_t *)KO_OBJ_TO_PTR(native);
}

// The value is converted first, and only then are free, len and items read, because the conversion
// may run code that appends to this same array.
ko_obj_t ko_obj_array_append(ko_obj_t self_in, ko_obj_t arg) {
    ko_obj_array_t *o = growable_self(self_in);
    char code = ko_obj_array_typecode(o);
    arg = plain_value(code, arg);
    if (o->free == 0) {
        // Growing by 8 items at a time spares most appends a reallocation. An array of 10 with no
        // room gets a block for 18; after the store below it has len 11 and free 7.
        array_resize(o, o->len + 8);
        set_free(o, 8);
        // The spare items past the new one must read as zero (a moved block is not zeroed).
        size_t sz = item_size(code);
        memset((uint8_t *)o->items + o->len * sz, 0, 8 * sz);
    }
    // A range or type error leaves the array as it was (apart from spare capacity).
    ko_binary_set_val_array(code, o->items, o->len, arg);
    // The counters move only after the store succeeded, so an item that raised is never counted.
    o->len += 1;
    o->free -= 1;
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_obj_array_append_obj, ko_obj_array_append);

// A buffer is appended as raw bytes in this array's own code, without converting values. Any other
// iterable is appended item by item, so if one item raises, those before it stay in the array.
ko_obj_t ko_obj_array_extend(ko_obj_t self_in, ko_obj_t arg_in) {
    ko_obj_array_t *o = growable_self(self_in);
    char code = ko_obj_array_typecode(o);
    ko_buffer_info_t arg_bufinfo;
    if (ko_get_buffer(arg_in, &arg_bufinfo, KO_BUFFER_READ)) {
        size_t sz = item_size(code);
        // Only whole items are taken: 5 bytes added to an array of 2-byte items give 2 items.
        size_t n = arg_bufinfo.len / sz;
        const uint8_t *src = (const uint8_t *)arg_bufinfo.buf;
        if (o->free < n) {
            // A source inside the block being resized (the array extending itself) is read
            // from the block that replaces it.
            const uint8_t *old = (const uint8_t *)o->items;
            // Must be worked out before the resize, since the old block may be gone afterwards.
            // When an array of three 2-byte items extends itself, the offset is 0, the block
            // becomes 12 bytes, and bytes 0 to 5 of the new block are copied to 6 to 11.
            bool inside = old != nullptr && src >= old && src < old + o->len * sz;
            size_t src_offset = inside ? (size_t)(src - old) : 0;
            array_resize(o, o->len + n);
            // The block was sized to hold exactly the old and new items, so no room is left over.
            o->free = 0;
            if (inside) {
                src = (const uint8_t *)o->items + src_offset;
            }
        } else {
            o->free -= n;
        }
        if (n != 0) {
            // Source and target may lie in the same block, hence memmove. The position uses the
            // old len, which is raised only afterwards.
            memmove((uint8_t *)o->items + o->len * sz, src, n * sz);
        }
        o->len += n;
        return ko_const_none;
    }
    ko_obj_iter_buf_t iter_buf;
    ko_obj_t iterable = ko_getiter(arg_in, &iter_buf);
    ko_obj_t item;
    // The loop appends to the native record directly, so a subclass instance is unwrapped only
    // once.
    ko_obj_t self = KO_OBJ_FROM_PTR(o);
    while ((item = ko_iternext(iterable)) != KO_OBJ_NULL) {
        ko_obj_array_append(self, item);
    }
    return ko_const_none;
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_obj_array_extend_obj, ko_obj_array_extend);

// ---------------------------------------------------------------------------
// Operators.

static ko_obj_t array_unary_op(ko_unary_op_t op, ko_obj_t o_in) {
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(o_in);
    switch (op) {
        case KO_UNARY_OP_BOOL:
            return ko_obj_new_bool(o->len != 0);
        case KO_UNARY_OP_LEN:
            // The length is in items, not bytes, for views as well.
            return KO_OBJ_NEW_SMALL_INT(o->len);
        default:
            return KO_OBJ_NULL;
    }
}

// The buffer of an operand for comparisons. Text strings never compare equal to bytes-like
// objects, so they count as having none.
static bool compare_operand_buffer(ko_obj_t o, ko_buffer_info_t *bufinfo) {
    if (ko_obj_is_str(o)) {
        return false;
    }
    return ko_get_buffer(o, bufinfo, KO_BUFFER_READ);
}

// A repetition count: an int (small or big); a negative count counts as 0. False for any
// other operand.
static bool repeat_count(ko_obj_t rhs, size_t *count) {
    if (KO_OBJ_IS_SMALL_INT(rhs)) {
        ko_int_t n = KO_OBJ_SMALL_INT_VALUE(rhs);
        *count = n < 0 ? 0 : (size_t)n;
        return true;
    }
    // The sign of a big int is looked at before its value is fetched, so a hugely negative count
    // becomes 0 without having to fit a machine integer.
    if (ko_obj_is_type(rhs, &ko_type_int)) {
        *count = ko_obj_int_sign(rhs) < 0 ? 0 : (size_t)ko_obj_get_int(rhs);
        return true;
    }
    return false;
}

// A result of KO_OBJ_NULL means that the operation is not supported for these operands. Views
// share this function, so each branch that works on items directly either refuses them or applies
// their offset.
static ko_obj_t array_binary_op(ko_binary_op_t op, ko_obj_t lhs_in, ko_obj_t rhs_in) {
    ko_obj_array_t *lhs = (ko_obj_array_t *)KO_OBJ_TO_PTR(lhs_in);
    char code = ko_obj_array_typecode(lhs);
    switch (op) {
        case KO_BINARY_OP_ADD: {
            if (is_memview(lhs)) {
                return KO_OBJ_NULL;
            }
            ko_buffer_info_t rhs_bufinfo;
            ko_get_buffer_raise(rhs_in, &rhs_bufinfo, KO_BUFFER_READ);
            size_t sz = item_size(code);
            // The right side is taken as raw bytes in the left side's code, as in
            // ko_obj_array_extend, and the result has the left side's code.
            size_t rhs_n = rhs_bufinfo.len / sz;
            ko_obj_array_t *res = array_new(code, lhs->len + rhs_n);
            if (lhs->len != 0) {
                memcpy(res->items, lhs->items, lhs->len * sz);
            }
            if (rhs_n != 0) {
                memcpy((uint8_t *)res->items + lhs->len * sz, rhs_bufinfo.buf, rhs_n * sz);
            }
            return KO_OBJ_FROM_PTR(res);
        }
        // The array grows in place, and the original left operand is returned so that a subclass
        // instance keeps its identity.
        case KO_BINARY_OP_INPLACE_ADD:
            if (is_memview(lhs)) {
                return KO_OBJ_NULL;
            }
            ko_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case KO_BINARY_OP_MULTIPLY:
        case KO_BINARY_OP_REVERSE_MULTIPLY:
        case KO_BINARY_OP_INPLACE_MULTIPLY: {
            size_t count;
            if (!repeat_count(rhs_in, &count)) {
                return KO_OBJ_NULL;
            }
            size_t sz = item_size(code);
            size_t len = lhs->len;
            size_t new_len = ko_seq_multiply_len(len, count);
            // Called only for its overflow check, so that an impossible size raises before
            // anything is allocated or changed.
            items_bytes(new_len, sz);
            if (op != KO_BINARY_OP_INPLACE_MULTIPLY) {
                // Repeating a view produces an array or bytearray with memory of its own, chosen
                // by array_new from the view's code.
                ko_obj_array_t *res = array_new(code, new_len);
                if (new_len != 0) {
                    // A view's first item lies free items after its base; for the other types free
                    // is spare room and must not be added.
                    const void *src = is_memview(lhs) ? (uint8_t *)lhs->items + lhs->free * sz : lhs->items;
                    ko_seq_multiply(src, sz, len, count, res->items);
                }
                return KO_OBJ_FROM_PTR(res);
            }
            if (is_memview(lhs)) {
                return KO_OBJ_NULL;
            }
            if (new_len > len) {
                array_resize(lhs, new_len);
                // The resize kept the first len items, and each pass copies them to the next slot:
                // with len 3 and count 3, copies go to positions 3 and 6.
                for (size_t i = 1; i < count; ++i) {
                    memcpy((uint8_t *)lhs->items + i * len * sz, lhs->items, len * sz);
                }
            } else if (new_len < len) {
                array_resize(lhs, new_len);
            }
            // Set after the resize, which needs the old length to know how much to keep.
            lhs->len = new_len;
            lhs->free = 0;
            return lhs_in;
        }
        case KO_BINARY_OP_CONTAINS: {
            ko_buffer_info_t rhs_bufinfo;
            if (ko_get_buffer(rhs_in, &rhs_bufinfo, KO_BUFFER_READ)) {
                // Only a bytearray searches for a run of bytes; for arrays and views a buffer
                // operand is reported as not contained.
                if (!ko_obj_is_type(lhs_in, &ko_type_bytearray)) {
                    return ko_const_false;
                }
                const uint8_t *data = lhs->len != 0 ? (const uint8_t *)lhs->items : empty_items;
                return ko_obj_new_bool(find_subbytes(data, lhs->len, (const uint8_t *)rhs_bufinfo.buf,
                                                     rhs_bufinfo.len, 1) != nullptr);
            }
            if (ko_obj_is_int(rhs_in) || ko_obj_is_bool(rhs_in) || ko_obj_is_float(rhs_in)) {
                ko_raise_msg(&ko_type_NotImplementedError, nullptr);
            }
            return ko_const_false;
        }
        case KO_BINARY_OP_LESS:
        case KO_BINARY_OP_MORE:
        case KO_BINARY_OP_EQUAL:
        case KO_BINARY_OP_LESS_EQUAL:
        case KO_BINARY_OP_MORE_EQUAL: {
            ko_buffer_info_t lhs_bufinfo;
            ko_buffer_info_t rhs_bufinfo;
            if (!compare_operand_buffer(rhs_in, &rhs_bufinfo)) {
                return ko_const_false;
            }
            // The result can be ignored because array_get_buffer refuses only requests for
            // writing.
            ko_get_buffer(lhs_in, &lhs_bufinfo, KO_BUFFER_READ);
            // Codes reduced to lower case; bytearray's code is an unsigned 'b'.
            int lcode = lhs_bufinfo.typecode == BYTEARRAY_TYPECODE ? 'B' : lhs_bufinfo.typecode;
            int rcode = rhs_bufinfo.typecode == BYTEARRAY_TYPECODE ? 'B' : rhs_bufinfo.typecode;
            // Upper-case codes are the unsigned ones, so this must be read before the codes are
            // folded to lower case.
            bool is_unsigned = lcode <= 'Z' || rcode <= 'Z';
            lcode |= 0x20;
            rcode |= 0x20;
            // Bytes are compared directly, which tests equality for integers of one size. Two
            // signed operands are not ordered this way: as bytes, -1 is 0xff and would sort above
            // 1. Floats are left out because 0.0 and -0.0 are equal with different bytes. Other
            // pairs raise NotImplementedError.
            if (lcode == rcode && lcode != 'f' && lcode != 'd' && (op == KO_BINARY_OP_EQUAL || is_unsigned)) {
                return ko_obj_new_bool(ko_seq_cmp_bytes(op, (const uint8_t *)lhs_bufinfo.buf, lhs_bufinfo.len,
                                                        (const uint8_t *)rhs_bufinfo.buf, rhs_bufinfo.len));
            }
            ko_raise_msg(&ko_type_NotImplementedError, nullptr);
        }
        default:
            return KO_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------
// Subscription.

[[noreturn]] static void raise_incompatible(void) {
    ko_raise_ValueError(KO_ERROR_TEXT("lhs and rhs should be compatible"));
}

// a[start:stop] = value for a unit-step slice (see the file comment of py/objarray.h for
// the memory rules). Returns NULL when the store is unsupported (a read-only view).
static ko_obj_t array_store_slice(ko_obj_array_t *o, const ko_bound_slice_t *slice, ko_obj_t value) {
    char code = ko_obj_array_typecode(o);
    size_t sz = item_size(code);
    const uint8_t *src;
    size_t src_len;
    if (ko_obj_is_type(value, &ko_type_array) || ko_obj_is_type(value, &ko_type_bytearray) ||
        ko_obj_is_type(value, &ko_type_memoryview)) {
        const ko_obj_array_t *s = (const ko_obj_array_t *)KO_OBJ_TO_PTR(value);
        // Only the item sizes must agree, not the codes, because the bytes are copied without
        // conversion.
        if (item_size(ko_obj_array_typecode(s)) != sz) {
            raise_incompatible();
        }
        src = (const uint8_t *)s->items;
        // The source may itself be a view, whose items begin at its offset.
        if (is_memview(s)) {
            src += s->free * sz;
        }
        src_len = s->len;
    } else if (ko_obj_is_type(value, &ko_type_bytes)) {
        if (sz != 1) {
            raise_incompatible();
        }
        size_t n;
        src = (const uint8_t *)ko_obj_str_get_data(value, &n);
        src_len = n;
    } else {
        ko_raise_NotImplementedError(KO_ERROR_TEXT("array/bytes required on right side"));
    }

    size_t start = (size_t)slice->start;
    size_t stop = (size_t)slice->stop;
    // The change in length, in items and signed: replacing a[2:5] with one item gives 1 - 3 = -2.
    ko_int_t adj = (ko_int_t)src_len - (ko_int_t)(stop - start);
    if (is_memview(o)) {
        if (!(o->typecode & KO_MEMVIEW_WRITABLE)) {
            return KO_OBJ_NULL;
        }
        // A view cannot change its length, so the source must have exactly as many items as the
        // slice.
        if (adj != 0) {
            raise_incompatible();
        }
        if (src_len != 0) {
            // The source may be another view of the same memory, so the ranges can overlap.
            memmove((uint8_t *)o->items + (o->free + start) * sz, src, src_len * sz);
        }
        return ko_const_none;
    }

    // A source inside this array's own block (the array itself, or a view of it) is copied
    // first, so that moving the tail cannot overwrite it.
    size_t src_bytes = src_len * sz;
    uint8_t *tmp = nullptr;
    const uint8_t *block = (const uint8_t *)o->items;
    // The spare room counts as part of the block, since a view made before the array shrank can
    // still reach into it.
    size_t block_bytes = (o->len + o->free) * sz;
    if (src_bytes != 0 && block != nullptr && src < block + block_bytes && src + src_bytes > block) {
        // Allocated before the array is touched, so a MemoryError here leaves it unchanged.
        tmp = (uint8_t *)m_malloc_without_collect(src_bytes);
        memcpy(tmp, src, src_bytes);
        src = tmp;
    }

    if (adj > 0) {
        if (o->free < (size_t)adj) {
            array_resize(o, o->len + (size_t)adj);
            o->free = 0;
        } else {
            o->free -= (size_t)adj;
        }
        uint8_t *items = (uint8_t *)o->items;
        // When growing, the tail must move away before the source is written over its place. With
        // len 5 and a[1:2] given 3 items, items 2 to 4 move to 4 to 6, the source fills 1 to 3,
        // and len becomes 7.
        memmove(items + (start + src_len) * sz, items + stop * sz, (o->len - stop) * sz);
        memcpy(items + start * sz, src, src_bytes);
    } else {
        uint8_t *items = (uint8_t *)o->items;
        if (src_bytes != 0) {
            // When shrinking, the source ends at or before stop and cannot touch the tail, so it
            // may be written first. With len 5 and a[1:4] given 1 item, the source goes to 1 and
            // item 4 moves to 2, leaving len 3.
            memcpy(items + start * sz, src, src_bytes);
        }
        if (o->len != stop) {
            memmove(items + (start + src_len) * sz, items + stop * sz, (o->len - stop) * sz);
        }
        // The freed items stay in the block as spare room; nothing is given back to the heap.
        set_free(o, o->free + (size_t)(-adj));
    }
    // Updated last, because the resize and the tail moves above work from the old length.
    o->len = (size_t)((ko_int_t)o->len + adj);
    if (tmp != nullptr) {
        m_free(tmp);
    }
    return ko_const_none;
}

// Handles loads and stores for all three types: KO_OBJ_SENTINEL as value asks for a load,
// KO_OBJ_NULL for a deletion, and anything else is stored. A KO_OBJ_NULL result reports an
// unsupported operation, such as writing to a read-only view.
static ko_obj_t array_subscr(ko_obj_t self_in, ko_obj_t index_in, ko_obj_t value) {
    if (value == KO_OBJ_NULL) {
        return KO_OBJ_NULL;  // items cannot be deleted
    }
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(self_in);
    char code = ko_obj_array_typecode(o);

    // The common case first: a small int index in range.
    if (KO_LIKELY(KO_OBJ_IS_SMALL_INT(index_in))) {
        ko_int_t i = KO_OBJ_SMALL_INT_VALUE(index_in);
        if (i < 0) {
            i += (ko_int_t)o->len;
        }
        // The unsigned comparison covers both ends: with len 5, index -6 becomes -1, which is huge
        // as unsigned and fails. Such an index falls through to ko_get_index at the end.
        if ((ko_uint_t)i < o->len) {
            size_t pos = (size_t)i + (is_memview(o) ? o->free : 0);
            if (value == KO_OBJ_SENTINEL) {
                if (code == BYTEARRAY_TYPECODE) {
                    return KO_OBJ_NEW_SMALL_INT(((const uint8_t *)o->items)[pos]);
                }
                return ko_binary_get_val_array(code, o->items, pos);
            }
            if (is_memview(o) && !(o->typecode & KO_MEMVIEW_WRITABLE)) {
                return KO_OBJ_NULL;
            }
            if (code == BYTEARRAY_TYPECODE && KO_OBJ_IS_SMALL_INT(value)) {
                ko_int_t v = KO_OBJ_SMALL_INT_VALUE(value);
                // A value outside 0 to 255 is not stored here but left to the typed codec.
                if ((ko_uint_t)v <= 0xff) {
                    ((uint8_t *)o->items)[pos] = (uint8_t)v;
                    return ko_const_none;
                }
            }
            value = plain_value(code, value);
            ko_binary_set_val_array(code, o->items, pos, value);
            return ko_const_none;
        }
    }

    if (ko_obj_is_type(index_in, &ko_type_slice)) {
        ko_obj_slice_t tmp;
        // The slice is reduced to plain bounds before o->len is read in the next call, so the
        // limits are taken from the length as it stands afterwards.
        ko_obj_t slice_in = ko_obj_slice_plain(index_in, &tmp);
        ko_bound_slice_t slice;
        if (!ko_seq_get_fast_slice_indexes(o->len, slice_in, &slice)) {
            ko_raise_NotImplementedError(KO_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        if (value != KO_OBJ_SENTINEL) {
            return array_store_slice(o, &slice, value);
        }
        size_t sz = item_size(code);
        size_t n = (size_t)(slice.stop - slice.start);
        if (is_memview(o)) {
            // Offsets add up along nested slices: a view at offset 4 sliced [2:5] gives offset 6
            // and length 3, still on the same base pointer.
            size_t offset = o->free + (size_t)slice.start;
            if (offset > KO_MEMVIEW_OFFSET_MAX) {
                ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("memoryview offset too large"));
            }
            ko_obj_array_t *res = (ko_obj_array_t *)KO_OBJ_TO_PTR(ko_obj_new_memoryview(code, n, o->items));
            // Copying the whole typecode byte hands on the writable flag, so a slice of a
            // read-only view stays read-only. The new view would otherwise be writable.
            res->typecode = o->typecode;
            res->free = offset;
            return KO_OBJ_FROM_PTR(res);
        }
        // Slicing an array or bytearray copies the items, so later writes to either object do not
        // show in the other.
        ko_obj_array_t *res = array_new(code, n);
        if (n != 0) {
            memcpy(res->items, (const uint8_t *)o->items + (size_t)slice.start * sz, n * sz);
        }
        return KO_OBJ_FROM_PTR(res);
    }

    // Any other index: normalised (which may run Python code), then checked again.
    size_t i = ko_get_index(o->base.type, o->len, index_in, false);
    if (value != KO_OBJ_SENTINEL) {
        // Checked before the conversion, so a store that cannot happen does not run the value's
        // conversion code.
        if (is_memview(o) && !(o->typecode & KO_MEMVIEW_WRITABLE)) {
            return KO_OBJ_NULL;
        }
        value = plain_value(code, value);
    }
    // The length is read again because converting the value may have shrunk the array: index 4 was
    // fine for 5 items, but if 3 are left it must raise instead of writing past them.
    if (i >= o->len) {
        ko_raise_IndexError(KO_ERROR_TEXT("index out of range"));
    }
    size_t pos = i + (is_memview(o) ? o->free : 0);
    if (value == KO_OBJ_SENTINEL) {
        return ko_binary_get_val_array(code, o->items, pos);
    }
    ko_binary_set_val_array(code, o->items, pos, value);
    return ko_const_none;
}

// ---------------------------------------------------------------------------
// Buffer protocol and iteration.

static ko_int_t array_get_buffer(ko_obj_t o_in, ko_buffer_info_t *bufinfo, ko_uint_t flags) {
    ko_obj_array_t *o = (ko_obj_array_t *)KO_OBJ_TO_PTR(o_in);
    char code = ko_obj_array_typecode(o);
    size_t sz = item_size(code);
    uint8_t *buf = (uint8_t *)o->items;
    if (is_memview(o)) {
        if ((flags & KO_BUFFER_WRITE) && !(o->typecode & KO_MEMVIEW_WRITABLE)) {
            return 1;
        }
        // Consumers get the address of the first viewed item and need not know about the offset.
        buf += o->free * sz;
    }
    bufinfo->buf = buf != nullptr ? buf : empty_items;
    // The length is reported in bytes, so callers that count items divide it by the item size.
    bufinfo->len = o->len * sz;
    bufinfo->typecode = code;
    return 0;
}

// The array iterator lives in the caller's iteration buffer.
struct ko_obj_array_it_t {
    ko_obj_base_t base;
    // The record is kept rather than its items pointer, because the block may move while the
    // iteration is running.
    ko_obj_array_t *array;
    size_t offset;
    size_t cur;
};

// Length and items are read anew on each step, so an array that grows during the loop yields the
// added items too, and one that shrinks ends the loop early.
static ko_obj_t array_it_iternext(ko_obj_t self_in) {
    ko_obj_array_it_t *self = (ko_obj_array_it_t *)KO_OBJ_TO_PTR(self_in);
    ko_obj_array_t *a = self->array;
    if (self->cur < a->len) {
        return ko_binary_get_val_array(ko_obj_array_typecode(a), a->items, self->offset + self->cur++);
    }
    return KO_OBJ_NULL;
}

KO_DEFINE_CONST_OBJ_TYPE(ko_type_array_it, KO_QSTR_iterator, KO_TYPE_FLAG_ITER_IS_ITERNEXT, iternext,
                         array_it_iternext);

static ko_obj_t array_getiter(ko_obj_t o_in, ko_obj_iter_buf_t *iter_buf) {
    ko_obj_array_t *a = (ko_obj_array_t *)KO_OBJ_TO_PTR(o_in);
    ko_obj_array_it_t *o = ko_obj_iter_new<ko_obj_array_it_t>(iter_buf, &ko_type_array_it);
    o->array = a;
    // The start offset is taken once, when the iterator is made; for an array or bytearray it must
    // be 0, as free is spare room there.
    o->offset = is_memview(a) ? a->free : 0;
    o->cur = 0;
    return KO_OBJ_FROM_PTR(o);
}

// ---------------------------------------------------------------------------
// memoryview methods.

static ko_obj_t memoryview_cast(ko_obj_t self_in, ko_obj_t typecode_in) {
    if (!ko_obj_is_type(self_in, &ko_type_memoryview)) {
        ko_obj_t native = ko_obj_subclass_native(self_in, &ko_type_memoryview);
        if (native == KO_OBJ_NULL) {
            ko_arg_validate_type(self_in, &ko_type_memoryview, KO_QSTR_self);
        }
        self_in = native;
    }
    ko_obj_array_t *self = (ko_obj_array_t *)KO_OBJ_TO_PTR(self_in);
    const char *s = ko_obj_str_get_str(typecode_in);
    char new_code = s[0];
    size_t new_size = item_size(new_code);
    size_t old_size = item_size(ko_obj_array_typecode(self));
    // Sizes are compared in bytes: 8 one-byte items become 4 two-byte items, while 7 cannot be
    // split and raise TypeError.
    size_t nbytes = self->len * old_size;
    if (nbytes % new_size != 0) {
        ko_raise_TypeError(KO_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    // The offset must convert evenly as well: from one-byte to two-byte items, offset 2 becomes 1,
    // while offset 3 is refused.
    size_t byte_offset = self->free * old_size;
    if (byte_offset % new_size != 0) {
        // The view starts inside an item of the new size, which an item offset cannot say.
        ko_raise_ValueError(KO_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    // Casting to smaller items raises the offset count, so one that fitted before may now exceed
    // the limit.
    if (byte_offset / new_size > KO_MEMVIEW_OFFSET_MAX) {
        ko_raise_msg(&ko_type_OverflowError, KO_ERROR_TEXT("memoryview offset too large"));
    }
    ko_obj_array_t *res = (ko_obj_array_t *)KO_OBJ_TO_PTR(ko_obj_new_memoryview(new_code, nbytes / new_size,
                                                                                self->items));
    // Replaces the writable flag set by ko_obj_new_memoryview with that of the source, so a cast
    // cannot make a read-only view writable.
    res->typecode = (uint8_t)new_code | (self->typecode & KO_MEMVIEW_WRITABLE);
    res->free = byte_offset / new_size;
    return KO_OBJ_FROM_PTR(res);
}
KO_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

// tobytes(): a bytes copy of the viewed memory.
static ko_obj_t memoryview_tobytes(ko_obj_t self_in) {
    // Going through the buffer protocol applies the view's offset and gives the length in bytes.
    ko_buffer_info_t bufinfo;
    ko_get_buffer_raise(self_in, &bufinfo, KO_BUFFER_READ);
    return ko_obj_new_bytes((const uint8_t *)bufinfo.buf, bufinfo.len);
}
KO_DEFINE_CONST_FUN_OBJ_1(memoryview_tobytes_obj, memoryview_tobytes);

static const ko_rom_map_elem_t memoryview_locals_table[] = {
    {KO_ROM_QSTR(KO_QSTR_cast), KO_ROM_PTR(&memoryview_cast_obj)},
    {KO_ROM_QSTR(KO_QSTR_tobytes), KO_ROM_PTR(&memoryview_tobytes_obj)},
    {KO_ROM_QSTR(KO_QSTR_hex), KO_ROM_PTR(&ko_obj_bytes_hex_as_str_obj)},
};
KO_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

// ---------------------------------------------------------------------------
// The types.

KO_DEFINE_CONST_OBJ_TYPE(ko_type_array, KO_QSTR_array, KO_TYPE_FLAG_NONE,
                         make_new, array_make_new,
                         print, array_print,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&ko_obj_array_locals_dict);

KO_DEFINE_CONST_OBJ_TYPE(ko_type_bytearray, KO_QSTR_bytearray,
                         KO_TYPE_FLAG_EQ_ANY_TYPE | KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, bytearray_make_new,
                         print, array_print,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&ko_obj_bytearray_locals_dict);

// Shares the array slots, which test is_memview where the layouts differ. It has no print slot of
// its own, since array_print does not apply a view's offset.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_memoryview, KO_QSTR_memoryview,
                         KO_TYPE_FLAG_EQ_ANY_TYPE | KO_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, memoryview_make_new,
                         unary_op, array_unary_op,
                         binary_op, array_binary_op,
                         subscr, array_subscr,
                         getiter, array_getiter,
                         buffer, array_get_buffer,
                         locals_dict, (ko_obj_dict_t *)&memoryview_locals_dict);
