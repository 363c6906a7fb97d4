#include "wizard/installation/RemoteServerCheck.h"

#include "core/CloseOnExit.h"
#include "proxies/LocalMethodsClient.h"
#include "wizard/installation/RemoteConnection.h"

namespace qen {

void TestRemoteServer(TRemoteServer AServer, const std::string& AHostName, const std::string& APort) {
  auto connection = CreateRemoteConnection(AHostName, APort);
  OpenRemoteConnection(*connection, AServer);
  connection->Close();
}

void CallStoreServer(const std::string& AHostName, const std::string& APort,
                     const std::function<void(TQENLocalServerMethodsClient& AProxy)>& AWork) {
  ExplainRemoteFailures(TRemoteServer::Store, AHostName, APort, [&] {
    auto connection = CreateRemoteConnection(AHostName, APort);
    connection->Open();
    TCloseOnExit closer(*connection);
    TQENLocalServerMethodsClient proxy(connection->DBXConnection());
    AWork(proxy);
  });
}

TStoreServerSettings FetchStoreServerSettings(const std::string& AHostName, const std::string& APort) {
  TStoreServerSettings settings;
  CallStoreServer(AHostName, APort, [&settings](TQENLocalServerMethodsClient& proxy) {
    settings.StoreID = proxy.GL_GetStoreID();
    settings.RemoteHost = proxy.GL_GetRemoteServerHost();
    settings.RemotePort = proxy.GL_GetRemoteServerPort();
  });
  return settings;
}

}  // namespace qen
