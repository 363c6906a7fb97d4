// The service and network-adapter routines on the service table and adapter
// stand-ins.
#include "common/ServiceHelpers.h"

#include <chrono>

#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/NetworkAdapters.h"
#include "platform/win/ServiceTable.h"

namespace qen {

bool ServiceExists(const std::string& AMachine, const std::string& AServiceName) {
  if (!win::IsLocalMachineName(AMachine)) return false;
  try {
    return win::ServiceTable::System().Find(AServiceName).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

std::string GetServiceBinaryPath(const std::string& AMachine, const std::string& AServiceName) {
  if (!win::IsLocalMachineName(AMachine)) return {};
  try {
    const auto service = win::ServiceTable::System().Find(AServiceName);
    return service ? win::UnquoteBinaryPath(service->binaryPathName) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool StartServiceAndWait(const std::string& AMachine, const std::string& AServiceName) {
  if (!win::IsLocalMachineName(AMachine)) return false;
  try {
    auto table = win::ServiceTable::System();
    if (!table.Start(AServiceName)) return false;
    return win::WaitForServiceStart(table, AServiceName, Waits().ServiceStartDeadline);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> GetNetworkAdapters() {
  const auto adapters = win::CurrentNetworkAdapterSource()->Adapters();
  if (adapters.empty()) throw Exception("No network adapter on the local computer.");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> lines;
  for (const auto& a : adapters) {
    if (a.hardwareAddress.empty()) continue;
    std::string line;
    for (uint8_t b : a.hardwareAddress) {
      line += kHex[b >> 4];
      line += kHex[b & 0xF];
    }
    lines.push_back(line + "=" + a.name);
  }
  return lines;
}

std::string GetFirstNetworkAdapter() {
  const auto lines = GetNetworkAdapters();
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace qen
