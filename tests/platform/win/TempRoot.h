// A fresh system root for one test: QEN_SYSTEM_ROOT points at a temporary
// folder that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRootTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qen-win-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Root = tmpl;
    ::setenv("QEN_SYSTEM_ROOT", Root.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QEN_SYSTEM_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  std::string Root;
};
