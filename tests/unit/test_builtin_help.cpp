// help("modules"): every built-in module name once, sorted, in four columns filled column
// by column with each column starting at a multiple of 18, then the file-system note. The
// output is read back from a pipe put in place of standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "stdout_capture.h"
#include "ports/host/host_stdio.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

class BuiltinHelp : public RuntimeFixture {
protected:

    // What help(arg) writes to standard output.
    std::string help_output(ko_obj_t arg) {
        return captured_stdout([arg] {
            ko_obj_t help = ko_load_builtin(qstr_from_str("help"));
            nlr_buf_t nlr;
            // A raise inside the call lands in the else branch, where the failure is recorded and
            // the lambda still returns normally to captured_stdout.
            if (nlr_push(&nlr) == 0) {
                ko_call_function_1(help, arg);
                nlr_pop();
            } else {
                ADD_FAILURE() << "help raised " << ko_obj_get_type_str(KO_OBJ_FROM_PTR(nlr.ret_val));
            }
        });
    }

    static std::vector<std::string> split_lines(const std::string &text) {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                lines.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        // start is one past the last newline, so it equals the size when nothing follows that
        // newline; empty text passes as well and gives no lines.
        EXPECT_EQ(start, text.size()) << "every line ends in a newline";
        return lines;
    }
};

}  // namespace

TEST_F(BuiltinHelp, ModulesInFourColumnsFilledDownwards) {
    std::vector<std::string> want;
    for (bool extensible : {false, true}) {
        const ko_map_t *map = ko_builtin_module_map(extensible);
        // The table may have free slots between entries, so the walk goes up to alloc and skips
        // the unfilled ones.
        for (size_t i = 0; i < map->alloc; ++i) {
            if (ko_map_slot_is_filled(map, i)) {
                want.push_back(qstr_str(KO_OBJ_QSTR_VALUE(map->table[i].key)));
            }
        }
    }
    std::sort(want.begin(), want.end());
    ASSERT_FALSE(want.empty());

    std::vector<std::string> lines = split_lines(help_output(KO_OBJ_NEW_QSTR(qstr_from_str("modules"))));
    // At least one row and the note are needed before back() and pop_back() may be used.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Plus any modules on the filesystem");
    lines.pop_back();
    // Rounds up: 9 names give (9 + 3) / 4 = 3 rows, filling three columns and leaving the fourth
    // empty.
    size_t rows = (want.size() + 3) / 4;
    ASSERT_EQ(lines.size(), rows);

    // Read each row's names back from their columns.
    std::vector<std::vector<std::string>> grid;
    for (const std::string &line : lines) {
        std::vector<std::string> row;
        size_t pos = 0;
        while (pos < line.size()) {
            EXPECT_EQ(pos % 18, 0u) << "a column starts at " << pos << " in '" << line << "'";
            size_t end = line.find(' ', pos);
            if (end == std::string::npos) {
                end = line.size();
            }
            row.push_back(line.substr(pos, end - pos));
            // Skips the whole gap, so pos is where the next name begins: 18 after a 5-letter name
            // at 0, but 36 after an 18-letter one, which still needs a space behind it.
            pos = line.find_first_not_of(' ', end);
            if (pos == std::string::npos) {
                EXPECT_EQ(end, line.size()) << "no trailing spaces";
                break;
            }
            EXPECT_GT(pos, end) << "at least one space between names";
        }
        EXPECT_LE(row.size(), 4u);
        grid.push_back(row);
    }
    // Column-major order: the name at (row r, column c) is number c * rows + r.
    for (size_t r = 0; r < grid.size(); ++r) {
        for (size_t c = 0; c < grid[r].size(); ++c) {
            // With 3 rows, row 1 of column 2 is want[2 * 3 + 1], that is want[7]; the index is
            // checked before it is used.
            ASSERT_LT(c * rows + r, want.size());
            EXPECT_EQ(grid[r][c], want[c * rows + r]) << "row " << r << " column " << c;
        }
    }
}

TEST_F(BuiltinHelp, ObjectMembersInTableOrder) {
    EXPECT_EQ(help_output(ko_const_empty_tuple), "object () is of type tuple\n  count -- <function>\n  index -- <function>\n");
    EXPECT_EQ(help_output(ko_const_none), "object None is of type NoneType\n");
}
