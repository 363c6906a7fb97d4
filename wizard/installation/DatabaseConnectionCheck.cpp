#include "wizard/installation/DatabaseConnectionCheck.h"

#include "common/Util.h"
#include "platform/win/SystemFolders.h"
#include "core/CloseOnExit.h"
#include "core/Exception.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "platform/db/Connection.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/PortCheck.h"

namespace qen {

TCheckResult CheckDatabasePort(const std::string& port) { return CheckPort(port, PortBoxes::Database); }

std::unique_ptr<TConnection> CreateDatabaseConnection(const TDatabaseFieldValues& values,
                                                      TDatabaseInConnection database) {
  RequireCheck(CheckDatabasePort(values.Port));
  auto connection = std::make_unique<TConnection>();
  connection->SetDriver(DriverName(values.Driver));
  connection->SetServer(values.Server);
  connection->SetPort(PortFromText(values.Port).value_or(0));
  connection->SetUsername(values.User);
  connection->SetPassword(values.Password);
  switch (database) {
    case TDatabaseInConnection::None:
      break;
    case TDatabaseInConnection::SQLiteFile:
      if (values.Driver == drSQLite)
        connection->SetDatabase(win::CurrentSpecialFolders()->TempPath() + values.Database + ".db3");
      break;
    case TDatabaseInConnection::Typed:
      connection->SetDatabase(values.Database);
      break;
  }
  return connection;
}

TCheckResult CheckServerLanguage(const std::string& language) {
  if (SameText(language, "us_english")) return std::nullopt;
  return CheckWarning(TUtil::FormatSQL(
      "Error en lenguaje del usuario de la base de datos. Encontrado \"{0}\", Requerido \"English\"",
      {Variant(language)}));
}

std::string DatabaseConnectFailureText(const TConnection& connection, db::ConnectFailure reason) {
  const TDriverOption driver = connection.GetDriverOption();
  if (driver == drSQLite)
    return "No se pudo abrir la base de datos SQLite \"" + connection.Database() +
           "\".\r\nVerifique que su carpeta exista y que se pueda escribir en ella.";
  const std::string engine = driver == drMSSQL ? "SQL Server" : connection.Driver();
  std::string where;
  const std::string address =
      connection.Server() + (connection.Port() > 0 ? ":" + std::to_string(connection.Port()) : "");
  if (Trim(connection.Server()).empty()) {
    where = " (no se indicó el servidor)";
  } else {
    where = " en \"" + address + "\"";
    if (!connection.Username().empty()) where += " con el usuario \"" + connection.Username() + "\"";
  }
  const std::string failed = "No se pudo conectar con la base de datos " + engine + where;
  switch (reason) {
    case db::ConnectFailure::Unreachable:
      return failed + ": el servidor no responde en esa dirección y puerto.\r\nVerifique el servidor y el puerto, "
                      "y que el servidor de base de datos esté en marcha y acepte conexiones desde este equipo.";
    case db::ConnectFailure::LoginRefused:
      return failed + ": el servidor rechazó el usuario o la contraseña.\r\nVerifique el usuario y la contraseña, "
                      "y que ese usuario pueda conectarse desde este equipo.";
    case db::ConnectFailure::UnknownDatabase:
      return failed + ": el servidor no tiene la base de datos \"" + connection.Database() +
             "\".\r\nVerifique el nombre de la base de datos.";
    case db::ConnectFailure::Other:
      break;
  }
  return failed +
         ".\r\nVerifique el servidor, el puerto, el usuario y la contraseña, y que el servidor de base de datos "
         "esté en marcha y acepte conexiones desde este equipo.";
}

void OpenDatabaseConnection(TDataBaseConnection& db, const TConnection& connection) {
  try {
    db.Open();
  } catch (const db::EConnectError& e) {
    throw EExplainedError(DatabaseConnectFailureText(connection, e.Reason()), e.Message());
  } catch (const EDatabaseError& e) {
    throw EExplainedError(DatabaseConnectFailureText(connection), e.Message());
  }
}

void TestDatabaseConnection(TConnection& connection, std::vector<std::string>* databaseNames) {
  std::unique_ptr<TDataBaseConnection> db = connection.CreateDBConnection();
  OpenDatabaseConnection(*db, connection);
  TCloseOnExit closer(*db);
  if (databaseNames) {
    databaseNames->clear();
    db->GetDatabaseNames(*databaseNames);
  }
  if (db->Driver() == drMSSQL) RequireCheck(CheckServerLanguage(db->ExecuteScalar("SELECT @@LANGUAGE").ToString()));
}

}  // namespace qen
