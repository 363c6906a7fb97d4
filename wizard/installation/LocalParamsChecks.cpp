#include "wizard/installation/LocalParamsChecks.h"

#include <memory>

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "core/CloseOnExit.h"
#include "core/Codec.h"
#include "core/SysUtils.h"
#include "proxies/ServerMethodsClient.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteConnection.h"
#include "wizard/installation/RemoteParamsChecks.h"
#include "wizard/installation/StoreLoadNotes.h"

namespace qen {

const std::vector<std::string>& StoreListQuery() {
  static const std::vector<std::string> lines = {
      "SELECT ID, Number, Name",
      "FROM Store",
      "WHERE 1=1",
      "AND (Register = '' OR Register IS NULL)",
      "ORDER BY ID",
  };
  return lines;
}

std::string FormatStoreLine(const Variant& AID, const Variant& ANumber, const Variant& AName) {
  return TUtil::FormatSQL("ID: {0} | Número: {1} | Nombre: {2}", {AID, ANumber, AName});
}

TStoreID StoreIDFromLine(const std::string& ALine) {
  std::string digits;
  for (char c : ALine.substr(0, ALine.find('|')))
    if (c >= '0' && c <= '9') digits += c;
  // Leading zeros say nothing and must not push a real ID over the length
  // IsWholeNumber allows.
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  return StoreIDFromText(digits).value_or(0);
}

std::vector<std::string> FetchFreeStoreLines(const std::string& AHostName, const std::string& APort) {
  Variant packet;
  ExplainRemoteFailures(TRemoteServer::Central, AHostName, APort, [&] {
    auto connection = CreateRemoteConnection(AHostName, APort);
    connection->Open();
    TCloseOnExit closer(*connection);
    TQENServerMethodsClient proxy(connection->DBXConnection());
    packet = proxy.GL_OpenQuery(TUtil::ConcatLn(StoreListQuery()));
  });
  auto rows = CreateClientDataSet();
  rows->SetData(packet);
  std::vector<std::string> lines;
  for (rows->First(); !rows->Eof(); rows->Next())
    lines.push_back(FormatStoreLine(GetDataSetField(*rows, "ID").Value(), GetDataSetField(*rows, "Number").Value(),
                                    GetDataSetField(*rows, "Name").Value()));
  return lines;
}

TCheckResult CheckLocalStore(TStoreID AStoreID) {
  if (AStoreID == 0) return CheckWarning(kLocalStoreRequired, "ComboBoxStores");
  return std::nullopt;
}

TCheckResult CheckLocalServicePortGiven(const std::string& APort) {
  if (Trim(APort).empty()) return CheckWarning(kLocalServicePortRequired, "EditServicePort");
  return CheckPort(APort, PortBoxes::LocalService);
}

TCheckResult CheckLocalServicePortFree(const std::string& APort, const std::function<bool(uint32_t)>& APortAvailable,
                                       const std::function<bool(uint32_t)>& APortReserved) {
  if (TCheckResult failure = CheckLocalServicePortGiven(APort)) return failure;
  const uint32_t port = *PortFromText(APort);
  if (APortAvailable(port)) return std::nullopt;
  if (APortReserved && APortReserved(port))
    return CheckWarning(ServicePortReservedText("local", port), "EditServicePort");
  return CheckWarning(kLocalServicePortTaken, "EditServicePort");
}

TLocalDatabaseServer ReadLocalDatabaseServer(TConnection& AConnection) {
  std::unique_ptr<TDataBaseConnection> db = AConnection.CreateDBConnection();
  OpenDatabaseConnection(*db, AConnection);
  TCloseOnExit closer(*db);
  TLocalDatabaseServer server;
  db->GetDatabaseNames(server.DatabaseNames);
  server.Version = db->ServerVersion();
  server.Identity = db->GetServerIdentity();
  return server;
}

bool LocalDatabaseExists(const TLocalDatabaseServer& AServer, const std::string& ADatabase) {
  return AServer.Identity.HoldsDatabase(AServer.DatabaseNames, ADatabase);
}

std::string LocalDatabaseExistsQuestion(const TLocalDatabaseServer& AServer, const TDatabaseFieldValues& ADatabase,
                                        const std::string& ANotesFolder) {
  const TStoreLoadNotes notes(ANotesFolder.empty() ? StoreLoadStateFolder() : ANotesFolder,
                              {ADatabase.Driver, AServer.Identity, ADatabase.Database});
  if (!notes.Unfinished()) return kLocalDatabaseExistsQuestion;
  return std::string(kLocalDatabaseExistsQuestion) + kLocalDatabaseUnfinishedLoad;
}

TCheckResult CheckLocalDatabaseVersion(TDriverOption ADriver, const std::string& AVersion) {
  if (ADriver != drMSSQL) return std::nullopt;
  if (TUtil::GetMayorFromVersion(AVersion) >= kMinSqlServerMajorVersion) return std::nullopt;
  return CheckWarning(kSqlServerVersionUnsupported + AVersion);
}

}  // namespace qen
