// The demo that ./run.sh starts: the qen-demo program with its servers, its
// distribution fetched through the wizard's own downloader with the settings
// the demo wrote, its service executables under the service stand-in, and
// what it leaves when it stops.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "common/Settings.h"
#include "common/Util.h"
#include "core/Waits.h"
#include "platform/win/Process.h"
#include "platform/win/ServiceTable.h"
#include "proxies/LocalMethodsClient.h"
#include "support/ScopedSettings.h"
#include "support/TestFiles.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/installation/DistDownloader.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/installation/IniFile.h"
#include "wizard/installation/LocalParamsChecks.h"
#include "wizard/installation/POSChecks.h"
#include "wizard/installation/RemoteConnection.h"
#include "wizard/installation/StoreServerInstaller.h"
#include "tests/fixtures/store_server/StoreTestServer.h"

namespace fs = std::filesystem;
using namespace qen;
using namespace std::chrono_literals;

namespace {

// The file version the demo's executables carry (tests/fixtures/CMakeLists.txt).
const char* const kDemoVersion = "1.0.0.1";

bool PortAnswers(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return connected;
}

// Every file below folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), folder).string());
  return files;
}

// The variables of "export NAME=value" lines (a value may be in single
// quotes; none here holds one).
std::map<std::string, std::string> ReadExports(const std::string& text) {
  std::map<std::string, std::string> vars;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    EXPECT_TRUE(line.rfind("export ", 0) == 0 && eq != std::string::npos) << line;
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    vars[line.substr(7, eq - 7)] = value;
  }
  return vars;
}

// Runs scripts/demo-mysql.sh COMMAND ROOT, as run.sh does; what it printed.
std::string DemoMySql(const std::string& command, const fs::path& root) {
  const std::string line = "'" QEN_SOURCE_DIR "/scripts/demo-mysql.sh' " + command + " '" + root.string() + "'";
  FILE* out = ::popen(line.c_str(), "r");
  if (!out) throw std::runtime_error("cannot run " + line);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = ::pclose(out);
  if (status != 0) throw std::runtime_error(line + " failed with status " + std::to_string(status));
  return text;
}

// Whatever fails in a test that installs services on the demo's MySQL
// server, the server and its folder go, and no service process outlives
// the test.
struct MySqlServerCleanup {
  fs::path root;
  ~MySqlServerCleanup() {
    for (const win::ServiceRecord& r : win::ServiceTable::System().List())
      if (r.pid > 0 && win::ProcessAlive(r.pid)) ::kill(r.pid, SIGKILL);
    try {
      DemoMySql("remove", root);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
};

// What a store load shows, kept for a failure's message.
class LoadErrors : public TStoreDatabaseLoadView {
public:
  void SetDetail(const std::string&) override {}
  void SetError(const std::string& AText) override {
    if (!AText.empty()) Errors += AText + "\n";
  }
  void SetTableCount(int) override {}
  void SetTablePosition(int) override {}
  std::string Errors;
};

// Runs qen-demo with a root inside a sandbox whose other folder stands for
// everything outside the root (home, XDG folders, temporary folder).
class DemoTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(Outside);
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    Settings.SetFile(Env["QEN_SETTINGS_FILE"]);
  }

  void TearDown() override {
    if (Pid > 0 && StopDemo() != 0) ADD_FAILURE() << "qen-demo did not end cleanly";
  }

  // Starts qen-demo as run.sh does and reads what it says in demo.env.
  void StartDemo() {
    const std::string home = Outside.string();
    win::ProcessOptions options;
    options.environment = {{"HOME", home},
                           {"TMPDIR", home},
                           {"XDG_DATA_HOME", home + "/data"},
                           {"XDG_CONFIG_HOME", home + "/config"},
                           {"XDG_STATE_HOME", home + "/state"},
                           {"XDG_CACHE_HOME", home + "/cache"}};
    Pid = win::SpawnProcess({QEN_DEMO_PATH, Root.string()}, options);
    const fs::path env = Root / "Demo" / "demo.env";
    for (auto until = std::chrono::steady_clock::now() + 60s; !fs::exists(env);) {
      int status = 0;
      ASSERT_EQ(::waitpid(Pid, &status, WNOHANG), 0) << "qen-demo ended before it was ready";
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "qen-demo did not get ready";
      std::this_thread::sleep_for(50ms);
    }
    Env = ReadExports(test::ReadFile(env));
  }

  // Stops qen-demo as run.sh does; its exit status.
  int StopDemo() {
    ::kill(Pid, SIGTERM);
    int status = 0;
    ::waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TDistSource Source() { return {TSettings::Get(SettingKeys::DistServerURL), "Production"}; }

  // Readies the wizard's downloader (the settings the demo wrote, its cache
  // made) and the built-in distribution files, as an installation page has
  // them.
  static void PrepareDownloads(TDistDownloader& downloader, TDistFiles& files) {
    fs::create_directories(downloader.CacheFolder());
    downloader.LoadSettings();
    files.AddBuiltIn();
  }

  test::TempDir Sandbox{"qen-demo"};
  fs::path Root = Sandbox / "root";
  fs::path Outside = Sandbox / "outside";
  pid_t Pid = -1;
  std::map<std::string, std::string> Env;
  test::ScopedSettings Settings;
};

TEST_F(DemoTest, SaysWhereEverythingIsAndKeepsItsSecretsInItsOwnSettingsFile) {
  EXPECT_EQ(Env["QEN_SYSTEM_ROOT"], Root.string());
  EXPECT_EQ(Env["QEN_SETTINGS_FILE"], (Root / "Demo" / "qen-installer.ini").string());
  EXPECT_EQ(Env["QEN_DEMO_DIST_URL"].rfind("https://localhost:", 0), 0u);
  EXPECT_TRUE(PortAnswers(std::stoi(Env["QEN_DEMO_CENTRAL_PORT"])));
  EXPECT_TRUE(PortAnswers(std::stoi(Env["QEN_DEMO_STORE_PORT"])));

  struct stat st {};
  ASSERT_EQ(::stat(Env["QEN_SETTINGS_FILE"].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TSettings::FileProblem(), "");
  EXPECT_EQ(TSettings::Get(SettingKeys::DistServerURL), Env["QEN_DEMO_DIST_URL"]);
  EXPECT_EQ(TSettings::Get("DistServerCAFile"), (Root / "Demo" / "dist" / "ca.pem").string());
  EXPECT_EQ(TSettings::Get(SettingKeys::CipherKey).size(), 32u);
  EXPECT_EQ(TSettings::Get(SettingKeys::AccessToken).size(), 16u);
  // The environment file holds no secret.
  const std::string env = test::ReadFile(Root / "Demo" / "demo.env");
  for (const char* key : {SettingKeys::CipherKey, SettingKeys::DistServerUserName, SettingKeys::DistServerPassword,
                          SettingKeys::AccessToken})
    EXPECT_EQ(env.find(TSettings::Get(key)), std::string::npos) << key;
}

TEST_F(DemoTest, EveryArchiveAndFileListDownloadsThroughTheWizardsDownloader) {
  TDistDownloader downloader((Root / "Temp" / "cache").string() + "/");
  fs::create_directories(downloader.CacheFolder());
  downloader.LoadSettings();
  TDistFiles files;
  files.AddBuiltIn();
  // Both platforms' archives, in the form the pages ask for them.
  for (int i = 0; i < files.Count(); ++i) {
    TDistFile& file = *files.Items(i);
    SCOPED_TRACE(file.Name);
    const bool whole = file.ID == "linkQEN";
    ASSERT_NO_THROW(downloader.DownloadAndUnzip(file, Source(), whole, true));
    EXPECT_TRUE(file.Downloaded);
    const fs::path cache = downloader.CacheFolder();
    if (whole) {
      const fs::path exe = cache / file.OriginalName / file.Name.substr(0, file.Name.size() - 4) / "LinkService.exe";
      EXPECT_EQ(::access(exe.c_str(), X_OK), 0) << exe;
      EXPECT_TRUE(fs::is_regular_file(exe.string() + ".config"));
      continue;
    }
    const fs::path unpacked = cache / file.GetFileName();
    ASSERT_TRUE(fs::is_regular_file(unpacked));
    if (file.FileType == dftBinary && file.ID != "libeay") {
      EXPECT_EQ(::access(unpacked.c_str(), X_OK), 0);
      EXPECT_EQ(TUtil::GetVersionFromFile(unpacked.string()), kDemoVersion);
    }
  }

  // The lists of initial data and reports, and every file they name.
  const struct {
    const char* folder;
    TDistFileType type;
  } lists[] = {{"Data", dftData}, {"Reports", dftReport}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.folder);
    const nlohmann::json entries = downloader.DownloadJsonCfg(Source(), list.folder);
    ASSERT_GE(entries.size(), 2u);
    for (const auto& entry : entries) {
      TDistFile file = TDistFiles::ListedFile(entry["name"], entry["file"], list.type);
      ASSERT_NO_THROW(downloader.DownloadAndUnzip(file, Source(), false, true)) << entry.dump();
      EXPECT_GT(fs::file_size(fs::path(downloader.CacheFolder()) / file.GetFileName()), 0u);
    }
  }
}

// The central engine's installer writes each product's version and archive
// into the [Updater] rows: the demo's schema declares those fields and its
// initial data that always goes holds a row for every product.
TEST_F(DemoTest, ItsSchemaAndFixedDataHoldTheUpdaterRowsTheCentralEngineFills) {
  TDistDownloader downloader((Root / "Temp" / "cache").string() + "/");
  fs::create_directories(downloader.CacheFolder());
  downloader.LoadSettings();
  TDistFiles files;
  files.AddBuiltIn();
  TDistFile& schemaFile = *files.GetByID("schema");
  ASSERT_NO_THROW(downloader.DownloadAndUnzip(schemaFile, Source(), false, true));
  const std::string schema = test::ReadFile(fs::path(downloader.CacheFolder()) / schemaFile.GetFileName());
  const size_t table = schema.find("<table name=\"Updater\">");
  ASSERT_NE(table, std::string::npos);
  const std::string updater = schema.substr(table, schema.find("</table>", table) - table);
  for (const char* field : {"Product", "Version", "FileBinary"})
    EXPECT_NE(updater.find(std::string("name=\"") + field + "\""), std::string::npos) << field;

  std::string fixedData;
  for (const auto& entry : downloader.DownloadJsonCfg(Source(), "Data")) {
    if (entry["fixed"] != "true") continue;
    TDistFile file = TDistFiles::ListedFile(entry["name"], entry["file"], dftData);
    ASSERT_NO_THROW(downloader.DownloadAndUnzip(file, Source(), false, true)) << entry.dump();
    fixedData += test::ReadFile(fs::path(downloader.CacheFolder()) / file.GetFileName());
  }
  for (const auto& [product, id] : TCentralEngineInstaller::UpdaterProducts())
    EXPECT_NE(fixedData.find("Product=\"" + product + "\""), std::string::npos) << product;
}

TEST_F(DemoTest, ItsServiceExecutablesRegisterThemselvesAndKeepRunning) {
  test::ScopedEnv root("QEN_SYSTEM_ROOT", Root.string());
  TDistDownloader downloader((Root / "Temp" / "cache").string() + "/");
  fs::create_directories(downloader.CacheFolder());
  downloader.LoadSettings();
  TDistFiles files;
  files.AddBuiltIn();
  const fs::path cache = downloader.CacheFolder();

  // The store server as its page installs it, which then serves the store
  // server's methods on its port as the point of sale's page expects, and
  // the link's companion service, which names itself from its configuration
  // file.
  const int storePort = test::FreeServicePort();
  const struct {
    const char* id;
    std::vector<std::string> install;
    std::string service;
    int servesStoreOn;
  } cases[] = {
      {"local", {"/install", "/silent"}, "QEN_Local_01", storePort},
      {"linkQEN", {"--install", "--unique-id", "01"}, "LinkServiceQEN__Intelisis__localhost__01", 0},
  };
  win::ServiceTable table = win::ServiceTable::System();
  // Whatever fails below, no service process outlives the test.
  struct StopAll {
    std::vector<pid_t> pids;
    ~StopAll() {
      for (pid_t pid : pids)
        if (win::ProcessAlive(pid)) ::kill(pid, SIGKILL);
    }
  } started;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TDistFile& file = *files.GetByID(c.id);
    const bool whole = file.ID == "linkQEN";
    ASSERT_NO_THROW(downloader.DownloadAndUnzip(file, Source(), whole, false));
    const fs::path folder = Root / "Program Files" / "QEN" / c.id / "01";
    fs::create_directories(folder);
    fs::path exe;
    if (whole) {
      fs::copy(cache / file.OriginalName / file.Name.substr(0, file.Name.size() - 4), folder,
               fs::copy_options::recursive);
      exe = folder / "LinkService.exe";
    } else {
      exe = folder / file.GetFileName();
      fs::copy_file(cache / file.GetFileName(), exe);
      test::WriteFile(folder / "Trov.QEN.ERP.Local.Service.ini",
                      "[Config Service]\nName=QEN_Local_01\nDisplayName=QEN Local 01\nPort=" +
                          std::to_string(c.servesStoreOn) + "\n[Remote Connection]\nHostName=127.0.0.1\nPort=" +
                          Env["QEN_DEMO_CENTRAL_PORT"] + "\n[Local Settings]\nStoreID=7\n");
    }
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), c.install.begin(), c.install.end());
    ASSERT_EQ(win::RunProcess(argv), 0);
    const auto registered = table.Find(c.service);
    ASSERT_TRUE(registered);
    EXPECT_NE(registered->binaryPathName.find(exe.string()), std::string::npos) << registered->binaryPathName;

    ASSERT_TRUE(table.Start(c.service));
    started.pids.push_back(table.Find(c.service)->pid);
    ASSERT_TRUE(win::WaitForServiceStart(table, c.service, 20s));
    std::this_thread::sleep_for(win::ServiceTable::kAliveGrace + 500ms);
    const auto running = table.Find(c.service);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->state, win::ServiceState::Running);
    EXPECT_TRUE(win::ProcessAlive(running->pid));
    if (c.servesStoreOn) {
      auto connection = CreateRemoteConnection("127.0.0.1", std::to_string(c.servesStoreOn));
      ASSERT_NO_THROW(connection->Open());
      EXPECT_EQ(TQENLocalServerMethodsClient(connection->DBXConnection()).GL_GetStoreID(), 7);
      connection->Close();
    }
  }
  // Stopped as the service manager would; each reports it.
  for (pid_t pid : started.pids) ::kill(pid, SIGTERM);
  for (const auto& c : cases) {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (table.Find(c.service)->state != win::ServiceState::Stopped && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(table.Find(c.service)->state, win::ServiceState::Stopped) << c.service;
  }
}

// The central engine installed on the demo's MySQL server keeps its database
// when the demo is resumed: after qen-demo and that server stop (the wizard
// ends) and start again (./run.sh resumes), the database answers to the
// settings of the engine's INI file with what the installation put there.
TEST_F(DemoTest, AResumedDemoBringsBackTheCentralEnginesDatabase) {
  test::ScopedEnv root("QEN_SYSTEM_ROOT", Root.string());
  MySqlServerCleanup cleanup{Root};
  auto mysql = ReadExports(DemoMySql("start", Root));
  ASSERT_FALSE(mysql["QEN_MYSQL_PORT"].empty());

  // The central engine as its pages install it, with the fixed initial data.
  TCentralEngineSetup setup;
  setup.ProgramFilesFolder = (Root / "Program Files").string();
  setup.ProgramFolder = (Root / "Wizard").string();
  setup.Identifier = "Demo";
  setup.ServicePort = std::to_string(test::FreeServicePort());
  setup.Database = {drMySQL, "127.0.0.1", mysql["QEN_MYSQL_PORT"], mysql["QEN_MYSQL_USER"], mysql["QEN_MYSQL_PASSWORD"],
                    "QEN_Demo"};
  setup.AccessToken = TSettings::Get(SettingKeys::AccessToken);
  fs::create_directories(setup.ProgramFolder);
  TDistDownloader downloader;  // into the cache the installer looks in
  TDistFiles files;
  PrepareDownloads(downloader, files);
  for (const auto& entry : downloader.DownloadJsonCfg(Source(), "Data"))
    if (entry["fixed"] == "true") files.AddListedFile(entry["name"], entry["file"], dftData);
  // No pause after each registration: the installer looks for the service
  // until it shows.
  ScopedWaits noPause{TWaits{.ServiceRegistration = 0ms}};
  TCentralEngineInstaller installer(setup, files, nullptr,
                                    [&](TDistFile& f) { downloader.DownloadAndUnzip(f, Source(), false, true); });
  ASSERT_NO_THROW(installer.Run());
  const std::string ini = installer.RemoteFolder() + "/" + TCentralEngineInstaller::RemoteIniName;

  // The wizard ends: the servers stop. ./run.sh resumes: they start again.
  DemoMySql("stop", Root);
  ASSERT_EQ(StopDemo(), 0);
  ASSERT_NO_FATAL_FAILURE(StartDemo());
  const auto resumed = ReadExports(DemoMySql("start", Root));
  EXPECT_EQ(resumed.at("QEN_MYSQL_PORT"), mysql["QEN_MYSQL_PORT"]);

  // The database as the remote service's INI file names it.
  const TIniFile file(ini);
  const std::string id = file.ReadString("Connections", "Default", "");
  ASSERT_EQ(id, "Demo");
  const auto value = [&](const char* key) {
    const std::string text = file.ReadString(id, key, "");
    return text.rfind("[blank]", 0) == 0 ? text.substr(7) : text;
  };
  TConnection params;
  params.SetDriver(value("Driver"));
  params.SetServer(value("Server"));
  params.SetPort(std::stoi(value("Port")));
  params.SetUsername(value("Username"));
  params.SetPassword(value("Password"));
  params.SetDatabase(value("Database"));
  auto db = params.CreateDBConnection();
  ASSERT_NO_THROW(db->Open());
  EXPECT_EQ(db->ExecuteScalar("SELECT Version FROM Updater WHERE Product = 'Remote Service'").ToString(), kDemoVersion);
  db->Close();
}

// Two roads a newcomer takes in one: the store server on the demo's MySQL
// server (engine "MySQL"), for the demo's second store (store 3), loads its
// database from the demo's central server and runs; the point of sale then
// finds the store and a workstation to choose on the installed service.
TEST_F(DemoTest, AStoreOnItsMySqlServerInstallsAndItsPointOfSaleFindsAWorkstation) {
  test::ScopedEnv root("QEN_SYSTEM_ROOT", Root.string());
  MySqlServerCleanup cleanup{Root};
  auto mysql = ReadExports(DemoMySql("start", Root));
  ASSERT_FALSE(mysql["QEN_MYSQL_PORT"].empty());
  const std::string central = Env["QEN_DEMO_CENTRAL_PORT"];
  const std::vector<std::string> offered = FetchFreeStoreLines("127.0.0.1", central);
  ASSERT_GE(offered.size(), 2u);
  EXPECT_EQ(offered[1], "ID: 3 | Número: 003 | Nombre: Sucursal Poniente");

  // The store server as its pages install it.
  TStoreServerInstallParams p;
  p.ProgramFiles = (Root / "Program Files").string();
  p.Identifier = "Demo";
  p.ServiceName = "QEN_Local_Demo";
  p.ServicePort = std::to_string(test::FreeServicePort());
  p.CentralHost = "127.0.0.1";
  p.CentralPort = central;
  p.StoreID = StoreIDFromLine(offered[1]);
  p.Database = {drMySQL, "127.0.0.1", mysql["QEN_MYSQL_PORT"], mysql["QEN_MYSQL_USER"], mysql["QEN_MYSQL_PASSWORD"],
                "QEN_Local_Demo"};
  p.AccessToken = TSettings::Get(SettingKeys::AccessToken);
  p.ProgramFolder = (Root / "Wizard").string();
  fs::create_directories(p.ProgramFolder);
  TDistDownloader downloader;  // into the cache the installer looks in
  TDistFiles files;
  PrepareDownloads(downloader, files);
  // A table the central server cannot give is retried at once, not after
  // the load's pause, and fails the test within its attempts.
  ScopedWaits quick{TWaits{.ServiceRegistration = 0ms, .LoadRetryPause = 1ms}};
  LoadErrors view;
  TStoreServerInstaller installer(p, files, nullptr,
                                  [&](TDistFile& f) { downloader.DownloadAndUnzip(f, Source(), false, true); }, view);
  ASSERT_NO_THROW(installer.Run()) << view.Errors;

  // The store database on MariaDB holds the central server's rows, and the
  // central server no longer offers the store.
  TConnection params;
  params.SetDriver("MySQL");
  params.SetServer("127.0.0.1");
  params.SetPort(std::stoi(mysql["QEN_MYSQL_PORT"]));
  params.SetUsername(mysql["QEN_MYSQL_USER"]);
  params.SetPassword(mysql["QEN_MYSQL_PASSWORD"]);
  params.SetDatabase("QEN_Local_Demo");
  auto db = params.CreateDBConnection();
  ASSERT_NO_THROW(db->Open());
  EXPECT_EQ(db->ExecuteScalar("SELECT Name FROM Country WHERE Code = 'MEX'").ToString(), "México");
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM ZipCode").ToString(), "400");
  db->Close();
  const std::vector<std::string> after = FetchFreeStoreLines("127.0.0.1", central);
  EXPECT_EQ(std::find(after.begin(), after.end(), offered[1]), after.end());

  // The point of sale's page asks the installed store service.
  const TPOSStoreInfo info = FetchPOSStoreInfo("127.0.0.1", p.ServicePort);
  EXPECT_EQ(info.StoreID, 3);
  EXPECT_EQ(CheckPOSStoreInfo(info), std::nullopt);
  ASSERT_FALSE(info.Workstations.empty());
  EXPECT_EQ(CheckPOSParams({"3", info.Workstations[0], p.ServicePort}), std::nullopt);
}

// Every store the demo's central server offers on the store server's page
// leads to the point of sale: the store server the demo runs for it lists
// a workstation to choose.
TEST_F(DemoTest, EveryStoreItOffersHasAWorkstationForThePointOfSale) {
  const std::vector<std::string> offered = FetchFreeStoreLines("127.0.0.1", Env["QEN_DEMO_CENTRAL_PORT"]);
  ASSERT_FALSE(offered.empty());
  for (const std::string& line : offered) {
    SCOPED_TRACE(line);
    // What the installed store service serves for its store (demo_service.cpp).
    const TStoreID id = StoreIDFromLine(line);
    qen::testing::StoreTestServer store(Sandbox / "store" / std::to_string(id), id);
    store.Start();
    const TPOSStoreInfo info = FetchPOSStoreInfo("127.0.0.1", std::to_string(store.Port()));
    EXPECT_EQ(CheckPOSStoreInfo(info), std::nullopt);
  }
}

TEST_F(DemoTest, StoppingEndsItsServersAndLeavesNothingOutsideItsRoot) {
  const int ports[] = {std::stoi(Env["QEN_DEMO_CENTRAL_PORT"]), std::stoi(Env["QEN_DEMO_STORE_PORT"]),
                       std::stoi(Env["QEN_DEMO_DIST_URL"].substr(std::string("https://localhost:").size()))};
  for (int port : ports) ASSERT_TRUE(PortAnswers(port)) << port;
  ASSERT_EQ(StopDemo(), 0);
  for (int port : ports) EXPECT_FALSE(PortAnswers(port)) << port;
  EXPECT_FALSE(fs::exists(Root / "Demo" / "qen-installer.ini"));
  EXPECT_FALSE(fs::exists(Root / "Demo" / "demo.env"));
  EXPECT_EQ(FilesBelow(Outside), std::vector<std::string>{});
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(Sandbox.path())) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"outside", "root"}));
}

// Started by root, the MySQL servers of demos whose roots the server's own
// user cannot reach keep their folders in one shared folder, which each
// demo's remove takes away once it is empty. Another demo's remove may come
// between any two steps of a start: here one comes before each command the
// start changes folders with (mkdir, chmod, rm found first on PATH, taking
// the shared folder away when it is empty), and the start still makes its
// server there.
TEST(DemoMySqlServer, AStartHoldsWhileAnotherDemosRemoveTakesTheSharedFolderAway) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a server started by root keeps its folder outside its root";
  const fs::path shared = "/var/lib/qen-demo";
  test::TempDir sandbox("qen-demo-shared");  // closed to others: the server's user cannot reach below it
  const fs::path root = sandbox / "root";
  const fs::path hooks = sandbox / "bin";
  fs::create_directories(hooks);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const char* command : {"mkdir", "chmod", "rm"}) {
    const fs::path hook = hooks / command;
    test::WriteFile(hook, "#!/bin/sh\nrmdir '" + shared.string() + "' 2>/dev/null\nPATH='" + path + "'\nexec " +
                              command + " \"$@\"\n");
    fs::permissions(hook, fs::perms::owner_all);
  }
  test::ScopedEnv hooked("PATH", hooks.string() + ":" + path);
  struct Removed {
    fs::path root;
    ~Removed() {
      try {
        DemoMySql("remove", root);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
  } removed{root};
  std::string exports;
  ASSERT_NO_THROW(exports = DemoMySql("start", root));
  EXPECT_FALSE(ReadExports(exports)["QEN_MYSQL_PORT"].empty()) << exports;
  EXPECT_FALSE(fs::exists(root / "Demo" / "mysql")) << "the server's folder is in the shared one";
  EXPECT_EQ(fs::status(shared).permissions() & fs::perms::all, fs::perms(0755));
}

}  // namespace
