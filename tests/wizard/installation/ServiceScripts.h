// Service executables for tests: small scripts that register themselves
// with the service table stand-in (through qen-sc) the way the product's
// services do.
#pragma once

#include <chrono>
#include <string>

#include "platform/win/ServiceTable.h"

namespace qen::test {

// A service executable: "/install /silent" registers the service under the
// name of its INI file's [Config Service]; started, it reports running.
// When `dies` it ends without reporting anything, and only once a silent
// service's live process would count as running (ServiceTable::kAliveGrace),
// as a slow start on a busy machine does: it registers as a service that
// reports its own state, so its end is a stop during its start whenever it
// comes.
inline std::string ServiceScript(const std::string& AIniName, bool ADies = false) {
  const auto pastGrace = std::chrono::ceil<std::chrono::seconds>(win::ServiceTable::kAliveGrace).count() + 1;
  return "#!/bin/sh\n"
         "name=$(sed -n 's/^Name=//p' \"$(dirname \"$0\")/" +
         AIniName +
         "\" | tr -d '\\r' | head -n 1)\n"
         "case \"$1\" in\n"
         "  /install) exec \"$QEN_SC\" create \"$name\" --display-name \"$name\"" +
         (ADies ? " --reports-status" : "") +
         " -- \"$0\" run ;;\n" +
         (ADies ? "  run) sleep " + std::to_string(pastGrace) + "; exit 1 ;;\n"
                : std::string("  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running || exit 1; exec sleep 300 ;;\n")) +
         "esac\n"
         "exit 2\n";
}

// The .NET link service: "--install --unique-id <id>" registers it as
// "<APrefix>__<id>"; started, it reports running.
inline std::string NetServiceScript(const std::string& APrefix) {
  return "#!/bin/sh\n"
         "case \"$1\" in\n"
         "  --install) exec \"$QEN_SC\" create \"" + APrefix + "__$3\" -- \"$0\" run ;;\n"
         "  run) \"$QEN_SC\" report \"$QEN_SERVICE_NAME\" running || exit 1; exec sleep 300 ;;\n"
         "esac\n"
         "exit 2\n";
}

}  // namespace qen::test
