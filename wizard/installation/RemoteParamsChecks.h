// The central engine's parameters page's rules, apart from its widgets: the
// new central database must not exist yet (unless the technician chose to
// use an existing one), and the remote service needs a free TCP port.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

inline constexpr const char* kRemoteDatabaseExists = "La base de datos ya existe";
inline constexpr const char* kRemoteServicePortRequired = "El puerto del servicio remoto es un valor requerido";
inline constexpr const char* kRemoteServicePortTaken = "El puerto para el servicio remoto se encuentra ocupado";

// What the parameters page hands the installation page: the remote
// service's port, the central database as typed, whether it is created
// (the name box left disabled) or an existing one is used, and the
// services' access token the module page read.
struct TRemoteParamsValues {
  std::string ServicePort;
  TDatabaseFieldValues Database;
  bool CreateDatabase = true;
  std::string AccessToken;
};

// Opens the connection, reads the server's database names and closes it
// again (also on failure). A connection failure comes from the database
// layer as it is.
std::vector<std::string> ReadServerDatabaseNames(TConnection& connection);

// A disabled database box means a new database is created: a name already
// on the server (whatever its case) is a plain error. An enabled box means
// the existing database is used, so any name passes.
TCheckResult CheckRemoteDatabase(const std::vector<std::string>& serverDatabases, const std::string& database,
                                 bool databaseBoxEnabled);

// The remote service's port is required (blanks only count as empty) and a
// port under the port rule (PortCheck.h); both focus EditServicePort.
TCheckResult CheckRemoteServicePortGiven(const std::string& port);
// Those checks, then the port must be free on this machine (portAvailable
// answers that); every failure focuses EditServicePort. A port that is not
// available and that portReserved says only the administrator may open gets
// ServicePortReservedText instead of the "taken" warning.
TCheckResult CheckRemoteServicePort(const std::string& port, const std::function<bool(uint32_t)>& portAvailable,
                                    const std::function<bool(uint32_t)>& portReserved = {});

// The warning for a service port below 1024 when the installer does not run
// as the administrator: the service could never listen there.
std::string ServicePortReservedText(const std::string& AService, uint32_t APort);

}  // namespace qen
