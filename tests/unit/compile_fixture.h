// A fixture for tests that compile Python source or load precompiled files: a heap big
// enough for real programs, machine-stack limits, and helpers that run a compilation or a
// load under a non-local-exit handler and hand back the result or the exception.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/exception.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/korfile.h"
#include "py/stackctrl.h"
#include "py/vstr.h"

class CompileFixture : public HeapFixture {
protected:
    size_t heap_bytes() const override { return 1024 * 1024; }
    size_t pystack_bytes() const override { return 8192; }

    void SetUp() override {
        HeapFixture::SetUp();
        // The top of the thread's stack, so that the collector scans every test frame.
        ko_stack_set_top(host_thread_stack_top());
        ko_stack_set_limit(256 * 1024);
    }

    // Run-time interned strings live on the heap that TearDown takes down.
    void TearDown() override {
        qstr_reset();
        HeapFixture::TearDown();
    }

public:
    // Compiles `src` parsed as `kind`, at the prompt or not, with the source name `name`.
    // Returns the exception raised, or null with *cm filled in.
    static ko_obj_t compile_as(const std::string &src, ko_parse_input_kind_t kind, bool is_repl,
                               ko_compiled_module_t *cm, const char *name = "<stdin>") {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            qstr source = qstr_from_str(name);
            ko_lexer_t *lex = ko_lexer_new_from_str_len(source, src.data(), src.size(), 0);
            ko_parse_tree_t tree = ko_parse(lex, kind);
            ko_compile_to_raw_code(&tree, source, is_repl, cm);
            nlr_pop();
            return KO_OBJ_NULL;
        }
        return (ko_obj_t)nlr.ret_val;
    }
    // Compiles `src` as a file named "test.py".
    static ko_obj_t compile(const std::string &src, ko_compiled_module_t *cm) {
        return compile_as(src, KO_PARSE_FILE_INPUT, false, cm, "test.py");
    }

    // Loads a .kor image. Returns the exception raised, or null with *cm filled in.
    static ko_obj_t load(const std::vector<uint8_t> &data, ko_compiled_module_t *cm) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            cm->context = m_new0(ko_module_context_t, 1);
            ko_raw_code_load_mem(data.data(), data.size(), cm);
            nlr_pop();
            return KO_OBJ_NULL;
        }
        return (ko_obj_t)nlr.ret_val;
    }

    // The .kor image of a compiled module.
    static std::vector<uint8_t> save(const ko_compiled_module_t *cm) {
        vstr_t out;
        vstr_init(&out, 64);
        ko_raw_code_save(cm, &out);
        std::vector<uint8_t> data(out.buf, out.buf + out.len);
        vstr_clear(&out);
        return data;
    }

    // The message of a native exception (its first argument when that is a str).
    static std::string message(ko_obj_t exc) {
        ko_obj_exception_t *e = ko_obj_exception_get_native(exc);
        if (e == nullptr || e->args == nullptr || e->args->len == 0 || !ko_obj_is_str(e->args->items[0])) {
            return "";
        }
        GET_STR_DATA_LEN(e->args->items[0], data, len);
        return std::string((const char *)data, len);
    }

    static bool is_type(ko_obj_t exc, const ko_obj_type_t *type) {
        return exc != KO_OBJ_NULL && ko_obj_get_type(exc) == type;
    }

    // The line of the innermost traceback entry, 0 if there is none.
    static size_t traceback_line(ko_obj_t exc) {
        size_t n, *values;
        ko_obj_exception_get_traceback(exc, &n, &values);
        return n >= 3 ? values[1] : 0;
    }

    // The decoded instructions of one raw code.
    static std::vector<ko_bc_insn_t> insns(const ko_raw_code_t *rc) {
        ko_bc_prelude_t prelude;
        ko_bc_prelude_decode(rc->fun_data, &prelude);
        const uint8_t *end = rc->fun_data + rc->fun_data_len;
        std::vector<ko_bc_insn_t> out;
        for (size_t pos = 0; prelude.opcodes + pos < end;) {
            ko_bc_insn_t insn;
            EXPECT_TRUE(ko_bc_decode_insn(prelude.opcodes + pos, end, pos, &insn));
            out.push_back(insn);
            pos += insn.size;
        }
        return out;
    }

    // Opcodes (the first of their range for _MULTI forms) of one raw code, in order.
    static std::vector<uint8_t> ops(const ko_raw_code_t *rc) {
        std::vector<uint8_t> out;
        for (const ko_bc_insn_t &i : insns(rc)) {
            const ko_bc_opcode_info_t &info = ko_bc_opcodes.op[i.op];
            uint8_t first = info.base == KO_BC_LOAD_CONST_SMALL_INT_MULTI_BASE ? (uint8_t)KO_BC_LOAD_CONST_SMALL_INT_MULTI
                                                                               : info.base;
            out.push_back(info.is_multi ? first : i.op);
        }
        return out;
    }

    static bool has_op(const ko_raw_code_t *rc, uint8_t op) {
        for (uint8_t o : ops(rc)) {
            if (o == op) {
                return true;
            }
        }
        return false;
    }
};
