// The mariadb command-line client as one side of a comparison: over TCP to
// the server of the settings, the password in its environment (never on its
// command line), reading a script from its standard input.
#pragma once

#include <string>

#include "ProcessBench.h"
#include "platform/db/MariaDbConnection.h"

namespace qen::bench {

inline ProcessRun MariaDbClient(const db::MySqlSettings& s, const std::string& database, const std::string& script) {
  ProcessRun run;
  run.argv = {"mariadb", "--protocol=TCP", "-h", s.Server, "-P", std::to_string(s.Port), "-u", s.Username};
  if (!database.empty()) run.argv.push_back(database);
  run.stdinFile = script;
  run.extraEnv = {"MYSQL_PWD=" + s.Password};
  return run;
}

}  // namespace qen::bench
