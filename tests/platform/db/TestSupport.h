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
#include "support/TestFiles.h"

namespace qen::db::test {

using qen::test::TempDir;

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
