// The test MariaDB server's settings, as scripts/services/mariadb.sh exports
// them (QEN_MYSQL_HOST, _PORT, _USER, _PASSWORD, _DATABASE). Server empty or
// port 0 means the server was not started.
#pragma once

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "platform/db/MariaDbConnection.h"

namespace qen::db::test {

inline std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline MySqlSettings MySqlSettingsFromEnv() {
  MySqlSettings s;
  s.Server = EnvText("QEN_MYSQL_HOST");
  s.Port = std::atoi(EnvText("QEN_MYSQL_PORT").c_str());
  s.Username = EnvText("QEN_MYSQL_USER");
  s.Password = EnvText("QEN_MYSQL_PASSWORD");
  s.Database = EnvText("QEN_MYSQL_DATABASE");
  return s;
}

// Drops a database of the test server through `execute`. On a heavily loaded
// machine MariaDB has answered error 1010 ("Directory not empty") for a
// database whose tables it was still removing; the drop is tried again a few
// times before its error is passed on.
inline void DropTestDatabase(const std::function<void(const std::string&)>& execute, const std::string& name) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      execute("DROP DATABASE IF EXISTS `" + name + "`");
      return;
    } catch (const std::exception& e) {
      if (attempt == kAttempts || std::string(e.what()).find("error 1010") == std::string::npos) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
    }
  }
}

}  // namespace qen::db::test
