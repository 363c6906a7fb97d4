// What the pages ask of the central server and of a store server, apart
// from the remote transport: whether one answers at an address, and what a
// store server says of its store. Each call makes its own connection by the
// wizard's recipe (RemoteConnection.h) and closes it on every path, so the
// pages reach the servers without a connection of their own.
#pragma once

#include <functional>
#include <string>

#include "wizard/installation/PageCheck.h"

namespace qen {

class TQENLocalServerMethodsClient;

// Which server a connection is for, as the technician's messages name it.
enum class TRemoteServer { Central, Store };

// Opens a connection to AServer at AHostName:APort and closes it again. A
// server that cannot be reached raises EExplainedError as
// OpenRemoteConnection does.
void TestRemoteServer(TRemoteServer AServer, const std::string& AHostName, const std::string& APort);

// What a store server answers of itself: its store and the central server
// it talks to.
struct TStoreServerSettings {
  TStoreID StoreID = 0;
  std::string RemoteHost;
  int RemotePort = 0;
};

// Opens a connection to the store server at AHostName:APort, runs AWork
// with its proxy and closes the connection on every path. A failure of the
// conversation raises EExplainedError (ExplainRemoteFailures).
void CallStoreServer(const std::string& AHostName, const std::string& APort,
                     const std::function<void(TQENLocalServerMethodsClient& AProxy)>& AWork);

// Asks the store server at AHostName:APort; failures are raised as
// CallStoreServer raises them.
TStoreServerSettings FetchStoreServerSettings(const std::string& AHostName, const std::string& APort);

}  // namespace qen
