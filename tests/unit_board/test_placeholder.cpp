/*
 * Passes whenever the test binary links and starts; it checks no behaviour.
 */
#include <gtest/gtest.h>
TEST(Board, Links) { SUCCEED(); }
