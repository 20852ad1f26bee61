// The prompt's questions to the interpreter: whether a statement continues (a table of
// texts), and name completion (candidates, their common prefix, the listing in 16-column
// slots at most 64 wide).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/repl.h"
#include "py/runtime.h"

namespace {

struct ContinueCase {
    const char *text;
    bool more;
};

const ContinueCase continue_cases[] = {
    {"", false},
    {"x = 1", false},
    {"print(1)", false},
    {"if x:", true},
    {"if(x): pass", true},             // a compound keyword followed by a bracket
    {"ifx = 1", false},                // a longer name is not the keyword
    {"iffy", false},
    {"while 1: pass", true},
    {"for i in x: print(i)\n", false},  // an empty line ends it
    {"try:", true},
    {"with f() as g:", true},
    {"def f(): return 1", true},
    {"class A: pass", true},
    {"async def f(): pass", true},
    {"@decorator", true},
    {"elif x:", false},                // only statements that open a block count
    {"def f():\n    return 1\n", false},
    {"def f():\n    return 1\n    ", true},  // a line of spaces is not empty
    {"(1,", true},
    {"[1, [2,", true},
    {"{1: 2", true},
    {"(1))", false},                   // more closing than opening
    {"f(')')", false},                 // brackets inside strings do not count
    {"f('(')", false},
    {"'''doc", true},
    {"'''doc\nmore", true},
    {"'''doc'''", false},
    {"\"\"\"doc\n", true},
    {"\"\"\"a\"\"\" + '''b", true},
    {"'unterminated", false},          // the compiler reports it
    {"\"unterminated (", false},
    {"'it\\'s' + (", true},            // an escaped quote stays inside the string
    {"'\\\\' + (", true},              // an escaped backslash does not escape the quote
    {"'''a\\'''' + (", true},
    {"x = 1 + \\", true},              // a trailing backslash
    {"'abc\\", true},
    {"\"it's\" + (", true},            // a single quote inside a double-quoted string
    {"'say \"hi\"' + (", true},
};

TEST(ReplContinue, Table) {
    for (const ContinueCase &c : continue_cases) {
        EXPECT_EQ(ko_repl_continue_with_input(c.text), c.more) << "text: " << c.text;
    }
}

// ---------------------------------------------------------------------------
// Completion.

void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

class ReplComplete : public RuntimeFixture {
protected:
    std::string listing;
    ko_print_t print = {&listing, append_to_string};

    // Binds names (in this order, so their interned numbers follow it) in __main__.
    void define(const std::vector<const char *> &names) {
        for (const char *n : names) {
            ko_store_global(qstr_from_str(n), KO_OBJ_NEW_SMALL_INT(1));
        }
    }

    // The completion of `text`: the bytes to insert, "<list>" when candidates were printed
    // (into `listing`), "" when there is nothing to do.
    std::string complete(const std::string &text) {
        listing.clear();
        const char *completion = nullptr;
        size_t n = ko_repl_autocomplete(text.data(), text.size(), &print, &completion);
        if (n == (size_t)-1) {
            return "<list>";
        }
        return n == 0 ? std::string() : std::string(completion, n);
    }
};

TEST_F(ReplComplete, OneCandidateOrACommonPrefix) {
    define({"zq_counter", "zq_alpha", "zq_alphabet", "zq_beta", "impala", "_zq_hidden"});
    ko_store_global(qstr_from_str("zq_text"), ko_obj_new_str_from_cstr("abc"));
    struct {
        const char *text;
        const char *want;
    } cases[] = {
        {"zq_cou", "nter"},
        {"print(zq_cou", "nter"},      // the name at the end of the text
        {"zq_al", "pha"},              // the common prefix of zq_alpha and zq_alphabet
        {"zq_alpha", "<list>"},        // nothing in common beyond what was typed
        {"zq_counter", ""},            // already complete
        {"zq_nothing", ""},
        {"_zq_h", "idden"},            // a typed "_" finds "_" names
        {"zq_text.startsw", "ith"},    // attributes of an object
        {"zq_nothing.x", ""},          // an unknown name on the way
        {"zq_counter.x.y", ""},
        {"im", "pala"},                // a name of __main__ wins over "import "
        {"imp", "ala"},
        {"import zq", ""},             // after "import ": modules only
        {"import sy", "s"},
        {"import col", "lections"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(complete(c.text), c.want) << "text: " << c.text;
    }
}

TEST_F(ReplComplete, ImportItself) {
    for (const char *text : {"i", "im", "impo", "import"}) {
        EXPECT_EQ(complete(text), std::string("import ").substr(strlen(text))) << text;
    }
    EXPECT_EQ(complete(" im"), "");        // only at the start of the line
    EXPECT_EQ(complete("imports"), "");
}

TEST_F(ReplComplete, ListingSlotsAndRows) {
    // Names of 10, 15, 14 and 30 bytes show the slot rule: the next name starts at the next
    // multiple of 16 at least two columns on, and a row ends before column 64 would be passed.
    define({"zz_0123456", "zz_0123456789ab", "zz_0123456789a", "zz_0123456789abcdefghijklmnopq", "zz_x", "zz_y"});
    EXPECT_EQ(complete("zz_"), "<list>");
    std::string sp6(6, ' '), sp17(17, ' '), sp2(2, ' '), sp12(12, ' ');
    EXPECT_EQ(listing, "\nzz_0123456" + sp6 + "zz_0123456789ab" + sp17 + "zz_0123456789a\n"
                       "zz_0123456789abcdefghijklmnopq" + sp2 + "zz_x" + sp12 + "zz_y\n");
}

TEST_F(ReplComplete, EmptyTextListsMainWithoutUnderscoreNames) {
    define({"zebra", "yak", "_private"});
    EXPECT_EQ(complete(""), "<list>");
    EXPECT_NE(listing.find("zebra"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("_private"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("__name__"), std::string::npos) << listing;
    EXPECT_EQ(listing.front(), '\n');
    EXPECT_EQ(listing.back(), '\n');
}

}  // namespace
