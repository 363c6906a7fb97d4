// Windows service and network-adapter routines of the shared services: plain
// functions with no user interface.
#pragma once

#include <string>
#include <vector>

namespace qen {

// The machine name must be this machine; the services are those of the
// service table stand-in.
bool ServiceExists(const std::string& AMachine, const std::string& AServiceName);
std::string GetServiceBinaryPath(const std::string& AMachine, const std::string& AServiceName);
// Starts the service and waits while it starts, at most
// Waits().ServiceStartDeadline; true when it ends up running.
bool StartServiceAndWait(const std::string& AMachine, const std::string& AServiceName);

// "AABBCCDDEEFF=name" for every adapter with a hardware address. Raises
// "No network adapter on the local computer." when there is none at all.
std::vector<std::string> GetNetworkAdapters();
std::string GetFirstNetworkAdapter();

}  // namespace qen
