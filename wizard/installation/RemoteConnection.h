// The connection a page builds each time it talks to the central server or a
// store server: a new DataSnap connection to the host and port of the page's
// boxes. The caller owns it: it opens it, makes its proxy on the DBX
// connection, and frees both when the operation ends, also on failure.
#pragma once

#include <memory>
#include <string>

#include "platform/remote/Errors.h"
#include "platform/remote/SqlConnection.h"
#include "wizard/installation/RemoteServerCheck.h"

namespace qen {

// The connection with the wizard's settings, not yet open.
std::unique_ptr<TSQLConnection> CreateRemoteConnection(const std::string& AHostName, const std::string& APort);

// Opens the connection. A connection that cannot be made raises
// EExplainedError: a Spanish text naming the server, its address and why
// (nothing listens there, no answer, unknown host, not our server), and
// what to check; the transport's own English words are its details.
void OpenRemoteConnection(TSQLConnection& AConnection, TRemoteServer AServer);

// The Spanish text for a connection to AServer at AHostName:APort that
// failed for AReason.
std::string RemoteConnectFailureText(TRemoteServer AServer, const std::string& AHostName, const std::string& APort,
                                     TRemoteConnectFailure AReason);

}  // namespace qen
