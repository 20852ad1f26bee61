// input() over the console: line ends, Ctrl-C, Ctrl-D on an empty and a non-empty line, and
// the end of the input. The console's input is standard input on the host, so each case
// feeds a pipe in its place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "py/exception.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

class BuiltinInput : public RuntimeFixture {
protected:
    int saved_stdin = -1;

    void SetUp() override {
        RuntimeFixture::SetUp();
        saved_stdin = dup(STDIN_FILENO);
    }
    void TearDown() override {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
        RuntimeFixture::TearDown();
    }

    // Makes `bytes` the whole of standard input.
    void feed(const std::string &bytes) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
    }

    // One call of input(): the line read, or "!" and the exception's type name.
    std::string call_input() {
        ko_obj_t input = ko_load_builtin(qstr_from_str("input"));
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ko_obj_t line = ko_call_function_0(input);
            nlr_pop();
            size_t len;
            const char *data = ko_obj_str_get_data(line, &len);
            return std::string(data, len);
        }
        return std::string("!") + ko_obj_get_type_str(KO_OBJ_FROM_PTR(nlr.ret_val));
    }
};

}  // namespace

TEST_F(BuiltinInput, LinesAndControlCharacters) {
    struct Case {
        const char *name;
        std::string input;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"plain lines", "one\ntwo\n", {"one", "two", "!EOFError"}},
        {"terminal line ends", "one\r\ntwo\r\n", {"one", "two", "!EOFError"}},
        {"empty lines", "\n\nx\n", {"", "", "x", "!EOFError"}},
        {"last line without an end", "tail", {"tail", "!EOFError"}},
        {"Ctrl-D ends a non-empty line", std::string("ab\x04" "cd\n", 6), {"ab", "cd", "!EOFError"}},
        {"Ctrl-D on an empty line", std::string("\x04" "later\n", 7), {"!EOFError", "later"}},
        {"Ctrl-C", std::string("ab\x03" "cd\n", 6), {"!KeyboardInterrupt", "cd"}},
        {"UTF-8 passes through", "h\xc3\xa9llo\n", {"h\xc3\xa9llo"}},
    };
    for (const Case &c : cases) {
        feed(c.input);
        for (const std::string &want : c.want) {
            EXPECT_EQ(call_input(), want) << c.name;
        }
    }
}
