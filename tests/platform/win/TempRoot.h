// A fresh system root for one test: QEN_SYSTEM_ROOT points at a temporary
// folder for the test's lifetime; both are undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

class TempRootTest : public ::testing::Test {
protected:
  qen::test::TempDir RootDir{"qen-win"};
  qen::test::ScopedEnv RootEnv{"QEN_SYSTEM_ROOT", RootDir.str()};
  std::string Root = RootDir.str();
};
