// The service and network-adapter routines on the service table and adapter
// stand-ins.
#include "common/ServiceHelpers.h"

#include <chrono>

#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/win/NetworkAdapters.h"
#include "platform/win/ServiceTable.h"

namespace qen {

// Only the local machine has a service table here, so any other machine name answers false, as
// does a lookup that throws.
bool ServiceExists(const std::string& AMachine, const std::string& AServiceName) {
  if (!win::IsLocalMachineName(AMachine)) return false;
  try {
    return win::ServiceTable::System().Find(AServiceName).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

// Empty when the machine is not local, the service is absent or the lookup throws; otherwise the
// registered binary path with its quotes taken off.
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
  // Every other end, AlreadyRunning included, answers false.
  return StartServiceAndReport(AMachine, AServiceName).End == TServiceStartEnd::Running;
}

TServiceStartReport StartServiceAndReport(const std::string& AMachine, const std::string& AServiceName,
                                          const std::atomic<bool>* ACancel) {
  TServiceStartReport report;
  if (!win::IsLocalMachineName(AMachine)) {
    report.Reason = "the machine " + AMachine + " has no service manager here";
    return report;
  }
  try {
    auto table = win::ServiceTable::System();
    // The log path is looked up under the name given first, so that a report for a missing service
    // still carries one; once the service is found, it is looked up again under the table's own
    // name for it.
    report.LogPath = table.LogPath(AServiceName);
    const auto before = table.Find(AServiceName);
    if (!before) {
      report.Reason = "the service " + AServiceName + " does not exist";
      return report;
    }
    report.LogPath = table.LogPath(before->name);
    report.State = win::ServiceStateName(before->state);
    // Any state other than Stopped, start or stop pending included, counts as already running, and
    // nothing is started.
    if (before->state != win::ServiceState::Stopped) {
      report.End = TServiceStartEnd::AlreadyRunning;
      return report;
    }
    if (!table.Start(AServiceName, &report.Reason)) {
      // Between the look and the start another process may have acted.
      const auto now = table.Find(AServiceName);
      report.State = now ? win::ServiceStateName(now->state) : "";
      // A failed start is looked at once more: gone means Missing, no longer stopped means
      // AlreadyRunning, and still stopped means NotStarted with the Reason that Start set.
      report.End = !now                                     ? TServiceStartEnd::Missing
                   : now->state != win::ServiceState::Stopped ? TServiceStartEnd::AlreadyRunning
                                                              : TServiceStartEnd::NotStarted;
    } else {
      // Waits until the service runs, stops, loses its check point or vanishes, until the deadline
      // passes, or until *ACancel is set.
      const auto outcome = win::AwaitServiceStart(table, AServiceName, Waits().ServiceStartDeadline, ACancel);
      report.State = win::ServiceStateName(outcome.state);
      switch (outcome.end) {
        case win::ServiceStartEnd::Running: report.End = TServiceStartEnd::Running; break;
        case win::ServiceStartEnd::Stopped: report.End = TServiceStartEnd::Stopped; break;
        case win::ServiceStartEnd::CheckPointDown: report.End = TServiceStartEnd::CheckPointDown; break;
        case win::ServiceStartEnd::Vanished: report.End = TServiceStartEnd::Vanished; break;
        case win::ServiceStartEnd::TimedOut: report.End = TServiceStartEnd::TimedOut; break;
        case win::ServiceStartEnd::Cancelled: report.End = TServiceStartEnd::Cancelled; break;
      }
    }
    // The early returns above leave the tail empty; a start that failed after the lookup still
    // reaches this line and reads it.
    report.LogTail = table.LogTail(AServiceName);
  } catch (const std::exception& e) {
    // Any exception from the table ends as NotStarted with its message as the reason, and LogPath
    // keeps whatever was already found.
    report.End = TServiceStartEnd::NotStarted;
    report.Reason = e.what();
  }
  return report;
}

std::vector<std::string> GetNetworkAdapters() {
  const auto adapters = win::CurrentNetworkAdapterSource()->Adapters();
  // Only an empty adapter list raises; adapters without a hardware address are skipped below, so
  // the result can still be empty without raising.
  if (adapters.empty()) throw Exception("No network adapter on the local computer.");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> lines;
  for (const auto& a : adapters) {
    if (a.hardwareAddress.empty()) continue;
    std::string line;
    for (uint8_t b : a.hardwareAddress) {
      // Each byte becomes two upper-case hex digits, high nibble first: the bytes 0x0A 0x1B give
      // "0A1B".
      line += kHex[b >> 4];
      line += kHex[b & 0xF];
    }
    lines.push_back(line + "=" + a.name);
  }
  return lines;
}

std::string GetFirstNetworkAdapter() {
  const auto lines = GetNetworkAdapters();
  // Empty when every adapter lacked a hardware address; otherwise the first line, in the adapter
  // source's order.
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace qen
