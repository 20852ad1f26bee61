// The prompt's two questions to the interpreter (see py/repl.h).
//
// Completion walks every interned string, because the names an object answers to are all
// interned: a candidate is a string that starts with the partial word and that the object
// (or, after "import ", the built-in module table) has. Candidates are found twice, once to
// count them and take their common prefix, once more to print them, so nothing is stored.
#include "py/repl.h"

#include <cstring>

#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

// ---------------------------------------------------------------------------
// Does the statement continue?

// Letters, digits, "_" and every byte of a multi-byte character (identifiers may use them).
static bool is_name_byte(unsigned char c) {
    return c >= 0x80 || unichar_isident(c);
}

// True if `text` starts with the keyword `word` standing alone (not as the start of a
// longer name).
static bool starts_with_word(const char *text, const char *word) {
    size_t n = strlen(word);
    return strncmp(text, word, n) == 0 && !is_name_byte((unsigned char)text[n]);
}

static bool starts_compound_statement(const char *text) {
    static const char *const compound_words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (text[0] == '@') {
        return true;
    }
    for (const char *word : compound_words) {
        if (starts_with_word(text, word)) {
            return true;
        }
    }
    return false;
}

enum quote_state_t {
    QUOTE_NONE,
    QUOTE_SINGLE,         // '...'
    QUOTE_DOUBLE,         // "..."
    QUOTE_TRIPLE_SINGLE,  // '''...'''
    QUOTE_TRIPLE_DOUBLE,  // """..."""
};

// One quote character `q` at text[*i]: opens or closes a string of its own kind, and is
// plain text inside a string of the other kind. Advances *i over a triple quote.
static quote_state_t step_quote(const char *text, size_t *i, quote_state_t state, char q) {
    quote_state_t single = q == '\'' ? QUOTE_SINGLE : QUOTE_DOUBLE;
    quote_state_t triple = q == '\'' ? QUOTE_TRIPLE_SINGLE : QUOTE_TRIPLE_DOUBLE;
    bool three = text[*i + 1] == q && text[*i + 2] == q;
    if (state == QUOTE_NONE) {
        if (three) {
            *i += 2;
            return triple;
        }
        return single;
    }
    if (state == triple && three) {
        *i += 2;
        return QUOTE_NONE;
    }
    if (state == single) {
        return QUOTE_NONE;
    }
    return state;
}

bool ko_repl_continue_with_input(const char *text) {
    if (text[0] == 0) {
        return false;
    }
    bool compound = starts_compound_statement(text);

    quote_state_t quote = QUOTE_NONE;
    int n_paren = 0;
    int n_brack = 0;
    int n_brace = 0;
    size_t i = 0;
    for (; text[i] != 0; ++i) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            quote = step_quote(text, &i, quote, c);
        } else if (c == '\\' && (text[i + 1] == '\'' || text[i + 1] == '"' || text[i + 1] == '\\')) {
            if (quote != QUOTE_NONE) {
                ++i;  // an escaped quote or backslash inside a string
            }
        } else if (quote == QUOTE_NONE) {
            n_paren += c == '(' ? 1 : c == ')' ? -1 : 0;
            n_brack += c == '[' ? 1 : c == ']' ? -1 : 0;
            n_brace += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
    }
    char last = text[i - 1];
    if (quote == QUOTE_TRIPLE_SINGLE || quote == QUOTE_TRIPLE_DOUBLE) {
        return true;
    }
    if (quote == QUOTE_NONE && (n_paren > 0 || n_brack > 0 || n_brace > 0)) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    if (last == '\n') {
        return false;  // an empty line ends a compound statement
    }
    return compound;
}

// ---------------------------------------------------------------------------
// Completion.

#define COMPLETION_SLOT (16)       // names start at multiples of this column
#define COMPLETION_LINE_MAX (64)   // columns of the candidate table
#define COMPLETION_MIN_GAP (2)     // spaces at least between two names of one row
#define WARNINGS_IGNORE (2)        // the warnings filter that silences warnings

static const char import_prefix[] = "import ";
#define IMPORT_PREFIX_LEN (sizeof(import_prefix) - 1)

extern const ko_obj_module_t ko_module___main__;

// The attribute `name` of `obj`, or KO_OBJ_NULL; never raises and warns of nothing.
static ko_obj_t lookup_attr_quietly(ko_obj_t obj, qstr name) {
    ko_obj_t saved_warnings = KO_STATE_THREAD(warnings_action);
    KO_STATE_THREAD(warnings_action) = KO_OBJ_NEW_SMALL_INT(WARNINGS_IGNORE);
    ko_obj_t dest[2];
    ko_load_method_protected(obj, name, dest, true);
    KO_STATE_THREAD(warnings_action) = saved_warnings;
    return dest[0];
}

static bool is_builtin_module(qstr name) {
    ko_obj_t key = KO_OBJ_NEW_QSTR(name);
    return ko_map_lookup((ko_map_t *)ko_builtin_module_map(false), key, KO_MAP_LOOKUP) != nullptr
        || ko_map_lookup((ko_map_t *)ko_builtin_module_map(true), key, KO_MAP_LOOKUP) != nullptr;
}

// True if interned string q completes the partial word [word, word + word_len) for `obj`
// (KO_OBJ_NULL: the built-in modules). An empty word offers no names starting with "_".
static bool is_candidate(ko_obj_t obj, const char *word, size_t word_len, qstr q) {
    size_t d_len;
    const char *d = (const char *)qstr_data(q, &d_len);
    if (d_len < word_len || memcmp(d, word, word_len) != 0) {
        return false;
    }
    if (word_len == 0 && d_len > 0 && d[0] == '_') {
        return false;
    }
    if (obj == KO_OBJ_NULL) {
        return is_builtin_module(q);
    }
    return lookup_attr_quietly(obj, q) != KO_OBJ_NULL;
}

// Prints the candidates between q_first and q_last as rows of 16-column slots.
static void print_candidates(const ko_print_t *print, ko_obj_t obj, const char *word, size_t word_len, qstr q_first,
                             qstr q_last) {
    size_t column = COMPLETION_LINE_MAX;  // so that the first name starts a new line
    for (qstr q = q_first; q <= q_last; ++q) {
        if (!is_candidate(obj, word, word_len, q)) {
            continue;
        }
        size_t d_len;
        const char *d = (const char *)qstr_data(q, &d_len);
        size_t gap = (COMPLETION_SLOT - column % COMPLETION_SLOT) % COMPLETION_SLOT;
        if (gap < COMPLETION_MIN_GAP) {
            gap += COMPLETION_SLOT;
        }
        if (column + gap + d_len > COMPLETION_LINE_MAX) {
            ko_print_str(print, "\n");
            column = 0;
        } else {
            ko_print_strn(print, "", 0, 0, ' ', (int)gap);  // gap spaces
            column += gap;
        }
        ko_print_strn(print, d, d_len, 0, ' ', 0);
        column += d_len;
    }
    ko_print_str(print, "\n");
}

size_t ko_repl_autocomplete(const char *text, size_t len, const ko_print_t *print, const char **completion) {
    // The dotted name at the end of the text.
    size_t start = len;
    while (start > 0 && (is_name_byte((unsigned char)text[start - 1]) || text[start - 1] == '.')) {
        --start;
    }
    const char *word = text + start;
    const char *end = text + len;

    // Every word before a "." names an attribute of the object so far.
    ko_obj_t obj = KO_OBJ_FROM_PTR(&ko_module___main__);
    for (;;) {
        const char *dot = (const char *)memchr(word, '.', (size_t)(end - word));
        if (dot == nullptr) {
            break;
        }
        qstr q = qstr_find_strn(word, (size_t)(dot - word));
        if (q == KO_QSTRnull) {
            return 0;
        }
        obj = lookup_attr_quietly(obj, q);
        if (obj == KO_OBJ_NULL) {
            return 0;
        }
        word = dot + 1;
    }
    size_t word_len = (size_t)(end - word);
    if (len >= IMPORT_PREFIX_LEN && strncmp(text, import_prefix, IMPORT_PREFIX_LEN) == 0) {
        obj = KO_OBJ_NULL;
    }

    qstr q_first = 0;
    qstr q_last = 0;
    const char *match = nullptr;
    size_t match_len = 0;
    const qstr_pool_t *pool = KO_STATE_VM(last_pool);
    qstr q_end = pool->total_prev_len + pool->len;
    for (qstr q = 2; q < q_end; ++q) {
        if (!is_candidate(obj, word, word_len, q)) {
            continue;
        }
        size_t d_len;
        const char *d = (const char *)qstr_data(q, &d_len);
        if (match == nullptr) {
            match = d;
            match_len = d_len;
            q_first = q;
        } else {
            size_t common = word_len;
            while (common < match_len && common < d_len && match[common] == d[common]) {
                ++common;
            }
            match_len = common;
        }
        q_last = q;
    }

    if (match == nullptr) {
        // "im" alone on the line becomes "import ".
        if (word == text && word_len > 0 && word_len < IMPORT_PREFIX_LEN
            && strncmp(text, import_prefix, word_len) == 0) {
            *completion = import_prefix + word_len;
            return IMPORT_PREFIX_LEN - word_len;
        }
        return 0;
    }
    if (q_first == q_last || match_len > word_len) {
        *completion = match + word_len;
        return match_len - word_len;
    }
    print_candidates(print, obj, word, word_len, q_first, q_last);
    return (size_t)-1;
}
