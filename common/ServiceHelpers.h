// Windows service and network-adapter routines of the shared services: plain
// functions with no user interface.
#pragma once

#include <atomic>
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

// How a start of StartServiceAndReport ended.
enum class TServiceStartEnd {
  Running,         // started and running
  AlreadyRunning,  // not started: it runs (or is starting) already
  Missing,         // no such service, or another machine
  NotStarted,      // its program could not be started (Reason says why)
  Stopped,         // it stopped while it was starting
  CheckPointDown,  // its check point went down while it was starting
  Vanished,        // it was removed while it was starting
  TimedOut,        // still starting when Waits().ServiceStartDeadline passed
  Cancelled,       // the caller's cancel flag was set while it started
};

struct TServiceStartReport {
  TServiceStartEnd End = TServiceStartEnd::Missing;
  std::string State;   // the last state seen: "running", "stopped", ...
  std::string Reason;  // English, for NotStarted and Missing
  // The service's log and its last lines since this start.
  std::string LogPath;
  std::vector<std::string> LogTail;
};

// StartServiceAndWait, answering how the start ended and what the service
// wrote while it started. The wait ends within a tenth of a second once
// *ACancel (when given) is set.
TServiceStartReport StartServiceAndReport(const std::string& AMachine, const std::string& AServiceName,
                                          const std::atomic<bool>* ACancel = nullptr);

// "AABBCCDDEEFF=name" for every adapter with a hardware address. Raises
// "No network adapter on the local computer." when there is none at all.
std::vector<std::string> GetNetworkAdapters();
std::string GetFirstNetworkAdapter();

}  // namespace qen
