// Absolute paths of the os module: relative paths against the current directory, and the
// folding of ".", ".." and empty components, as a table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime_fixture.h"
#include "py/objstr.h"
#include "py/state.h"
#include "shared-bindings/os/__init__.h"

namespace {

class OsPaths : public RuntimeFixture {};

TEST_F(OsPaths, AbsoluteForms) {
    const struct {
        const char *cwd;  // nullptr: never set ("/")
        const char *path;
        const char *abs;
    } cases[] = {
        {nullptr, "lib", "/lib"},
        {nullptr, "", "/"},
        {nullptr, "/", "/"},
        {"/lib", "", "/lib/"},
        {"/lib", "x.py", "/lib/x.py"},
        {"/lib/", "x.py", "/lib/x.py"},
        {"/lib", "/lib/..", "/"},
        {"/", "/a/b/..", "/a/"},
        {"/", "/..", "/"},
        {"/", "/../../x", "/x"},
        {"/a/b", "../../..", "/"},
        {"/a/b", "../c", "/a/c"},
        {"/", "/./sd", "/sd"},
        {"/", "//sd//x", "/sd/x"},
        {"/", "/a/.", "/a/"},
        {"/", "/a/", "/a/"},
        {"/", "./", "/"},
        {"/", "...", "/..."},
        {"/", "a..b/..c", "/a..b/..c"},
        {"/", ".hidden/./x", "/.hidden/x"},
        {"/x", "../a/b/../../c/", "/c/"},
    };
    for (const auto &c : cases) {
        KO_STATE_VM(cwd) = c.cwd != nullptr ? ko_obj_new_str_from_cstr(c.cwd) : KO_OBJ_NULL;
        ko_obj_t abs = common_hal_os_path_abspath(c.path, strlen(c.path));
        EXPECT_STREQ(ko_obj_str_get_str(abs), c.abs) << "cwd " << (c.cwd ? c.cwd : "(none)") << " path " << c.path;
    }
    KO_STATE_VM(cwd) = KO_OBJ_NULL;
}

// Long paths grow their buffer; the text never runs past it.
TEST_F(OsPaths, LongPaths) {
    std::string deep;
    for (int i = 0; i < 60; ++i) {
        deep += "/dir" + std::to_string(i);
    }
    KO_STATE_VM(cwd) = ko_obj_new_str(deep.data(), deep.size());
    std::string up;
    for (int i = 0; i < 59; ++i) {
        up += "../";
    }
    ko_obj_t abs = common_hal_os_path_abspath((up + "name").data(), up.size() + 4);
    EXPECT_STREQ(ko_obj_str_get_str(abs), "/dir0/name");
    abs = common_hal_os_path_abspath("x", 1);
    EXPECT_EQ(std::string(ko_obj_str_get_str(abs)), deep + "/x");
    KO_STATE_VM(cwd) = KO_OBJ_NULL;
}

}  // namespace
