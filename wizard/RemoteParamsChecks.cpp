#include "wizard/RemoteParamsChecks.h"

#include <memory>

#include "core/Codec.h"
#include "core/SysUtils.h"

namespace qen {

std::vector<std::string> ReadServerDatabaseNames(TConnection& connection) {
  std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
  db->Open();
  std::vector<std::string> names;
  try {
    db->GetDatabaseNames(names);
  } catch (...) {
    try {
      db->Close();
    } catch (...) {
      // The failure that got here is the one to report.
    }
    throw;
  }
  db->Close();
  return names;
}

TCheckResult CheckRemoteDatabase(const std::vector<std::string>& serverDatabases, const std::string& database,
                                 bool databaseBoxEnabled) {
  if (databaseBoxEnabled) return std::nullopt;
  for (const std::string& name : serverDatabases)
    if (SameText(name, database)) return TCheckFailure{kRemoteDatabaseExists, "", false};
  return std::nullopt;
}

TCheckResult CheckRemoteServicePort(const std::string& port, const std::function<bool(uint32_t)>& portAvailable) {
  int value = 0;
  if (!TryStrToInt(port, value) || value == 0) return CheckWarning(kRemoteServicePortRequired, "EditServicePort");
  if (!portAvailable(static_cast<uint32_t>(value))) return CheckWarning(kRemoteServicePortTaken, "EditServicePort");
  return std::nullopt;
}

}  // namespace qen
