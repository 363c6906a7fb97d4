// qen-sc: the command through which service executables register
// themselves and report their state to the service table, and through which
// a person can inspect it. The protocol is described in
// docs/windows-on-linux.md.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "platform/win/Process.h"
#include "platform/win/ServiceTable.h"

using namespace qen;
using namespace qen::win;

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;

int Usage() {
  std::cerr << "usage:\n"
               "  qen-sc create NAME [--display-name TEXT] [--reports-status] -- PROGRAM [ARG...]\n"
               "  qen-sc create NAME [--display-name TEXT] [--reports-status] --binary-path-name TEXT\n"
               "  qen-sc delete NAME\n"
               "  qen-sc report NAME STATE [--check-point N] [--wait-hint MS]\n"
               "         STATE: stopped | start-pending | running | stop-pending\n"
               "  qen-sc query NAME\n"
               "  qen-sc qc NAME\n"
               "  qen-sc start NAME [--timeout SECONDS]\n"
               "  qen-sc list\n";
  return kUsage;
}

uint32_t ParseNumber(const std::string& option, const std::string& text) {
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used);
    if (used == text.size() && v <= 0xFFFFFFFFul) return static_cast<uint32_t>(v);
  } catch (...) {
  }
  throw EConvertError("qen-sc: " + option + " needs a number, got \"" + text + "\"");
}

int Create(ServiceTable& table, const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  ServiceRecord r;
  r.name = args[1];
  size_t i = 2;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--display-name" && i + 1 < args.size()) {
      r.displayName = args[++i];
    } else if (a == "--reports-status") {
      r.reportsStatus = true;
    } else if (a == "--binary-path-name" && i + 1 < args.size()) {
      r.binaryPathName = args[++i];
    } else if (a == "--") {
      ++i;
      break;
    } else {
      return Usage();
    }
  }
  if (i < args.size()) {
    if (!r.binaryPathName.empty()) return Usage();
    for (size_t k = i; k < args.size(); ++k) {
      if (k > i) r.binaryPathName += ' ';
      // The program is always quoted, as the service manager shows it.
      r.binaryPathName += k == i ? "\"" + args[k] + "\"" : QuoteCommandLineArgument(args[k]);
    }
  }
  if (r.binaryPathName.empty()) return Usage();
  if (r.displayName.empty()) r.displayName = r.name;
  table.Create(r);
  return 0;
}

int Report(ServiceTable& table, const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage();
  const auto state = ParseServiceState(args[2]);
  if (!state) return Usage();
  uint32_t checkPoint = 0, waitHint = 0;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--check-point" && i + 1 < args.size())
      checkPoint = ParseNumber(args[i], args[i + 1]), ++i;
    else if (args[i] == "--wait-hint" && i + 1 < args.size())
      waitHint = ParseNumber(args[i], args[i + 1]), ++i;
    else
      return Usage();
  }
  table.ReportStatus(args[1], *state, checkPoint, waitHint);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  ServiceTable table = ServiceTable::System();
  const std::string& cmd = args[0];
  if (cmd == "create") return Create(table, args);
  if (cmd == "report") return Report(table, args);
  if (cmd == "list" && args.size() == 1) {
    for (const auto& r : table.List())
      std::cout << r.name << '\t' << ServiceStateName(r.state) << '\t' << r.binaryPathName << '\n';
    return 0;
  }
  if (args.size() < 2) return Usage();
  const std::string& name = args[1];
  if (cmd == "delete" && args.size() == 2) {
    if (table.Delete(name)) return 0;
    std::cerr << "qen-sc: no service named " << name << '\n';
    return kFailed;
  }
  if ((cmd == "query" || cmd == "qc") && args.size() == 2) {
    const auto r = table.Find(name);
    if (!r) {
      std::cerr << "qen-sc: no service named " << name << '\n';
      return kFailed;
    }
    std::cout << (cmd == "query" ? ServiceStateName(r->state) : r->binaryPathName) << '\n';
    return 0;
  }
  if (cmd == "start") {
    uint32_t timeout = 30;
    if (args.size() == 4 && args[2] == "--timeout")
      timeout = ParseNumber(args[2], args[3]);
    else if (args.size() != 2)
      return Usage();
    std::string why;
    if (!table.Start(name, &why)) {
      std::cerr << "qen-sc: " << why << '\n';
      return kFailed;
    }
    const ServiceStartOutcome outcome = AwaitServiceStart(table, name, std::chrono::seconds(timeout));
    if (outcome.end == ServiceStartEnd::Running) return 0;
    const auto service = table.Find(name);
    std::cerr << "qen-sc: the service " << name << " did not reach the running state (it is "
              << ServiceStateName(outcome.state) << "); the last lines of " << table.LogPath(service ? service->name : name) << ":\n";
    for (const std::string& line : table.LogTail(name)) std::cerr << "  " << line << '\n';
    return kFailed;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::cerr << "qen-sc: " << e.what() << '\n';
    return kFailed;
  }
}
