// The test MariaDB server's settings, as scripts/services/mariadb.sh exports
// them (QEN_MYSQL_HOST, _PORT, _USER, _PASSWORD, _DATABASE). Server empty or
// port 0 means the server was not started.
#pragma once

#include <cstdlib>
#include <string>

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

}  // namespace qen::db::test
