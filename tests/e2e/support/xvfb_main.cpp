// The main of every test program that shows windows: one private Xvfb for the whole program (see
// xvfb.hpp). A program that needs more of the same registers its own environments at start-up.

#include <gtest/gtest.h>

#include "support/xvfb.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new cadenzo::testing::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
