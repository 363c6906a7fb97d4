// The one rule of every port the technician types: one table of texts run
// through the check of every port box, and through every installer that
// takes a port, which refuses what the rule refuses before it fetches or
// writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "support/TestFiles.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/LinkInstaller.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/POSChecks.h"
#include "wizard/installation/POSInstaller.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteParamsChecks.h"
#include "wizard/installation/StoreServerInstaller.h"
#include "wizard/installation/ZiziZivovuDadirazChecks.h"
#include "wizard/installation/ZiziZivovuDadirazInstaller.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "0123456789ABCDEF";

// Texts typed into a port box, and whether the rule takes them.
const struct PortText {
  const char* text;
  bool port;
} kTexts[] = {
    {"1", true},         {"216", true},        {"65535", true},      {"08080", true},
    {" 216", false},     {"216 ", false},      {"+216", false},      {"-1", false},
    {"$D8", false},      {"0x10", false},      {"0", false},         {"65536", false},
    {"70000", false},    {"2147483647", false}, {"99999999999999999999", false},
    {"2 16", false},     {"21.6", false},      {"216\r\nSQLDebug=True", false},
};

std::string RuleMessage(const std::string& text, const TPortBox& box) {
  const std::string emptyMeans = box.EmptyMeans;
  return std::string("El valor del campo \"Puerto\" ") + box.Name + " no es un número de puerto: \"" + text +
         "\". Escriba un número del 1 al 65535" + (emptyMeans.empty() ? "" : ", o deje el campo vacío para " + emptyMeans) +
         ".";
}

TEST(PortRule, TheMessageNamesTheBoxAndWhatToType) {
  EXPECT_EQ(CheckPort("70000", PortBoxes::RemoteService),
            CheckWarning("El valor del campo \"Puerto\" del servicio remoto no es un número de puerto: \"70000\". "
                         "Escriba un número del 1 al 65535.",
                         "EditServicePort"));
  EXPECT_EQ(CheckPort("+3306", PortBoxes::Database)->Message,
            "El valor del campo \"Puerto\" de la conexión de base de datos no es un número de puerto: \"+3306\". "
            "Escriba un número del 1 al 65535, o deje el campo vacío para usar el puerto predeterminado del motor.");
  for (const PortText& t : kTexts) EXPECT_EQ(PortFromText(t.text).has_value(), t.port) << t.text;
  EXPECT_EQ(PortFromText("08080"), 8080);
}

// Every box's check, the whole table: a port passes; anything else gets the
// rule's message naming the box; an empty box gets its own required message
// or passes where it may stay empty.
TEST(PortRule, EveryPortBoxChecksTheOneRule) {
  struct Box {
    const char* name;
    std::function<TCheckResult(const std::string&)> check;
    TPortBox box;
    TCheckResult empty;  // what an empty box gets
  } boxes[] = {
      {"central engine's service port", [](const std::string& t) { return CheckRemoteServicePortGiven(t); },
       PortBoxes::RemoteService, CheckWarning(kRemoteServicePortRequired, "EditServicePort")},
      {"store server's service port", [](const std::string& t) { return CheckLocalServicePortGiven(t); },
       PortBoxes::LocalService, CheckWarning(kLocalServicePortRequired, "EditServicePort")},
      {"store server's and ERP link's central port", [](const std::string& t) { return CheckPort(t, PortBoxes::CentralServer); },
       PortBoxes::CentralServer, CheckWarning(RuleMessage("", PortBoxes::CentralServer), "EditRemotePort")},
      {"database port", [](const std::string& t) { return CheckDatabasePort(t); }, PortBoxes::Database, std::nullopt},
      {"point of sale's store server port", [](const std::string& t) { return CheckPOSParams({"2", "CAJA01", t}); },
       PortBoxes::StoreServer, CheckWarning(RuleMessage("", PortBoxes::StoreServer), "EditLocalPort")},
      {"back office's central port",
       [](const std::string& t) { return CheckZiziZivovuDadirazParams({"", "", "central", t, "7", ""}); },
       PortBoxes::BackOfficeRemote, CheckWarning("El Puerto del Servidor Remoto es un valor requerido")},
      {"back office's store server port",
       [](const std::string& t) { return CheckZiziZivovuDadirazParams({"tienda", t, "central", "212", "7", ""}); },
       PortBoxes::BackOfficeLocal, std::nullopt},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.name);
    for (const PortText& t : kTexts)
      EXPECT_EQ(b.check(t.text), t.port ? TCheckResult() : CheckWarning(RuleMessage(t.text, b.box), b.box.Control))
          << '"' << t.text << '"';
    EXPECT_EQ(b.check(""), b.empty);
  }
}

// Whether a service's port is free is asked only of a port: a text that is
// none is not called "ocupado".
TEST(PortRule, OnlyAPortIsAskedWhetherItIsFree) {
  const auto taken = [](uint32_t) { return false; };
  for (const PortText& t : kTexts) {
    SCOPED_TRACE(t.text);
    EXPECT_EQ(CheckRemoteServicePort(t.text, taken),
              CheckWarning(t.port ? kRemoteServicePortTaken : RuleMessage(t.text, PortBoxes::RemoteService),
                           "EditServicePort"));
    EXPECT_EQ(CheckLocalServicePortFree(t.text, taken),
              CheckWarning(t.port ? kLocalServicePortTaken : RuleMessage(t.text, PortBoxes::LocalService),
                           "EditServicePort"));
  }
}

// Every installer that takes a port refuses what the rule refuses, with the
// box's message, before anything is fetched or written.
class InstallerPortTest : public ::testing::Test {
protected:
  // An installer run with one of its ports replaced by the given text.
  struct Installer {
    const char* name;
    std::function<void(const std::string& APort, TDistFiles& AFiles, const std::function<void(TDistFile&)>& ADownload)>
        run;
    TPortBox box;
  };

  std::vector<Installer> Installers() {
    const std::string root = Dir.str();
    struct NoView : TStoreDatabaseLoadView {
      void SetDetail(const std::string&) override {}
      void SetError(const std::string&) override {}
      void SetTableCount(int) override {}
      void SetTablePosition(int) override {}
    };
    const auto store = [root](const std::function<void(TStoreServerInstallParams&, const std::string&)>& change) {
      return [root, change](const std::string& port, TDistFiles& files, const std::function<void(TDistFile&)>& download) {
        TStoreServerInstallParams p;
        p.ProgramFiles = root + "/Program Files";
        p.Identifier = "Produccion";
        p.ServiceName = "QEN_Local_Produccion";
        p.ServicePort = "216";
        p.CentralHost = "central";
        p.CentralPort = "212";
        p.StoreID = 4;
        p.Database = {drMySQL, "db.tienda", "3306", "qen", "clave", "QEN_Local_Produccion"};
        p.AccessToken = kToken;
        p.ProgramFolder = root;
        change(p, port);
        NoView view;
        TStoreServerInstaller(p, files, nullptr, download, view).Run();
      };
    };
    const auto central = [root](const std::function<void(TCentralEngineSetup&, const std::string&)>& change) {
      return [root, change](const std::string& port, TDistFiles& files, const std::function<void(TDistFile&)>& download) {
        TCentralEngineSetup setup;
        setup.ProgramFilesFolder = root + "/Program Files";
        setup.ProgramFolder = root;
        setup.Identifier = "Produccion";
        setup.ServicePort = "212";
        setup.Database = {drMySQL, "db.central", "3306", "qen", "clave", "QEN_Produccion"};
        setup.AccessToken = kToken;
        change(setup, port);
        TCentralEngineInstaller(setup, files, nullptr, download).Run();
      };
    };
    const auto link = [root](const std::function<void(TLinkInstallSetup&, const std::string&)>& change) {
      return [root, change](const std::string& port, TDistFiles& files, const std::function<void(TDistFile&)>& download) {
        TLinkInstallSetup setup;
        setup.Base = root + "/Program Files/QEN";
        setup.Identifier = "Produccion";
        setup.Database = {drMSSQL, "sql01", "1433", "sa", "clave", "Intelisis_Prod"};
        setup.RemoteHost = "central";
        setup.RemotePort = "212";
        setup.Company = "DEMO01";
        setup.Version = "4600";
        setup.AccessToken = kToken;
        change(setup, port);
        TLinkInstaller(setup, files, nullptr, [&](TDistFile& f, bool) { download(f); }).Run();
      };
    };
    const auto backOffice = [root](bool local) {
      return [root, local](const std::string& port, TDistFiles& files, const std::function<void(TDistFile&)>& download) {
        TZiziZivovuDadirazSetup setup;
        setup.LocalPath = root + "/local";
        setup.Identifier = "Produccion";
        setup.InstallationName = "QEN_DaroDoveziVido_Produccion";
        setup.DesktopFolder = root + "/Escritorio";
        setup.Values = {"tienda", local ? port : "216", "central", local ? "212" : port, "7", "Ticket"};
        TZiziZivovuDadirazInstaller(setup, files, nullptr, download).Run();
      };
    };
    return {
        {"central engine, service port", central([](auto& s, const std::string& port) { s.ServicePort = port; }), PortBoxes::RemoteService},
        {"central engine, database port", central([](auto& s, const std::string& port) { s.Database.Port = port; }), PortBoxes::Database},
        {"store server, service port", store([](auto& p, const std::string& port) { p.ServicePort = port; }), PortBoxes::LocalService},
        {"store server, central port", store([](auto& p, const std::string& port) { p.CentralPort = port; }), PortBoxes::CentralServer},
        {"store server, database port", store([](auto& p, const std::string& port) { p.Database.Port = port; }), PortBoxes::Database},
        {"point of sale, store server port",
         [root](const std::string& port, TDistFiles& files, const std::function<void(TDistFile&)>& download) {
           TPOSInstaller({root + "/local", "Produccion", "tienda", port, 2, "CAJA01", "Ticket", root + "/Escritorio"},
                         files, nullptr, download)
               .Run();
         },
         PortBoxes::StoreServer},
        {"back office, store server port", backOffice(true), PortBoxes::BackOfficeLocal},
        {"back office, central port", backOffice(false), PortBoxes::BackOfficeRemote},
        {"ERP link, central port", link([](auto& s, const std::string& port) { s.RemotePort = port; }), PortBoxes::CentralServer},
        {"ERP link, database port", link([](auto& s, const std::string& port) { s.Database.Port = port; }), PortBoxes::Database},
    };
  }

  TempDir Dir{"qen-port-rule"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Dir.str()};
};

TEST_F(InstallerPortTest, EveryInstallerRefusesWhatTheRuleRefusesBeforeItFetchesAnything) {
  for (const Installer& installer : Installers()) {
    SCOPED_TRACE(installer.name);
    for (const PortText& t : kTexts) {
      if (t.port) continue;
      SCOPED_TRACE(t.text);
      TDistFiles files;
      files.AddBuiltIn();
      int downloads = 0;
      try {
        installer.run(t.text, files, [&](TDistFile&) { ++downloads; });
        ADD_FAILURE() << "no error";
      } catch (const EWarningException& e) {
        EXPECT_EQ(std::string(e.what()), RuleMessage(t.text, installer.box));
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(downloads, 0);
      EXPECT_FALSE(fs::exists(Dir.str() + "/Program Files/QEN"));
      EXPECT_FALSE(fs::exists(Dir.str() + "/local/QEN"));
    }
  }
}

}  // namespace
}  // namespace qen::test
