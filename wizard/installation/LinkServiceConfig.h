// The .NET link service's configuration file ("LinkService.exe.config"),
// delivered in its package and edited in place: the ERP's connection string,
// the company and ERP settings, and the API host read back for the service's
// name. Every path into the document is fixed; the ERP's name and the
// connection values are only compared with or written as text.
#pragma once

#include <string>

namespace qen {

struct TLinkServiceConfigValues {
  // The name of the connection string kept ("Intelisis", "SAP B1", ...) and
  // the value of the setting Erp2Trov.
  std::string ERPName;
  // The ERP's SQL Server database.
  std::string Server;
  std::string Database;
  std::string User;
  std::string Password;
};

// The connection string written for the ERP: each value as a quoted SQL
// string, single quotes inside doubled.
std::string LinkConnectionString(const TLinkServiceConfigValues& AValues);

// Edits the file: of the connection strings only the one named ERPName stays,
// with LinkConnectionString; Company2Trov becomes "DEMO" and Erp2Trov the ERP's
// name. Answers the host of the setting UrlApiQEN (LinkApiHost), empty
// without that setting. A file that cannot be read or saved, or that lacks
// the Company2Trov or Erp2Trov value, is an error naming the file; the file
// is then left as it was.
std::string ConfigureLinkServiceConfig(const std::string& AFileName, const TLinkServiceConfigValues& AValues);

}  // namespace qen
