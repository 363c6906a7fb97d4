// The store server's parameters page's rules, apart from its widgets: the
// store lines that the central server lists and the store ID read back from
// them, the checks of "&Siguiente >" (store, service port, the store
// database's server) and the query of the stores still without a store
// server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "core/Variant.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

inline constexpr const char* kLocalStoreRequired = "La tienda es un valor requerido";
inline constexpr const char* kLocalServicePortRequired = "El puerto del servicio local es un valor requerido";
inline constexpr const char* kLocalServicePortTaken = "El puerto para el servicio local se encuentra ocupado";
inline constexpr const char* kLocalDatabaseExistsQuestion =
    "La base de datos ya existe ¿Desea continuar con la instalación?";
// Said after that question when a load of this wizard into the database did
// not finish (its undo kept the database on purpose).
inline constexpr const char* kLocalDatabaseUnfinishedLoad =
    " Guarda las tablas de una carga anterior que no terminó; la instalación seguirá la carga desde ellas.";
inline constexpr const char* kSqlServerVersionUnsupported = "Version de SQL Server no soportada: ";
inline constexpr const char* kCentralConnectionOk = "¡Conexión al motor de sincronización éxitosa!";

// The oldest SQL Server major version the store database accepts (2008).
inline constexpr int kMinSqlServerMajorVersion = 10;

// What the parameters page hands the installation page: the store service's
// port, the central server, the chosen store, the store database as typed,
// the drive of SQL Server's files (one letter or empty) and the services'
// access token the module page read.
struct TLocalParamsValues {
  std::string ServicePort;
  std::string CentralHost;
  std::string CentralPort;
  TStoreID StoreID = 0;
  TDatabaseFieldValues Database;
  std::string DeviceLetter;
  std::string AccessToken;
};

// The central database's stores that no store server serves yet, by ID.
const std::vector<std::string>& StoreListQuery();

// One line of the store list: "ID: {0} | Número: {1} | Nombre: {2}".
std::string FormatStoreLine(const Variant& AID, const Variant& ANumber, const Variant& AName);

// The decimal digits of the line before its first "|" (other characters
// skipped) as the store ID; 0 when there are none or when they are not a
// whole number the installed services can read (IsWholeNumber).
TStoreID StoreIDFromLine(const std::string& ALine);

// Asks the central server at AHostName:APort for the stores without a store
// server and answers their lines in the order received. The connection is
// closed on every path; a failure of the conversation raises
// EExplainedError (ExplainRemoteFailures).
std::vector<std::string> FetchFreeStoreLines(const std::string& AHostName, const std::string& APort);

// A store must be chosen (focuses ComboBoxStores).
TCheckResult CheckLocalStore(TStoreID AStoreID);
// The service port is required (blanks only count as empty) and a port
// under the port rule (PortCheck.h); both focus EditServicePort.
TCheckResult CheckLocalServicePortGiven(const std::string& APort);
// Those checks, then the port must be free on this machine: a port that
// APortAvailable says is taken focuses EditServicePort; one that
// APortReserved says only the administrator may open gets
// ServicePortReservedText instead.
TCheckResult CheckLocalServicePortFree(const std::string& APort, const std::function<bool(uint32_t)>& APortAvailable,
                                       const std::function<bool(uint32_t)>& APortReserved = {});

// What the store database's server answers before the installation: its
// database names, its version text and what it says of itself.
struct TLocalDatabaseServer {
  std::vector<std::string> DatabaseNames;
  std::string Version;
  TServerIdentity Identity;
};
// Opens the connection, reads them and closes it again (also on failure).
// A connection failure comes from the database layer as it is.
TLocalDatabaseServer ReadLocalDatabaseServer(TConnection& AConnection);

// Whether ADatabase is among the server's names, compared as the server
// compares them (by case, or whatever its case).
bool LocalDatabaseExists(const TLocalDatabaseServer& AServer, const std::string& ADatabase);
// The question before an installation over the existing store database
// ADatabase names (kLocalDatabaseExistsQuestion), saying when the store
// load's notes in ANotesFolder (StoreLoadStateFolder when empty) tell that
// a load of that database on that server did not finish
// (kLocalDatabaseUnfinishedLoad). Notes that cannot be read raise
// EExplainedError naming their file.
std::string LocalDatabaseExistsQuestion(const TLocalDatabaseServer& AServer, const TDatabaseFieldValues& ADatabase,
                                        const std::string& ANotesFolder = {});
// SQL Server before kMinSqlServerMajorVersion is refused with its version
// text; other engines pass.
TCheckResult CheckLocalDatabaseVersion(TDriverOption ADriver, const std::string& AVersion);

}  // namespace qen
