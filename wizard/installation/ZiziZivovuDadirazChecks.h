// The checks of the ZiziZivovu Dadiraz prerequisites page, on the values its
// boxes hold. The required fields are warnings that focus no control; the
// store ID must be a whole number and the ports ports under the port rule
// (PortCheck.h) before they are written to the client's INI file.
#pragma once

#include <cstdint>
#include <string>

#include "wizard/installation/PageCheck.h"

namespace qen {

struct TZiziZivovuDadirazValues {
  std::string LocalServer;   // the store server's host (may stay empty)
  std::string LocalPort;     // its port (may stay empty)
  std::string RemoteServer;  // the central server's host
  std::string RemotePort;
  std::string StoreID;
  std::string Printer;  // empty when none was chosen
};

// What btnNext checks before it tests the central server.
TCheckResult CheckZiziZivovuDadirazParams(const TZiziZivovuDadirazValues& AValues);

}  // namespace qen
