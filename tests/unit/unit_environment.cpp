// Process-wide set-up shared by every unit test: the read-only interned strings are usable
// before any heap exists.
#include <gtest/gtest.h>

#include "py/qstr.h"

namespace {

class CoreEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { qstr_init(); }
};

const ::testing::Environment *const core_environment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
