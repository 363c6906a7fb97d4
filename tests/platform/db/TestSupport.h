// Helpers shared by the engine tests: a temporary folder and the test
// MariaDB server's settings from the environment the test script exports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/MariaDbConnection.h"
#include "support/MySqlEnv.h"

namespace qen::db::test {

class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qen-db-XXXXXX").string();
    FPath = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

// The test server; a missing server fails the test instead of skipping it.
inline MySqlSettings MySqlFromEnv() {
  MySqlSettings s = qen::db::test::MySqlSettingsFromEnv();
  if (s.Server.empty() || s.Port == 0)
    ADD_FAILURE() << "QEN_MYSQL_HOST/QEN_MYSQL_PORT are not set: run the tests through ./test.sh";
  return s;
}

// A name no other test process uses at the same time.
inline std::string UniqueName(const std::string& stem) {
  return stem + "_" + std::to_string(getpid());
}

}  // namespace qen::db::test
