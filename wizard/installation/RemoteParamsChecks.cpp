#include "wizard/installation/RemoteParamsChecks.h"

#include <memory>

#include "core/Codec.h"
#include "core/SysUtils.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/PortCheck.h"

namespace qen {

std::vector<std::string> ReadServerDatabaseNames(TConnection& connection) {
  std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
  OpenDatabaseConnection(*db, connection);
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

std::string ServicePortReservedText(const std::string& AService, uint32_t APort) {
  return "El puerto " + std::to_string(APort) + " para el servicio " + AService +
         " está reservado al administrador del sistema: ejecute el instalador como administrador (root).";
}

TCheckResult CheckRemoteServicePortGiven(const std::string& port) {
  if (Trim(port).empty()) return CheckWarning(kRemoteServicePortRequired, "EditServicePort");
  return CheckPort(port, PortBoxes::RemoteService);
}

TCheckResult CheckRemoteServicePort(const std::string& port, const std::function<bool(uint32_t)>& portAvailable,
                                    const std::function<bool(uint32_t)>& portReserved) {
  if (TCheckResult failure = CheckRemoteServicePortGiven(port)) return failure;
  const uint32_t number = *PortFromText(port);
  if (portAvailable(number)) return std::nullopt;
  if (portReserved && portReserved(number))
    return CheckWarning(ServicePortReservedText("remoto", number), "EditServicePort");
  return CheckWarning(kRemoteServicePortTaken, "EditServicePort");
}

}  // namespace qen
