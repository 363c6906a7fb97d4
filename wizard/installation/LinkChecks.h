// The ERP link's rules apart from its pages: the checks of the two
// parameters pages before they go on, the API host read from the .NET link
// service's address setting, and the service names built from it.
#pragma once

#include <string>

#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

// The ERP whose link the main pages install.
inline constexpr const char* kLinkIntelisis = "Intelisis";

// The Intelisis link's parameters page: the ERP database is required
// (blanks only count as empty). Server, port, user and password are left to
// the connection test.
TCheckResult CheckLinkParams(const std::string& ADatabase);

// What the Intelisis link's parameters page hands on: the ERP database as
// typed, the central server and the services' access token the module page
// read; the validation page adds the company and the Intelisis version
// chosen there before it hands them to the installation page.
struct TLinkParamsValues {
  TDatabaseFieldValues Database{drMSSQL, {}, {}, {}, {}, {}};  // SQL Server, the ERP's only engine
  std::string RemoteHost;
  std::string RemotePort;
  std::string Company;
  std::string Version;
  std::string AccessToken;
};

// What the other ERPs' parameters page holds when the user goes on.
struct TLinkQENParamsValues {
  std::string ERPName;
  std::string Server;
  std::string User;
  std::string Password;
  std::string Database;
};

// The other ERPs' parameters page: the ERP, then the database, then server,
// user and password are required (blanks only count as empty); the port is
// left to the connection test.
TCheckResult CheckLinkQENParams(const TLinkQENParamsValues& AValues);

// The host of the API address the .NET link service is given (its setting
// "UrlApiQEN"), the way the service names itself after it: for
// "scheme://host[:port][/path]" the host alone, names with "-" included; for
// an IPv6 address in brackets the address without them. A text without
// "//" is taken whole (trimmed), as a bare host name.
std::string LinkApiHost(const std::string& AUrl);

// The .NET link service's name: "LinkServiceQEN__" + ERP + "__" + host +
// "__" + identifier. The other ERPs' service writes its host with "_" in
// place of every "."; the Intelisis one keeps the dots.
std::string LinkNetServiceName(const std::string& AERPName, const std::string& AHost, const std::string& AIdentifier,
                               bool AUnderscoreDots);

}  // namespace qen
