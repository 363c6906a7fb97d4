// The point of sale's rules apart from its pages: the parameters page's
// check before going on, and the store server's answer the page shows (the
// store ID and the store's workstations).
#pragma once

#include <string>
#include <vector>

#include "wizard/installation/PageCheck.h"

namespace qen {

// What the parameters page holds when the user goes on.
struct TPOSParamsValues {
  std::string StoreID;
  std::string Workstation;
  std::string Port;  // the store server's
  // The store server listed no workstation of the store.
  bool NoWorkstations = false;
};

// What the parameters page hands the installation page: the store server,
// and the store and workstation it answered, with the chosen printer.
struct TPOSStationValues {
  std::string HostName;
  std::string Port;
  TStoreID StoreID = 0;
  std::string Workstation;
  std::string TicketPrinter;
};

// The store ID is required and a whole number (it is written into the
// client's INI file and sent as an integer); a workstation is required (a
// store the store server lists none of says so, and what to do); the store
// server's port is a port under the port rule (PortCheck.h).
TCheckResult CheckPOSParams(const TPOSParamsValues& values);

// The store server's answer.
struct TPOSStoreInfo {
  TStoreID StoreID = 0;
  std::vector<std::string> Workstations;
};

// A store server that lists no workstation of its store leaves nothing to
// choose: the answer says so and what to do, as CheckPOSParams does.
TCheckResult CheckPOSStoreInfo(const TPOSStoreInfo& AInfo);

// The store database's query of a store's workstations; "{0}" is the store ID.
extern const char* const POSWorkstationsQuery;

// Asks the store server at AHostName:APort for its store ID and the store's
// workstations, by the wizard's connection recipe. The connection is closed
// on every path; failures are raised as they come.
TPOSStoreInfo FetchPOSStoreInfo(const std::string& AHostName, const std::string& APort);

}  // namespace qen
