#include "platform/win/ServiceTable.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "TempRoot.h"
#include "support/TestFiles.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "platform/win/Process.h"

using namespace qen;
using namespace qen::win;
using namespace std::chrono;

class ServiceTableTest : public TempRootTest {
protected:
  void TearDown() override {
    for (const auto& r : ServiceTable::System().List())
      if (r.pid > 0) ::kill(r.pid, SIGTERM);
  }

  qen::test::ScopedEnv ScEnv{"QEN_SC", QEN_SC_PATH};

  // Copies the script that plays a service under the name "svc-<mode>" and
  // lets it register itself the way the wizard asks a service to.
  std::string Install(const std::string& mode) {
    const std::string exe = Root + "/Program Files/QEN/svc-" + mode + ".sh";
    std::filesystem::create_directories(std::filesystem::path(exe).parent_path());
    std::filesystem::copy_file(QEN_TEST_DIR "/platform/win/fake-service.sh", exe);
    EXPECT_EQ(RunProcess({exe, "/install", "/silent"}), 0);
    return exe;
  }
};

TEST_F(ServiceTableTest, AServiceRegistersItselfIsFoundStartedAndQueried) {
  const std::string exe = Root + "/Program Files/QEN/svc-ok.sh";
  std::filesystem::create_directories(std::filesystem::path(exe).parent_path());
  std::filesystem::copy_file(QEN_TEST_DIR "/platform/win/fake-service.sh", exe);
  // Registration runs detached, as the shell's "Open" does, and finds the
  // command on the search path without being told.
  qen::test::ScopedEnv noSc("QEN_SC", std::nullopt);
  const std::string scFolder = std::filesystem::path(QEN_SC_PATH).parent_path().string();
  qen::test::ScopedEnv path("PATH", scFolder + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
  ASSERT_TRUE(OpenExecutable(exe, "/install /silent"));
  auto table = ServiceTable::System();
  for (int i = 0; i < 100 && !table.Find("svc-ok"); ++i) std::this_thread::sleep_for(50ms);

  const auto found = table.Find("SVC-OK");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->binaryPathName, "\"" + exe + "\" run");
  EXPECT_EQ(UnquoteBinaryPath(found->binaryPathName), exe);
  EXPECT_EQ(found->displayName, "Servicio svc-ok");
  EXPECT_EQ(found->state, ServiceState::Stopped);

  ASSERT_TRUE(table.Start("svc-ok"));
  EXPECT_TRUE(WaitForServiceStart(table, "svc-ok", 10s));
  EXPECT_EQ(table.Find("svc-ok")->state, ServiceState::Running);
  EXPECT_FALSE(table.Start("svc-ok")) << "a running service cannot be started again";

  // The command answers the same queries.
  EXPECT_EQ(RunProcess({QEN_SC_PATH, "query", "svc-ok"}), 0);
  EXPECT_NE(RunProcess({QEN_SC_PATH, "query", "nothing"}), 0);

  // A service whose process ends counts as stopped.
  ::kill(table.Find("svc-ok")->pid, SIGKILL);
  for (int i = 0; i < 100 && table.Find("svc-ok")->state != ServiceState::Stopped; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(table.Find("svc-ok")->state, ServiceState::Stopped);
}

TEST_F(ServiceTableTest, TheStartWaitEndsForEveryWayAServiceBehaves) {
  struct Case {
    std::string mode;
    ServiceStartEnd end;
    milliseconds deadline;
  };
  const Case cases[] = {
      {"ok", ServiceStartEnd::Running, 10s},
      {"silent", ServiceStartEnd::Running, 10s},  // taken as running once alive for a moment
      {"dies", ServiceStartEnd::Stopped, 10s},    // stopped during the start
      {"pending", ServiceStartEnd::TimedOut, 2s},  // stays start-pending: the deadline ends the wait
      {"dropping", ServiceStartEnd::CheckPointDown, 10s},  // its check point goes down
  };
  for (const auto& c : cases) {
    Install(c.mode);
    auto table = ServiceTable::System();
    const auto started = steady_clock::now();
    ASSERT_TRUE(table.Start("svc-" + c.mode)) << c.mode;
    const ServiceStartOutcome outcome = AwaitServiceStart(table, "svc-" + c.mode, c.deadline);
    EXPECT_EQ(outcome.end, c.end) << c.mode;
    EXPECT_LT(steady_clock::now() - started, c.deadline + 2s) << c.mode;
  }
}

// The descriptors a process has open, each with what it points at.
std::map<int, std::string> OpenDescriptors(pid_t pid) {
  std::map<int, std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    fds[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path(), ec).string();
  }
  return fds;
}

TEST_F(ServiceTableTest, AServiceRunsWithItsLogAsOutputAndNoneOfTheStartersDescriptors) {
  Install("ok");
  // What a wizard holds open while it starts a service: a pipe and a
  // listening socket, both inheritable.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  auto table = ServiceTable::System();
  ASSERT_TRUE(table.Start("svc-ok"));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(listener);
  ASSERT_TRUE(WaitForServiceStart(table, "svc-ok", 10s));
  const pid_t pid = table.Find("svc-ok")->pid;
  // Once the script has become its program, only what it was given is open.
  const auto comm = [pid] { return qen::test::ReadFile("/proc/" + std::to_string(pid) + "/comm"); };
  for (int i = 0; i < 500 && comm() != "sleep\n"; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(comm(), "sleep\n");

  const std::string log = Root + "/services/logs/svc-ok.log";
  EXPECT_EQ(table.LogPath("svc-ok"), log);
  // The program opens files of its own as it starts (its locale) and closes
  // them again; one the service was handed stays open to the end.
  const std::map<int, std::string> given{{0, "/dev/null"}, {1, log}, {2, log}};
  auto open = OpenDescriptors(pid);
  for (int i = 0; i < 500 && open != given; ++i) {
    std::this_thread::sleep_for(20ms);
    open = OpenDescriptors(pid);
  }
  EXPECT_EQ(open, given);
  EXPECT_EQ(::getsid(pid), pid) << "the service leads a session of its own";
}

// The environment a process was started with.
std::map<std::string, std::string> EnvironmentOf(pid_t pid) {
  std::map<std::string, std::string> env;
  const std::string block = qen::test::ReadFile("/proc/" + std::to_string(pid) + "/environ");
  for (size_t begin = 0; begin < block.size();) {
    size_t end = block.find('\0', begin);
    if (end == std::string::npos) end = block.size();
    const std::string entry = block.substr(begin, end - begin);
    const size_t eq = entry.find('=');
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    begin = end + 1;
  }
  return env;
}

// A service starts with a clean environment, as a service manager gives
// one, not with its starter's: what the wizard holds in its environment (a
// password here) reaches neither a service, whoever starts it, nor the run
// of a service executable that registers itself.
TEST_F(ServiceTableTest, AServiceGetsACleanEnvironmentNotItsStarters) {
  qen::test::ScopedEnv secret("QEN_DIST_SERVER_PASSWORD", "secreto-del-asistente");
  qen::test::ScopedEnv locale("LC_MESSAGES", "es_MX.UTF-8");
  auto table = ServiceTable::System();
  ServiceRecord sleeper;
  sleeper.name = "svc-sleeper";
  sleeper.binaryPathName = "/bin/sleep 60";
  table.Create(sleeper);
  const auto servicePid = [&] {
    const auto found = table.Find("svc-sleeper");
    return found ? found->pid : 0;
  };
  const struct {
    const char* starter;
    std::function<pid_t()> start;
    bool service;
  } cases[] = {
      {"the service table",
       [&] {
         EXPECT_TRUE(table.Start("svc-sleeper"));
         return servicePid();
       },
       true},
      {"qen-sc start",
       [&] {
         EXPECT_EQ(RunProcess({QEN_SC_PATH, "start", "svc-sleeper", "--timeout", "10"}), 0);
         return servicePid();
       },
       true},
      {"the registration run", [] { return OpenExecutable("/bin/sleep", "60"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.starter);
    const pid_t pid = c.start();
    ASSERT_GT(pid, 0);
    // The new program's environment shows once its exec has finished,
    // which may be a moment after the start returned.
    auto env = EnvironmentOf(pid);
    for (int i = 0; i < 250 && env.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      env = EnvironmentOf(pid);
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 250 && ProcessAlive(pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(env.contains("QEN_DIST_SERVER_PASSWORD"));
    for (const auto& [name, value] : env)
      EXPECT_TRUE(ServiceEnvironmentKept(name) || name == "QEN_SC" || name == "QEN_SERVICE_NAME") << name;
    // What the service and the service command need is there.
    EXPECT_EQ(env.count("PATH"), 1u);
    EXPECT_EQ(env.contains("QEN_SYSTEM_ROOT") ? env.at("QEN_SYSTEM_ROOT") : "", Root);
    EXPECT_EQ(env.contains("LC_MESSAGES") ? env.at("LC_MESSAGES") : "", "es_MX.UTF-8");
    EXPECT_EQ(env.contains("QEN_SC") ? env.at("QEN_SC") : "", QEN_SC_PATH);
    if (c.service) {
      EXPECT_EQ(env.contains("QEN_SERVICE_NAME") ? env.at("QEN_SERVICE_NAME") : "", "svc-sleeper");
    }
  }
}

TEST_F(ServiceTableTest, WhatAServiceWritesStaysInItsLogAndItsLastLinesAreAnswered) {
  Install("dies");
  auto table = ServiceTable::System();
  const std::string log = table.LogPath("svc-dies");
  // An earlier run's log larger than the limit: its start keeps the end.
  std::filesystem::create_directories(std::filesystem::path(log).parent_path());
  {
    std::ofstream old(log, std::ios::binary);
    for (int i = 0; old.tellp() <= static_cast<std::streamoff>(ServiceTable::kLogMaxSize); ++i)
      old << "earlier run, line " << i << "\n";
  }
  std::vector<std::string> expected;
  for (int i = 25 - static_cast<int>(ServiceTable::kLogTailLines) + 2; i <= 25; ++i) expected.push_back(std::to_string(i));
  expected.push_back("Cannot listen on 127.0.0.1:212: Address already in use");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(table.Start("svc-dies"));
    EXPECT_EQ(AwaitServiceStart(table, "svc-dies", 10s).end, ServiceStartEnd::Stopped);
    // Only this start's lines, the last kLogTailLines of them.
    EXPECT_EQ(table.LogTail("svc-dies"), expected);
  }
  const std::string text = qen::test::ReadFile(log);
  EXPECT_LE(text.size(), ServiceTable::kLogMaxSize / 2 + 1024);
  EXPECT_EQ(text.rfind("earlier run, line ", 0), 0u) << "the cut is at the start of a line";
  size_t starts = 0;
  for (size_t at = text.find(ServiceTable::kLogStartMark); at != std::string::npos;
       at = text.find(ServiceTable::kLogStartMark, at + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
  EXPECT_TRUE(table.LogTail("svc-never").empty());
}

TEST_F(ServiceTableTest, RegistrationErrors) {
  auto table = ServiceTable::System();
  Install("ok");
  EXPECT_NE(RunProcess({QEN_SC_PATH, "create", "SVC-OK", "--", "/bin/true"}), 0) << "the name is taken";
  EXPECT_NE(RunProcess({QEN_SC_PATH, "create", "x"}), 0) << "no program";
  EXPECT_NE(RunProcess({QEN_SC_PATH, "report", "unknown", "running"}), 0);
  EXPECT_NE(RunProcess({QEN_SC_PATH, "report", "svc-ok", "flying"}), 0);
  EXPECT_FALSE(table.Start("unknown"));

  ServiceRecord broken;
  broken.name = "broken";
  broken.binaryPathName = "\"" + Root + "/missing.exe\"";
  table.Create(broken);
  std::string why;
  EXPECT_FALSE(table.Start("broken", &why)) << "a program that cannot start leaves the service stopped";
  EXPECT_EQ(table.Find("broken")->state, ServiceState::Stopped);
  EXPECT_NE(why.find("missing.exe"), std::string::npos) << why;
  EXPECT_EQ(table.LogTail("broken"), std::vector<std::string>{why}) << "the log says it too";
  EXPECT_FALSE(table.Start("unknown", &why));
  EXPECT_NE(why.find("does not exist"), std::string::npos) << why;
  EXPECT_TRUE(table.Delete("BROKEN"));
  EXPECT_FALSE(table.Find("broken"));
}

TEST_F(ServiceTableTest, ANumberOutOfRangeIsADamagedTable) {
  const ServiceTable table = ServiceTable::System();
  std::filesystem::create_directories(std::filesystem::path(table.File()).parent_path());
  const std::string cases[] = {R"("pid": 1e300)", R"("pid": -5)", R"("pid": 4294967296)",
                               R"("checkPoint": 1e300)", R"("checkPoint": -1)", R"("waitHint": 0.5)",
                               R"("pidStartTime": -1)", R"("startedAtMs": 1e300)"};
  for (const std::string& member : cases) {
    std::ofstream(table.File(), std::ios::trunc)
        << R"({"services": [{"name": "svc", "state": "running", )" << member << "}]}";
    try {
      table.List();
      ADD_FAILURE() << member << " must be refused";
    } catch (const EInOutError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("damaged"), std::string::npos) << message;
      EXPECT_NE(message.find(table.File()), std::string::npos) << message;
    }
  }
  std::filesystem::remove(table.File());
}

// A temporary left beside the table by a write that was interrupted (it may
// hold a service's command line) is removed by the next change of the table;
// other files in the folder stay.
TEST_F(ServiceTableTest, ATemporaryLeftByAnInterruptedWriteGoesAtTheNextChange) {
  auto table = ServiceTable::System();
  ServiceRecord first;
  first.name = "first";
  first.binaryPathName = "/bin/true";
  table.Create(first);
  const std::filesystem::path file = table.File();
  const auto leftover = file.string() + ".a1B2c3" + std::string(TempFileSuffix);
  const auto unrelated = file.string() + ".backup";
  qen::test::WriteFile(leftover, R"({"services": [{"name": "half"})");
  qen::test::WriteFile(unrelated, "kept");

  ServiceRecord second = first;
  second.name = "second";
  table.Create(second);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(qen::test::ReadFile(unrelated), "kept");
  EXPECT_TRUE(table.Find("first"));
  EXPECT_TRUE(table.Find("second"));
}

TEST(ServiceCommand, FoundAtRunTimeFromTheEnvironmentOrThePath) {
  const std::string scFolder = std::filesystem::path(QEN_SC_PATH).parent_path().string();
  struct Case {
    const char* name;
    std::optional<std::string> sc, path;
    std::string expected;
  };
  const Case cases[] = {
      {"QEN_SC wins", "/opt/qen/qen-sc", scFolder, "/opt/qen/qen-sc"},
      {"found on PATH", std::nullopt, "/nonexistent:" + scFolder, QEN_SC_PATH},
      {"relative folders of PATH are skipped", std::nullopt, "relative:.", "qen-sc"},
      {"nowhere", std::nullopt, "/nonexistent", "qen-sc"},
  };
  for (const Case& c : cases) {
    qen::test::ScopedEnv sc("QEN_SC", c.sc);
    qen::test::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(ServiceCommandPath(), c.expected) << c.name;
  }
}

TEST(ServiceBinaryPath, QuotesAreRemovedFromTheProgram) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"C:\\Program Files\\QEN\\svc.exe\" /run -x", "C:\\Program Files\\QEN\\svc.exe"},
      {"C:\\QEN\\svc.exe /run", "C:\\QEN\\svc.exe /run"},
      {"\"a \"\"quoted\"\" name\" tail", "a \"quoted\" name"},
      {"\"unterminated", "unterminated"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UnquoteBinaryPath(in), out) << in;
}

TEST(ServiceMachineName, OnlyThisMachineHasAServiceManager) {
  for (const char* m : {"", ".", "127.0.0.1", "localhost", "LOCALHOST", "::1", "\\\\127.0.0.1"})
    EXPECT_TRUE(IsLocalMachineName(m)) << m;
  for (const char* m : {"192.0.2.1", "otherhost.example"}) EXPECT_FALSE(IsLocalMachineName(m)) << m;
}
