// A central engine distribution of our own on the distribution test server:
// every archive the wizard knows, the service executables as scripts that
// register themselves under the name their INI file gives, the other
// programs as Windows executables with a version resource, the schema file
// built from the fixture schema with an [Updater] table of products, and
// data and report lists with their archives.
#pragma once

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>

#include "ServiceScripts.h"
#include "dist_server/DistTestServer.h"
#include "support/PeFile.h"
#include "support/TestFiles.h"
#include "tests/fixtures/schema/ProductUpdater.h"
#include "wizard/installation/DistFiles.h"

namespace qen::test {

inline constexpr const char* kCentralDataList = R"([
  {"name":"Actualizador","file":"Data/Actualizador.zip","fixed":"true","selected":"false"},
  {"name":"Datos básicos","file":"Data/Basicos.zip","fixed":"true","selected":"false"},
  {"name":"Tiendas","file":"Data/Tiendas.zip","fixed":"false","selected":"true"}
])";
inline constexpr const char* kCentralReportList = R"([
  {"name":"Ventas por día","file":"Reports/Ventas.zip","fixed":"false","selected":"true"}
])";

// The fixture schema of `version` ("v1", "v2") with an [Updater] table
// that holds the products' binaries.
inline std::string CentralSchema(const std::string& AVersion) {
  return WithProductUpdater(ReadFile(std::string(QEN_TEST_DIR) + "/fixtures/schema/schema-" + AVersion + ".xml"));
}

// The fixture schema with only the central database's bookkeeping, its
// [Config] and [Updater] tables and one synchronised table: for tests that
// create the database again and again and look only at whether it is there.
inline std::string SmallCentralSchema() {
  static const char* const kept[] = {"Version", "Trov",   "TrovReplication", "TrovStandBy",
                                     "TrovTable", "Updater", "Config",         "Store"};
  std::string schema = CentralSchema("v1");
  const std::string open = "<table name=\"";
  for (size_t at = schema.find(open); at != std::string::npos; at = schema.find(open, at)) {
    const size_t nameEnd = schema.find('"', at + open.size());
    const std::string name = schema.substr(at + open.size(), nameEnd - at - open.size());
    const size_t end = schema.find("</table>", at) + std::string("</table>").size();
    if (std::find(std::begin(kept), std::end(kept), name) != std::end(kept)) {
      at = end;
      continue;
    }
    schema.erase(at, end - at);
  }
  return schema;
}

class CentralDistribution {
public:
  // What one publication puts on the server.
  struct Contents {
    std::string Schema = "v1";
    std::string PosVersion = "3.1.0.7";
    std::string RemoteProgram = ServiceScript("Trov.QEN.ERP.Remote.Service.ini");
    std::string PacketProgram = ServiceScript("Trov.QEN.ERP.Packet.Service.ini");
  };

  explicit CentralDistribution(DistTestServer& AServer) : FServer(AServer) {}

  void Publish(const Contents& AContents) {
    TDistFiles table;
    table.AddBuiltIn();
    for (int i = 0; i < table.Count(); ++i) {
      const TDistFile* f = table.Items(i);
      if (f->FileType == dftFont) continue;
      Put(f->Name, Content(f->ID, AContents));
    }
    const std::string fixture = std::string(QEN_TEST_DIR) + "/fixtures/schema/Data/";
    Put("Data/Actualizador.zip", kUpdaterRows);
    Put("Data/Basicos.zip", ReadFile(fixture + "10-catalog.xml"));
    Put("Data/Tiendas.zip", ReadFile(fixture + "20-store.xml"));
    Put("Reports/Ventas.zip", "reporte de ventas");
    FServer.AddFile("Production/Data/data.json", kCentralDataList);
    FServer.AddFile("Production/Reports/data.json", kCentralReportList);
  }

  // The archive served under `name` (below the version folder).
  const std::string& Archive(const std::string& name) const { return FArchives.at(name); }

  static std::string Content(const std::string& AID, const Contents& AContents) {
    if (AID == "remote") return AContents.RemoteProgram;
    if (AID == "packet") return AContents.PacketProgram;
    if (AID == "link") return PeWithVersion(1, 2, 3, 4);
    if (AID == "local") return PeWithVersion(2, 0, 0, 1);
    if (AID == "updater") return PeWithVersion(4, 0, 0, 9);
    if (AID == "pos") {
      int v[4] = {0, 0, 0, 0};
      std::sscanf(AContents.PosVersion.c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
      return PeWithVersion(uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3]));
    }
    if (AID == "schema") return CentralSchema(AContents.Schema);
    return "#!/bin/sh\necho " + AID + "\n";
  }

private:
  void Put(const std::string& name, const std::string& content) {
    FArchives[name] = MakeZip({{"entrada", content}});
    FServer.AddFile("Production/" + name, FArchives[name]);
  }

  DistTestServer& FServer;
  std::map<std::string, std::string> FArchives;
};

}  // namespace qen::test
