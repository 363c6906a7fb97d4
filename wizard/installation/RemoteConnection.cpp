#include "wizard/installation/RemoteConnection.h"

namespace qen {

std::unique_ptr<TSQLConnection> CreateRemoteConnection(const std::string& AHostName, const std::string& APort) {
  auto connection = std::make_unique<TSQLConnection>();
  connection->KeepConnection = false;
  connection->LoginPrompt = false;
  connection->DriverName = "Datasnap";
  TConnectionParams& p = connection->Params();
  p.SetValue("CommunicationProtocol", "tcp/ip");
  p.SetValue("HostName", AHostName);
  p.SetValue("Port", APort);
  p.SetValue("BuferKBSize", "64");
  p.SetValue("ConnectTimeout", "10000");
  p.SetValue("DSAuthenticationUser", "-1");
  p.SetValue("DSAuthenticationPassword", "");
  return connection;
}

}  // namespace qen
