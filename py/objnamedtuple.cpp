// collections.namedtuple and attribute tuples (the records are described in
// py/objnamedtuple.h).
#include "py/objnamedtuple.h"

#include <cstring>

#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"

// The position of `name` among the fields, or -1.
static ko_int_t field_index(const qstr *fields, size_t n_fields, qstr name) {
    for (size_t i = 0; i < n_fields; ++i) {
        if (fields[i] == name) {
            return (ko_int_t)i;
        }
    }
    return -1;
}

static ko_int_t field_index_short(const qstr_short_t *fields, size_t n_fields, qstr name) {
    for (size_t i = 0; i < n_fields; ++i) {
        if (fields[i] == name) {
            return (ko_int_t)i;
        }
    }
    return -1;
}

// Loads that are not fields fall back on tuple's own methods (count, index).
static void tuple_method_lookup(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    ko_map_t *locals = &KO_OBJ_TYPE_GET_SLOT(&ko_type_tuple, locals_dict)->map;
    ko_map_elem_t *elem = ko_map_lookup(locals, KO_OBJ_NEW_QSTR(attr), KO_MAP_LOOKUP);
    if (elem != nullptr) {
        ko_convert_member_lookup(self_in, &ko_type_tuple, elem->value, dest);
    }
}

[[noreturn]] static void raise_cant_set(void) {
    ko_raise_AttributeError(KO_ERROR_TEXT("can't set attribute"));
}

// "(" name=repr, ... ")" for the fields of a tuple.
template <typename Q>
static void print_fields(const ko_print_t *print, const ko_obj_tuple_t *t, const Q *fields) {
    ko_print_str(print, "(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ko_print_str(print, ", ");
        }
        ko_printf(print, "%q=", (qstr)fields[i]);
        ko_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ko_print_str(print, ")");
}

// ---------------------------------------------------------------------------
// Named tuples.

static const ko_obj_namedtuple_type_t *namedtuple_type_of(ko_obj_t self_in) {
    return (const ko_obj_namedtuple_type_t *)ko_obj_get_type(self_in);
}

void ko_obj_namedtuple_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    const ko_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    ko_printf(print, "%q", (qstr)type->name);
    print_fields(print, (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in), type->fields);
}

static ko_obj_t namedtuple_make_new(const ko_obj_type_t *type_in, size_t n_args, size_t n_kw, const ko_obj_t *args) {
    const ko_obj_namedtuple_type_t *type = (const ko_obj_namedtuple_type_t *)type_in;
    size_t n_fields = type->n_fields;
    if (n_args + n_kw != n_fields) {
        ko_raise_TypeError_varg(KO_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)n_fields, (int)(n_args + n_kw));
    }
    // Allocated with every item NULL, filled, then retyped before anyone sees it.
    ko_obj_t tuple = ko_obj_new_tuple(n_fields, nullptr);
    ko_obj_tuple_t *t = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(tuple);
    if (n_args != 0) {
        memcpy(t->items, args, n_args * sizeof(ko_obj_t));
    }
    for (size_t i = 0; i < n_kw; ++i) {
        qstr kw = ko_obj_str_get_qstr(args[n_args + 2 * i]);
        ko_int_t id = field_index(type->fields, n_fields, kw);
        if (id < 0) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("unexpected keyword argument '%q'"), kw);
        }
        if (t->items[id] != KO_OBJ_NULL) {
            ko_raise_TypeError_varg(KO_ERROR_TEXT("function got multiple values for argument '%q'"), kw);
        }
        t->items[id] = args[n_args + 2 * i + 1];
    }
    if (n_fields == 0) {
        // The shared empty tuple cannot take another type: a field-less named tuple gets
        // a record of its own.
        tuple = KO_OBJ_FROM_PTR(ko_obj_malloc(ko_obj_tuple_t, type_in));
        return tuple;
    }
    t->base.type = type_in;
    return tuple;
}

void ko_obj_namedtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    const ko_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    ko_int_t id = field_index(type->fields, type->n_fields, attr);
    if (dest[0] != KO_OBJ_NULL) {
        raise_cant_set();
    }
    if (id >= 0) {
        dest[0] = ((const ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in))->items[id];
        return;
    }
    tuple_method_lookup(self_in, attr, dest);
    if (dest[0] == KO_OBJ_NULL) {
        dest[1] = KO_OBJ_SENTINEL;  // _fields, _asdict, _replace, _make in the type's dict
    }
}

// The named tuple behind self: itself, or the native part of an instance of a subclass.
static const ko_obj_tuple_t *namedtuple_of(ko_obj_t self_in, const ko_obj_namedtuple_type_t **type) {
    ko_obj_t native = self_in;
    if (ko_obj_get_type(self_in)->flags & KO_TYPE_FLAG_INSTANCE_TYPE) {
        native = ko_obj_subclass_native(self_in, &ko_type_tuple);
    }
    if (native == KO_OBJ_NULL || ko_obj_get_type(native)->slot_index_attr == 0 ||
        KO_OBJ_TYPE_GET_SLOT(ko_obj_get_type(native), attr) != ko_obj_namedtuple_attr) {
        ko_raise_TypeError(KO_ERROR_TEXT("a named tuple is required"));
    }
    *type = namedtuple_type_of(native);
    return (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(native);
}

// _asdict(): a new dict of field name to item.
static ko_obj_t namedtuple_asdict(ko_obj_t self_in) {
    const ko_obj_namedtuple_type_t *type;
    const ko_obj_tuple_t *t = namedtuple_of(self_in, &type);
    ko_obj_t dict = ko_obj_new_dict(t->len);
    for (size_t i = 0; i < t->len; ++i) {
        ko_obj_dict_store(dict, KO_OBJ_NEW_QSTR(type->fields[i]), t->items[i]);
    }
    return dict;
}
KO_DEFINE_CONST_FUN_OBJ_1(namedtuple_asdict_obj, namedtuple_asdict);

// _replace(**fields): a new named tuple of the same type with the given fields changed.
static ko_obj_t namedtuple_replace(size_t n_args, const ko_obj_t *args, ko_map_t *kw_args) {
    if (n_args != 1) {
        ko_raise_TypeError(KO_ERROR_TEXT("_replace() takes keyword arguments only"));
    }
    const ko_obj_namedtuple_type_t *type;
    const ko_obj_tuple_t *t = namedtuple_of(args[0], &type);
    ko_obj_t result = ko_obj_new_tuple(t->len, t->items);
    ko_obj_tuple_t *r = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(result);
    for (size_t i = 0; i < kw_args->alloc; ++i) {
        if (!ko_map_slot_is_filled(kw_args, i)) {
            continue;
        }
        qstr kw = ko_obj_str_get_qstr(kw_args->table[i].key);
        ko_int_t id = field_index(type->fields, type->n_fields, kw);
        if (id < 0) {
            ko_raise_msg_varg(&ko_type_ValueError, KO_ERROR_TEXT("unexpected field name '%q'"), kw);
        }
        r->items[id] = kw_args->table[i].value;
    }
    if (t->len != 0) {
        r->base.type = (const ko_obj_type_t *)type;
    } else {
        result = KO_OBJ_FROM_PTR(t);  // nothing to replace in a field-less tuple
    }
    return result;
}
KO_DEFINE_CONST_FUN_OBJ_KW(namedtuple_replace_obj, 1, namedtuple_replace);

// _make(iterable), a class method: the named tuple of the iterable's items.
static ko_obj_t namedtuple_make_from(ko_obj_t cls, ko_obj_t iterable) {
    ko_obj_t items = ko_obj_tuple_make_new(&ko_type_tuple, 1, 0, &iterable);
    size_t len;
    ko_obj_t *item;
    ko_obj_tuple_get(items, &len, &item);
    ko_obj_t result = ko_call_function_n_kw(cls, len, 0, item);
    // `item` points inside the tuple, which the collector does not count as a reference:
    // the tuple itself stays live until the call is over.
    __asm__ volatile("" : : "g"(items) : "memory");
    return result;
}
KO_DEFINE_CONST_FUN_OBJ_2(namedtuple_make_from_fun_obj, namedtuple_make_from);
KO_DEFINE_CONST_CLASSMETHOD_OBJ(namedtuple_make_from_obj, &namedtuple_make_from_fun_obj);

ko_obj_namedtuple_type_t *ko_obj_new_namedtuple_type(qstr name, size_t n_fields, const ko_obj_t *fields) {
    ko_obj_namedtuple_type_t *o = (ko_obj_namedtuple_type_t *)m_malloc0(
        offsetof(ko_obj_namedtuple_type_t, fields) + n_fields * sizeof(qstr));
    o->base.type = &ko_type_type;
    o->flags = KO_TYPE_FLAG_EQ_ANY_TYPE;
    o->name = (uint16_t)name;
    o->n_fields = n_fields;
    for (size_t i = 0; i < n_fields; ++i) {
        o->fields[i] = ko_obj_str_get_qstr(fields[i]);
    }
    KO_OBJ_TYPE_SET_SLOT(o, make_new, namedtuple_make_new, 0);
    KO_OBJ_TYPE_SET_SLOT(o, print, ko_obj_namedtuple_print, 1);
    KO_OBJ_TYPE_SET_SLOT(o, unary_op, ko_obj_tuple_unary_op, 2);
    KO_OBJ_TYPE_SET_SLOT(o, binary_op, ko_obj_tuple_binary_op, 3);
    KO_OBJ_TYPE_SET_SLOT(o, attr, ko_obj_namedtuple_attr, 4);
    KO_OBJ_TYPE_SET_SLOT(o, subscr, ko_obj_tuple_subscr, 5);
    o->slot_index_iter = 7;
    o->slots[6].getiter = ko_obj_tuple_getiter;
    KO_OBJ_TYPE_SET_SLOT(o, parent, &ko_type_tuple, 7);
    // The type's own dict: the field names and the helper methods, shared by the instances
    // and by subclasses.
    ko_obj_t locals = ko_obj_new_dict(4);
    ko_obj_dict_store(locals, KO_OBJ_NEW_QSTR(KO_QSTR__fields), ko_obj_new_tuple(n_fields, nullptr));
    ko_obj_tuple_t *names = (ko_obj_tuple_t *)KO_OBJ_TO_PTR(
        ko_obj_dict_get(locals, KO_OBJ_NEW_QSTR(KO_QSTR__fields)));
    for (size_t i = 0; i < n_fields; ++i) {
        names->items[i] = KO_OBJ_NEW_QSTR(o->fields[i]);
    }
    ko_obj_dict_store(locals, KO_OBJ_NEW_QSTR(KO_QSTR__asdict), KO_OBJ_FROM_PTR((void *)&namedtuple_asdict_obj));
    ko_obj_dict_store(locals, KO_OBJ_NEW_QSTR(KO_QSTR__replace), KO_OBJ_FROM_PTR((void *)&namedtuple_replace_obj));
    ko_obj_dict_store(locals, KO_OBJ_NEW_QSTR(KO_QSTR__make), KO_OBJ_FROM_PTR((void *)&namedtuple_make_from_obj));
    KO_OBJ_TYPE_SET_SLOT(o, locals_dict, (ko_obj_dict_t *)KO_OBJ_TO_PTR(locals), 8);
    return o;
}

static bool is_field_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == ',';
}

// namedtuple(name, fields): fields is one string of names separated by white space (or
// commas), or a tuple or list of strings.
static ko_obj_t namedtuple_make(ko_obj_t name_in, ko_obj_t fields_in) {
    ko_arg_validate_type(name_in, &ko_type_str, KO_QSTR_typename);
    qstr name = ko_obj_str_get_qstr(name_in);
    size_t n_fields;
    ko_obj_t *fields;
    if (ko_obj_is_str(fields_in)) {
        size_t len;
        const char *s = ko_obj_str_get_data(fields_in, &len);
        const char *top = s + len;
        // Count, then intern the names into a list (the list keeps them on the heap).
        ko_obj_t list = ko_obj_new_list(0, nullptr);
        while (s < top) {
            while (s < top && is_field_separator(*s)) {
                ++s;
            }
            const char *start = s;
            while (s < top && !is_field_separator(*s)) {
                ++s;
            }
            if (s > start) {
                ko_obj_list_append(list, ko_obj_new_str_via_qstr(start, (size_t)(s - start)));
            }
        }
        ko_obj_list_get(list, &n_fields, &fields);
    } else {
        ko_obj_get_array(fields_in, &n_fields, &fields);
        for (size_t i = 0; i < n_fields; ++i) {
            ko_arg_validate_type(fields[i], &ko_type_str, KO_QSTR_field_names);
        }
    }
    return KO_OBJ_FROM_PTR(ko_obj_new_namedtuple_type(name, n_fields, fields));
}
KO_DEFINE_CONST_FUN_OBJ_2(ko_namedtuple_obj, namedtuple_make);

// ---------------------------------------------------------------------------
// Attribute tuples.

static const qstr_short_t *attrtuple_fields(const ko_obj_tuple_t *t) {
    const qstr_short_t *fields;
    memcpy(&fields, &t->items[t->len], sizeof(fields));
    return fields;
}

static void attrtuple_print(const ko_print_t *print, ko_obj_t self_in, ko_print_kind_t kind) {
    const ko_obj_tuple_t *t = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    print_fields(print, t, attrtuple_fields(t));
}

static void attrtuple_attr(ko_obj_t self_in, qstr attr, ko_obj_t *dest) {
    if (dest[0] != KO_OBJ_NULL) {
        return;  // stores are not supported
    }
    const ko_obj_tuple_t *t = (const ko_obj_tuple_t *)KO_OBJ_TO_PTR(self_in);
    ko_int_t id = field_index_short(attrtuple_fields(t), t->len, attr);
    if (id >= 0) {
        dest[0] = t->items[id];
        return;
    }
    tuple_method_lookup(self_in, attr, dest);
}

// Equal to plain tuples of the same items, as named tuples are.
KO_DEFINE_CONST_OBJ_TYPE(ko_type_attrtuple, KO_QSTR_tuple, KO_TYPE_FLAG_EQ_ANY_TYPE,
                         print, attrtuple_print,
                         unary_op, ko_obj_tuple_unary_op,
                         binary_op, ko_obj_tuple_binary_op,
                         attr, attrtuple_attr,
                         subscr, ko_obj_tuple_subscr,
                         getiter, ko_obj_tuple_getiter);
