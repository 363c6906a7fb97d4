// The connection a page builds each time it talks to the central server or a
// store server: a new DataSnap connection to the host and port of the page's
// boxes. The caller owns it: it opens it, makes its proxy on the DBX
// connection, and frees both when the operation ends, also on failure.
#pragma once

#include <exception>
#include <functional>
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

// What the technician reads when a conversation with AServer at
// AHostName:APort failed, and what to check: the connection could not be
// made (RemoteConnectFailureText), it broke off (the server closed it, no
// reply in time, the network failed), the server answered with an error of
// its own, or its reply could not be read. Empty for a failure that is not
// the remote transport's.
std::string RemoteFailureText(const std::exception& AFailure, TRemoteServer AServer, const std::string& AHostName,
                              const std::string& APort);

// The technical words behind a failure of the remote transport, for the
// log and the details part of the box: the transport's own message, or the
// server's with the class of its exception.
std::string RemoteFailureDetails(const std::exception& AFailure);

// Runs AWork, a conversation with AServer at AHostName:APort. A failure of
// the remote transport leaves as EExplainedError (RemoteFailureText, with
// RemoteFailureDetails as its details); any other failure as it came.
void ExplainRemoteFailures(TRemoteServer AServer, const std::string& AHostName, const std::string& APort,
                           const std::function<void()>& AWork);

}  // namespace qen
