// The ERP link's rules without any window: the parameters pages' checks,
// the API host and the service names, the .NET service's configuration file
// (compared with golden files), and the watch over the initial load against
// the central test server's SQLite database.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "LinkInstallFixture.h"
#include "common/xml/XmlObject.h"
#include "core/Exception.h"
#include "platform/remote/SqlConnection.h"
#include "proxies/ServerMethodsClient.h"
#include "support/TestFiles.h"
#include "wizard/installation/AccessToken.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/LinkChecks.h"
#include "wizard/installation/LinkInstaller.h"
#include "wizard/installation/LinkProgressMonitor.h"
#include "wizard/installation/LinkServiceConfig.h"
#include "wizard/installation/RemoteConnection.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

TEST(LinkChecks, TheParametersPagesRequireTheirValuesInOrder) {
  EXPECT_EQ(CheckLinkParams("Intelisis_Prod"), std::nullopt);
  for (const char* empty : {"", "   ", "\t"})
    EXPECT_EQ(CheckLinkParams(empty), CheckWarning("La base de datos es un valor requerido", "ComboBoxDBDataBase"))
        << "[" << empty << "]";

  const TLinkQENParamsValues good{"SAP B1", "sql01", "sa", "secreto", "SBO_Demo"};
  struct Case {
    const char* name;
    std::function<void(TLinkQENParamsValues&)> change;
    TCheckResult expected;
  } cases[] = {
      {"all filled", [](auto&) {}, std::nullopt},
      {"no ERP: first, before the rest", [](auto& v) { v = {}; },
       CheckWarning("El ERP es un valor requerido", "ComboBoxERPName")},
      {"ERP of blanks", [](auto& v) { v.ERPName = "  "; },
       CheckWarning("El ERP es un valor requerido", "ComboBoxERPName")},
      {"no database, before the connection data",
       [](auto& v) {
         v.Database = " ";
         v.Server.clear();
       },
       CheckWarning("La base de datos es un valor requerido", "ComboBoxDBDataBase")},
      {"no server", [](auto& v) { v.Server = " "; },
       CheckWarning("Los datos de conexión son requeridos", "EditDBServer")},
      {"no user", [](auto& v) { v.User.clear(); },
       CheckWarning("Los datos de conexión son requeridos", "EditDBServer")},
      {"no password", [](auto& v) { v.Password.clear(); },
       CheckWarning("Los datos de conexión son requeridos", "EditDBServer")},
  };
  for (const Case& c : cases) {
    TLinkQENParamsValues v = good;
    c.change(v);
    EXPECT_EQ(CheckLinkQENParams(v), c.expected) << c.name;
  }
}

TEST(LinkChecks, TheApiHostAndTheServiceNames) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://api.qen.mx:8080/api/", "api.qen.mx"},
      {"https://API.Qen.MX/", "API.Qen.MX"},
      {"http://qen-central.tienda.mx:8080/api", "qen-central.tienda.mx"},  // a "-" in the name
      {"http://10.0.0.5:8080/", "10.0.0.5"},
      {"http://[fe80::1]:8080/api/", "fe80::1"},  // IPv6
      {"http://[2001:db8::7]/", "2001:db8::7"},
      {"http://api.qen.mx:8080", "api.qen.mx"},  // no slash after the port
      {"http://api.qen.mx?x=1", "api.qen.mx"},
      {"http://usuario@api.qen.mx/", "api.qen.mx"},
      {"  http://api.qen.mx/  ", "api.qen.mx"},
      {"api.qen.mx", "api.qen.mx"},  // no scheme: a bare host
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LinkApiHost(c.url), c.host) << c.url;

  EXPECT_EQ(LinkNetServiceName("Intelisis", "api.qen.mx", "Produccion", false),
            "LinkServiceQEN__Intelisis__api.qen.mx__Produccion");
  EXPECT_EQ(LinkNetServiceName("SAP B1", "api.qen.mx", "Produccion", true),
            "LinkServiceQEN__SAP B1__api_qen_mx__Produccion");

  for (const char* yes : {"0123456789ABCDEF", "FFFFFFFFFFFFFFFF"}) EXPECT_TRUE(IsAccessToken(yes)) << yes;
  for (const char* no : {"", "0123456789abcdef", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG"})
    EXPECT_FALSE(IsAccessToken(no)) << no;
}

// The link's ERP connection is SQL Server through FreeTDS: a login to a port
// where nothing listens reaches the network and says so. (That a login
// reaches a listener is shown in tests/platform/db/freetds_test.cpp.)
TEST(LinkChecks, TheERPConnectionGoesThroughFreeTDS) {
  const int port = ClosedPort();
  auto connection = CreateDatabaseConnection({drMSSQL, "127.0.0.1", std::to_string(port), "sa", "x", "Intelisis"},
                                             TDatabaseInConnection::Typed);
  try {
    TestDatabaseConnection(*connection);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EExplainedError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("SQL Server en \"127.0.0.1:" + std::to_string(port) + "\""), std::string::npos) << message;
    EXPECT_NE(e.Details().find("Unable to connect"), std::string::npos) << e.Details();
  }
}

class LinkConfigTest : public ::testing::Test {
protected:
  std::string Write(const std::string& text) {
    const std::string path = Dir.str() + "/LinkService.exe.config";
    WriteFile(path, text);
    return path;
  }
  TempDir Dir{"qen-link-config"};
};

TEST_F(LinkConfigTest, KeepsOnlyTheERPsConnectionAndSetsCompanyAndERP) {
  struct Case {
    TLinkServiceConfigValues values;
    const char* golden;
  } cases[] = {
      // A password with a single quote stands doubled inside single quotes.
      {{"Intelisis", "sql01\\INTELISIS", "Intelisis_Prod", "sa", "o'Brien;1"}, "link-service-intelisis.exe.config"},
      {{"SAP B1", "sql02", "SBO_Demo", "manager", "B1"}, "link-service-sap-b1.exe.config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string path = Write(DeliveredLinkConfig());
    EXPECT_EQ(ConfigureLinkServiceConfig(path, c.values), kLinkApiHost);
    EXPECT_EQ(ReadFile(path), GoldenFile(c.golden));
  }
  EXPECT_EQ(LinkConnectionString({"Intelisis", "s", "d", "u", "o'Brien"}),
            "Data Source='s';Initial Catalog='d';User Id='u';Password='o''Brien';");
}

// An ERP's name is compared as text and written as text: one that looks
// like a path expression selects nothing of its own, so every connection
// string goes and Erp2Trov holds the name as written.
TEST_F(LinkConfigTest, NamesOfOutsideValuesAreOnlyText) {
  const std::string path = Write(DeliveredLinkConfig());
  const std::string erp = "x' or '1'='1";
  ConfigureLinkServiceConfig(path, {erp, "s", "d", "u", "p"});
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("<add "), std::string::npos) << text;
  EXPECT_NE(text.find("<value>x' or '1'='1</value>"), std::string::npos) << text;
  EXPECT_NE(text.find("<value>DEMO</value>"), std::string::npos) << text;
}

TEST_F(LinkConfigTest, AFileWithoutTheSettingsOrUnreadableIsAnErrorAndStaysAsItWas) {
  auto without = [](const char* setting) {
    std::string text = DeliveredLinkConfig();
    const size_t at = text.find(std::string("<setting name=\"") + setting);
    text.erase(at, text.find("</setting>", at) + 10 - at);
    return text;
  };
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {without("Company2Trov"), "Company2Trov"},
      {without("Erp2Trov"), "Erp2Trov"},
      {"<configuration><connectionStrings>", "No se pudo configurar el archivo"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.text);
    try {
      ConfigureLinkServiceConfig(path, {"Intelisis", "s", "d", "u", "p"});
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EXmlException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), c.text);
  }
  EXPECT_THROW(ConfigureLinkServiceConfig(Dir.str() + "/no-existe.config", {"Intelisis", "s", "d", "u", "p"}),
               EXmlException);

  // Without UrlApiQEN the host is empty.
  std::string noUrl = without("UrlApiQEN");
  EXPECT_EQ(ConfigureLinkServiceConfig(Write(noUrl), {"Intelisis", "s", "d", "u", "p"}), "");
}

// The watch over the initial load, with its statements run for real on the
// central test server's SQLite database through the proxy.
class LinkMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Central = std::make_unique<testing::CentralTestServer>(Dir.str() + "/central");
    Central->Start();
    Connection = CreateRemoteConnection("127.0.0.1", std::to_string(Central->Port()));
    Connection->Open();
    Proxy = std::make_unique<TQENServerMethodsClient>(Connection->DBXConnection());
  }
  void TearDown() override {
    Proxy.reset();
    Connection->Close();
    Central.reset();
  }
  TLinkProgressMonitor Monitor(std::vector<std::tuple<int, int, std::string>>& seen,
                               const std::atomic<bool>* cancel = nullptr, std::atomic<int>* reports = nullptr) {
    return TLinkProgressMonitor([this](const std::string& sql) { return Proxy->GL_OpenQuery(sql); },
                                [&seen, reports](int max, int position, const std::string& process) {
                                  seen.emplace_back(max, position, process);
                                  if (reports) ++*reports;
                                },
                                cancel);
  }

  TempDir Dir{"qen-link-monitor"};
  ScopedWaits Waits{LinkTestWaits()};
  std::unique_ptr<testing::CentralTestServer> Central;
  std::unique_ptr<TSQLConnection> Connection;
  std::unique_ptr<TQENServerMethodsClient> Proxy;
};

TEST_F(LinkMonitorTest, TheCountLeavesOutTheBookkeepingProcessesAndTheLastSequenceEndsIt) {
  EXPECT_EQ(TLinkProgressMonitor::CountSql(),
            "SELECT COUNT(*) FROM [IntelisisTrov] WHERE [ProcessName] NOT IN (\r\n  'ExportCompanyCfg2', \r\n"
            "  'ExportCostCenter2', \r\n  'ExportCostCenter3', \r\n  'ExportCfgOptionProy', \r\n"
            "  'ExportCfgOptionFormaEnvio', \r\n  'ExportCfgOptionServicioTipo', \r\n"
            "  'ExportCfgOptionContratoTipo', \r\n  'ExportCfgOptionCondicion', \r\n"
            "  'ExportCfgOptionFormaPagoTipo', \r\n  'ExportCfgOptionNations', \r\n"
            "  'ExportCfgOptionVoucherType', \r\n  'DeleteRecords' \r\n)");
  using Seen = std::vector<std::tuple<int, int, std::string>>;
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> rows;
    Seen expected;
  } cases[] = {
      {"nothing recorded: N = 0 ends after one poll", {}, {{0, 0, ""}, {0, 0, ""}}},
      {"bookkeeping only: N = 0",
       {{1, "ExportCompanyCfg2"}, {2, "DeleteRecords"}},
       {{0, 0, ""}, {0, 0, "DeleteRecords"}}},
      {"a last sequence above N fills the bar",
       {{1, "ExportArt"}, {2, "ExportCte"}, {3, "ExportCostCenter2"}},
       {{2, 0, ""}, {2, 2, "ExportCostCenter2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillInitialLoad(*Central, c.rows);
    Seen seen;
    auto monitor = Monitor(seen);
    monitor.Run();
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(monitor.Polls(), 1);
  }

  // A sequence of 0 is not recorded: the load stays at 1 of 2 and is given
  // up once it has not moved for the stall limit, saying how far it came.
  TWaits quick = LinkTestWaits();
  quick.LinkLoadStallDeadline = std::chrono::milliseconds(300);
  ScopedWaits stall(quick);
  FillInitialLoad(*Central, {{0, "ExportArt"}, {1, "ExportCte"}});
  Seen seen;
  auto monitor = Monitor(seen);
  try {
    monitor.Run();
    ADD_FAILURE() << "the stalled load ended";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("no avanzó"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("1 de 2 (\"ExportCte\")"), std::string::npos) << e.what();
  }
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1], std::make_tuple(2, 1, std::string("ExportCte")));
  EXPECT_GE(monitor.Polls(), 2);
}

TEST_F(LinkMonitorTest, FollowsTheLoadAsItIsRecordedAndStopsWhenCancelled) {
  FillInitialLoad(*Central, {{1, "ExportArt"}, {0, "ExportCte"}, {0, "ExportAlm"}});
  Central->QueryScalar("UPDATE [IntelisisTrov] SET [Sequence] = -1 WHERE [Sequence] = 0");
  std::vector<std::tuple<int, int, std::string>> seen;
  // Each step of the load is recorded once the monitor has looked at least
  // once since the last one, however slowly either side runs.
  std::atomic<int> reports{0};
  const auto awaitReports = [&reports](int AAtLeast) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (reports < AAtLeast && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::thread load([&] {
    awaitReports(2);  // the count and a first look
    Central->QueryScalar("UPDATE [IntelisisTrov] SET [Sequence] = 2 WHERE [ProcessName] = 'ExportCte'");
    awaitReports(reports + 2);  // a whole look after the step
    Central->QueryScalar("UPDATE [IntelisisTrov] SET [Sequence] = 3 WHERE [ProcessName] = 'ExportAlm'");
  });
  auto monitor = Monitor(seen, nullptr, &reports);
  monitor.Run();
  load.join();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), std::make_tuple(3, 0, std::string()));
  EXPECT_EQ(seen.back(), std::make_tuple(3, 3, std::string("ExportAlm")));
  EXPECT_GE(monitor.Polls(), 3);

  // A load that never gets there, cancelled from another thread.
  FillInitialLoad(*Central, {{1, "ExportArt"}, {2, "ExportCte"}, {0, "ExportAlm"}});
  std::atomic<bool> cancel{false};
  seen.clear();
  auto waiting = Monitor(seen, &cancel);
  std::thread user([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  EXPECT_THROW(waiting.Run(), EAbort);
  user.join();

  // The table missing on the central server: the server's error comes back.
  Central->QueryScalar("DROP TABLE [IntelisisTrov]");
  EXPECT_THROW(Monitor(seen).Run(), Exception);
}

}  // namespace
}  // namespace qen::test
