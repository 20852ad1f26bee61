// Helpers shared by the lexer and parser tests: run a source through the lexer or the
// parser and render the result as text, catching any exception the core raises.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "heap_fixture.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/stackctrl.h"

// A fresh heap per test, with the run-time interned strings of earlier tests forgotten
// (they lived on an earlier heap), and machine-stack limits for the printers' checks.
class LexParseFixture : public HeapFixture {
  protected:
    void SetUp() override {
        HeapFixture::SetUp();
        qstr_init();
        ko_stack_ctrl_init();
        ko_stack_set_limit(256 * 1024);
    }
    void TearDown() override {
        qstr_init();
        HeapFixture::TearDown();
    }
};

namespace lexparse {

// A print sink that appends to a std::string (the string lives outside the core).
struct StringSink {
    std::string text;
    ko_print_t print;
    StringSink() : print{this, &StringSink::write} {}
    static void write(void *data, const char *str, size_t len) {
        static_cast<StringSink *>(data)->text.append(str, len);
    }
};

// The text of an exception as it would be printed uncaught (traceback and message).
inline std::string exception_text(ko_obj_t exc) {
    StringSink sink;
    ko_obj_print_exception(&sink.print, exc);
    return sink.text;
}

inline ko_lexer_t *new_lexer(const std::string &src) {
    return ko_lexer_new_from_str_len(KO_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
}

// Appends "KIND" or "KIND(text)" per token to sink, separated by spaces, up to and
// including END. An exception raised while lexing passes through (so the sink must live in
// the frame that catches it: a non-local exit runs no destructors).
inline void lex_all_unprotected(StringSink &sink, const std::string &src, bool with_positions = false) {
    {
        ko_lexer_t *lex = new_lexer(src);
        for (size_t guard = 0; guard < 100000; ++guard) {
            if (!sink.text.empty()) {
                sink.text += ' ';
            }
            ko_token_kind_t k = lex->tok_kind;
            if (with_positions) {
                ko_printf(&sink.print, "%u:%u:", (unsigned)lex->tok_line, (unsigned)lex->tok_column);
            }
            sink.text += ko_token_kind_name(k);
            if (k == KO_TOKEN_NAME || k == KO_TOKEN_INTEGER || k == KO_TOKEN_FLOAT_OR_IMAG || k == KO_TOKEN_STRING ||
                k == KO_TOKEN_BYTES) {
                sink.text += '(';
                for (size_t i = 0; i < lex->vstr.len; ++i) {
                    uint8_t b = (uint8_t)lex->vstr.buf[i];
                    if (b == '\\') {
                        sink.text += "\\\\";
                    } else if (b >= 0x20 && b < 0x7f) {
                        sink.text += (char)b;
                    } else {
                        char hex[8];
                        snprintf(hex, sizeof(hex), "\\x%02x", b);
                        sink.text += hex;
                    }
                }
                sink.text += ')';
            }
            if (k == KO_TOKEN_END) {
                break;
            }
            ko_lexer_to_next(lex);
        }
        ko_lexer_free(lex);
    }
}

// The token list of lex_all_unprotected, or the printed exception if lexing raised.
inline std::string lex_all(const std::string &src, bool with_positions = false) {
    StringSink sink;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        lex_all_unprotected(sink, src, with_positions);
        nlr_pop();
        return sink.text;
    }
    return exception_text((ko_obj_t)nlr.ret_val);
}

// The dump of the parse tree (one node per line), or the exception text if parsing raised.
inline std::string parse_dump(const std::string &src, ko_parse_input_kind_t kind = KO_PARSE_FILE_INPUT) {
    StringSink sink;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ko_parse_tree_t tree = ko_parse(new_lexer(src), kind);
        ko_parse_node_print(&sink.print, tree.root);
        ko_parse_tree_clear(&tree);
        nlr_pop();
        return sink.text;
    }
    return exception_text((ko_obj_t)nlr.ret_val);
}

}  // namespace lexparse
