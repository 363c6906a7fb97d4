// The connection a page builds each time it talks to the central server or a
// store server: a new DataSnap connection to the host and port of the page's
// boxes. The caller owns it: it opens it, makes its proxy on the DBX
// connection, and frees both when the operation ends, also on failure.
#pragma once

#include <memory>
#include <string>

#include "platform/remote/SqlConnection.h"

namespace qen {

// The connection with the wizard's settings, not yet open.
std::unique_ptr<TSQLConnection> CreateRemoteConnection(const std::string& AHostName, const std::string& APort);

}  // namespace qen
