// The database connection that the parameters pages of the central engine,
// the store server and the ERP link ask for, apart from their widgets: the
// connection parameters made from the typed values, and the connection test
// behind their "&Probar Conexión" buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "platform/db/Connection.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

// What the fields hold, as typed.
struct TDatabaseFieldValues {
  TDriverOption Driver = drUnknow;  // the chosen engine
  std::string Server;
  std::string Port;  // empty (the engine's default port) or a port number: CheckDatabasePort
  std::string User;
  std::string Password;
  std::string Database;
};

// Which database the connection names.
enum class TDatabaseInConnection {
  None,        // none: the server's default database (central engine)
  SQLiteFile,  // none, except for SQLite: <temporary folder><name>.db3, a
               // file for the page's own checks (store server)
  Typed,       // the typed database (ERP link)
};

// The port box holds nothing (the engine's default port) or a port under
// the port rule (PortCheck.h); anything else is refused with a message that
// names the box, instead of silently testing the default port.
TCheckResult CheckDatabasePort(const std::string& port);

// New connection parameters, owned by the caller; nothing is opened. A port
// that CheckDatabasePort refuses raises EWarningException with its message.
std::unique_ptr<TConnection> CreateDatabaseConnection(const TDatabaseFieldValues& values,
                                                      TDatabaseInConnection database);

// SQL Server logins must read their messages and dates in English: any other
// language of the login fails the test with the language it found.
TCheckResult CheckServerLanguage(const std::string& language);

// Opens the connection and closes it again (also on failure). For SQL
// Server it asks the login's language and raises the language warning when
// it is not English. With `databaseNames`, the server's database names are
// read into it. A connection that cannot be opened raises EExplainedError:
// the Spanish text of DatabaseConnectFailureText, the database layer's own
// message as its details.
void TestDatabaseConnection(TConnection& connection, std::vector<std::string>* databaseNames = nullptr);

// Opens `db`, made from `connection`; a failure raises EExplainedError as
// TestDatabaseConnection does. The parameters pages open their connections
// through it.
void OpenDatabaseConnection(TDataBaseConnection& db, const TConnection& connection);

// What the technician reads when a database server cannot be reached or
// refuses the login: the engine, where and as whom, why when the engine
// said (no server at that address and port, the user or password refused,
// no such database), and what to check.
std::string DatabaseConnectFailureText(const TConnection& connection,
                                       db::ConnectFailure reason = db::ConnectFailure::Other);

// The box a test button shows when the connection works.
inline constexpr const char* kConnectionOkMessage = "¡Conexión éxitosa!";

}  // namespace qen
