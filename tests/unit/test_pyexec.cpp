// The execution front end: the result code of every way a run can end, what it prints, the
// result record (innermost traceback line, file name cut to 32 bytes), and the 0x04 framing
// of the raw REPL. Sources run from real files and from text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime_fixture.h"
#include "stdout_capture.h"
#include "ports/host/host_files.h"
#include "py/vstr.h"
#include "shared/runtime/pyexec.h"

namespace {

class Pyexec : public RuntimeFixture {
protected:
    std::string dir;

    void SetUp() override {
        RuntimeFixture::SetUp();
        ASSERT_EQ(host_files_start(nullptr, nullptr), nullptr);  // the host's files, as korrin's
        char tmpl[] = "/tmp/pyexec-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        host_files_stop();
        RuntimeFixture::TearDown();
    }

    std::string write_file(const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }

    // Runs text with the flags; returns what was printed and the code in *code.
    std::string run_text(const std::string &text, ko_parse_input_kind_t kind, unsigned flags, int *code) {
        return captured_stdout([&] {
            vstr_t source;
            vstr_init(&source, text.size() + 1);
            vstr_add_strn(&source, text.data(), text.size());
            *code = parse_compile_execute(&source, kind, flags | EXEC_SOURCE_VSTR, nullptr);
            vstr_clear(&source);
        });
    }
};

struct FileCase {
    const char *source;
    int code;
    const char *printed;  // the whole output, or a part of it after "~"
    int line;             // exception_line in the record
};

const FileCase file_cases[] = {
    {"x = 1\n", 0, "", 0},
    {"print('out')\n", 0, "out\n", 0},
    {"import sys\nsys.exit(3)\n", 0x103, "", 2},
    {"import sys\nsys.exit('bye')\n", 0x101, "bye\n", 2},
    {"import sys\nsys.exit()\n", 0x100, "", 2},
    {"raise SystemExit(None)\n", 0x100, "", 1},
    {"raise SystemExit(-1)\n", 0x1ff, "", 1},
    // The exit value never reaches the flag bits: 0x800 would read as a reload request.
    {"raise SystemExit(0x800)\n", 0x100, "", 1},
    {"class E(SystemExit): pass\nraise E(7)\n", 0x107, "", 2},
    {"def f():\n    1/0\nf()\n", 0x200, "~ZeroDivisionError: division by zero\n", 2},
    {"x = (\n", 0x200, "~SyntaxError", 2},
    {"raise KeyboardInterrupt\n", 0x200, "~KeyboardInterrupt", 1},
    {"print(__file__[-8:])\n", 0, "/prog.py\n", 0},
    {"class S:\n    def __str__(self):\n        raise ValueError('no text')\nraise SystemExit(S())\n", 0x101,
     "~ValueError: no text\n", 4},
};

TEST_F(Pyexec, FileResults) {
    for (const FileCase &c : file_cases) {
        std::string path = write_file("prog.py", c.source);
        pyexec_result_t result = {};
        int code = -1;
        std::string out = captured_stdout([&] { code = pyexec_file(path.c_str(), &result); });
        EXPECT_EQ(code, c.code) << c.source;
        EXPECT_EQ(result.return_code, c.code) << c.source;
        std::string printed = c.printed;
        if (!printed.empty() && printed[0] == '~') {
            EXPECT_NE(out.find(printed.substr(1)), std::string::npos) << c.source << "\nprinted: " << out;
        } else {
            EXPECT_EQ(out, printed) << c.source;
        }
        EXPECT_EQ(result.exception_line, c.line) << c.source;
        EXPECT_EQ(result.exception == KO_OBJ_NULL, c.code == 0) << c.source;
        if (c.line > 0) {
            EXPECT_EQ(std::string(result.exception_filename), path.substr(0, PYEXEC_EXCEPTION_FILENAME_MAX));
        }
    }
}

TEST_F(Pyexec, MissingFileIsAnOSError) {
    pyexec_result_t result = {};
    std::string path = dir + "/absent.py";
    std::string out = captured_stdout([&] { EXPECT_EQ(pyexec_file(path.c_str(), &result), EXEC_RESULT_EXCEPTION); });
    EXPECT_NE(out.find("OSError"), std::string::npos) << out;
}

TEST_F(Pyexec, ReloadRequestEndsTheRunSilently) {
    ko_sched_exception(KO_OBJ_FROM_PTR(KO_STATE_VM(ko_reload_exception)));
    int code = -1;
    std::string out = run_text("while True:\n    pass\n", KO_PARSE_FILE_INPUT, 0, &code);
    EXPECT_EQ(code, EXEC_RESULT_RELOAD);
    EXPECT_EQ(out, "");
}

TEST_F(Pyexec, FramingAndExpressionValues) {
    struct {
        const char *text;
        ko_parse_input_kind_t kind;
        unsigned flags;
        const char *printed;
    } cases[] = {
        {"print(1)", KO_PARSE_FILE_INPUT, EXEC_PRINT_EOF, "1\n\x04\x04"},
        {"1/0", KO_PARSE_FILE_INPUT, EXEC_PRINT_EOF,
         "\x04Traceback (most recent call last):\n  File \"<stdin>\", line 1, in <module>\n"
         "ZeroDivisionError: division by zero\n\x04"},
        {"1 + 1", KO_PARSE_FILE_INPUT, EXEC_PRINT_EOF, "\x04\x04"},   // no values in raw uploads
        {"1 + 1", KO_PARSE_SINGLE_INPUT, EXEC_IS_REPL, "2\n"},
        {"None", KO_PARSE_SINGLE_INPUT, EXEC_IS_REPL, ""},
        {"x = 3\nx\nx * 2", KO_PARSE_FILE_INPUT, EXEC_IS_REPL, "3\n6\n"},  // paste mode prints values too
        {"print(__file__)", KO_PARSE_FILE_INPUT, 0, "<stdin>\n"},
    };
    for (const auto &c : cases) {
        int code = -1;
        EXPECT_EQ(run_text(c.text, c.kind, c.flags, &code), c.printed) << c.text;
    }
}

TEST_F(Pyexec, VersionBannerNamesThePort) {
    std::string banner = captured_stdout([] {
        pyexec_print_version_banner(&ko_plat_print);
        ko_hal_stdout_flush();
    });
    EXPECT_EQ(banner.rfind("Fernwick ", 0), 0u) << banner;
    EXPECT_NE(banner.find(std::string("; ") + port_board_name + " with " + port_chip_name), std::string::npos) << banner;
}

}  // namespace
