/*
 * Checks that a negative small integer comes back unchanged after being packed into an object
 * word.
 */
#include <gtest/gtest.h>

#include "py/obj.h"

TEST(ValueWord, SmallIntRoundTrip) {
    EXPECT_EQ(KO_OBJ_SMALL_INT_VALUE(KO_OBJ_NEW_SMALL_INT(-5)), -5);
}
