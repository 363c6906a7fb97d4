// Connection parameters of the test MariaDB server (from the QEN_MYSQL_*
// variables test.sh exports), for tests and benchmarks of the connection
// layer.
#pragma once

#include "connections/Connections.h"
#include "support/MySqlEnv.h"

namespace qen::test {

// Points params at the test server's database with the MySQL driver (the
// second test server's with APrefix "QEN_MYSQL2").
inline void SetTestMySql(TConnection& params, const std::string& APrefix = "QEN_MYSQL") {
  const db::MySqlSettings s = db::test::MySqlSettingsFromEnv(APrefix);
  params.SetDriver("MySQL");
  params.SetServer(s.Server);
  params.SetPort(s.Port);
  params.SetUsername(s.Username);
  params.SetPassword(s.Password);
  params.SetDatabase(s.Database);
}

}  // namespace qen::test
