/*
 * Exercises TLoggerFile, which writes entries for text, exceptions, parameter lists and data sets
 * into files split by day and level under a folder it creates. Each LoggerTest gets a fresh
 * temporary directory and a logger rooted at its sub/Log folder; File() builds the name the logger
 * is expected to use, Trov.yyyy.mm.dd.LEVEL.log, from today's local date. Entries are read back
 * through Lines(), which also checks CRLF endings, and matched against kHead, the header of thread
 * id, level and time that opens each entry. Other cases cover level names, masking of secret
 * names, size limits, concurrent writers, a per-thread file suffix, deletion of old files,
 * tracking and the choice of folder.
 */
#include "common/Logger.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "common/Globals.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using namespace qen;

namespace {

using test::ReadFile;

// Formats the local date in the yyyy.mm.dd form used in the log file names; the 16-byte buffer
// holds the 10 characters and the terminator.
std::string Today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y.%m.%d", &tm);
  return buf;
}

// Splits a file's text at CRLF; fails on a bare LF or CR.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0, pos;
  // Only CRLF ends a line, so a bare LF or CR stays inside one and shows up as a wrong line; the
  // check after the loop catches text with no final CRLF.
  while ((pos = text.find("\r\n", start)) != std::string::npos) {
    out.push_back(text.substr(start, pos - start));
    start = pos + 2;
  }
  EXPECT_EQ(start, text.size()) << "text after the last CRLF";
  return out;
}

// Group 1 is the level name and group 2 the text after the header, whose time carries
// milliseconds.
const std::regex kHead(R"(\[Thread: \d+\] \[([A-Z0-9]+)\] \[\d\d:\d\d:\d\d\.\d\d\d\] (.*))");

class LoggerTest : public ::testing::Test {
protected:
  // The folder given does not exist yet; the constructor must create it together with its parents.
  void SetUp() override { logger = std::make_unique<TLoggerFile>((dir / "sub" / "Log").string()); }
  // Destroys the logger before the fixture's members, the temporary directory among them, are
  // destroyed.
  void TearDown() override { logger.reset(); }
  fs::path File(const std::string& level) const {
    return dir / "sub" / "Log" / ("Trov." + Today() + "." + level + ".log");
  }

  // tempDir is declared before dir, which is initialised from its path, so this order must stay.
  test::TempDir tempDir{"qen-logger"};
  fs::path dir = tempDir.path();
  std::unique_ptr<TLoggerFile> logger;
};

TEST_F(LoggerTest, WritesOneHeadedEntryPerCallIntoTheDayAndLevelFile) {
  EXPECT_TRUE(fs::is_directory(dir / "sub" / "Log")) << "folder made with its parents";
  logger->Log("x", llError);
  logger->Log("y", llError);
  std::vector<std::string> lines = Lines(ReadFile(File("ERROR")));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kHead)) << lines[0];
  EXPECT_EQ(m[1], "ERROR");
  EXPECT_EQ(m[2], "x");
  EXPECT_TRUE(std::regex_match(lines[1], m, kHead));
  EXPECT_EQ(m[2], "y");
  // Each level has its own file, and nothing has been written at NORMAL yet.
  EXPECT_FALSE(fs::exists(File("NORMAL")));

  // Log with only the text writes at NORMAL level.
  logger->Log("plain");
  EXPECT_EQ(Lines(ReadFile(File("NORMAL"))).size(), 1u);
}

TEST(LoggerLevels, NamesInOrder) {
  const char* names[] = {"NORMAL", "WARNING", "ERROR", "DEBUG", "DATASNAP", "SUBTECH", "LDI",
                         "VIRTUALWALLET", "MEMORYTRACE", "TRACKING", "MIT", "SIP",
                         "S2CREDIT", "MEDIANET"};
  // The names follow the enum values 0 to 13; any value outside that range gives an empty string.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(LogLevelName(static_cast<TLogLevel>(i)), names[i]) << i;
  EXPECT_EQ(LogLevelName(static_cast<TLogLevel>(14)), "");
  EXPECT_EQ(LogLevelName(static_cast<TLogLevel>(-1)), "");
}

TEST_F(LoggerTest, LevelSetWritesEachLevelsFile) {
  // A level set writes the same entry into the file of each level it contains.
  logger->Log("both", TLogLevelSet{llError, llWarning});
  for (const char* level : {"WARNING", "ERROR"}) {
    std::vector<std::string> lines = Lines(ReadFile(File(level)));
    ASSERT_EQ(lines.size(), 1u) << level;
    EXPECT_NE(lines[0].find("] both"), std::string::npos);
  }
}

TEST_F(LoggerTest, BlankTextIsNotLogged) {
  // Text of nothing but spaces, tabs and line breaks writes nothing and does not even create the
  // file.
  for (const char* text : {"", "   ", "\r\n\t "}) logger->Log(text, llError);
  EXPECT_FALSE(fs::exists(File("ERROR")));
}

TEST_F(LoggerTest, MultiLineTextKeepsItsLinesAndOnlyTheFirstIsHeaded) {
  logger->Log("first\r\nsecond", llWarning);
  std::vector<std::string> lines = Lines(ReadFile(File("WARNING")));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], kHead));
  // Continuation lines are written as they are, with no header.
  EXPECT_EQ(lines[1], "second");
}

TEST_F(LoggerTest, FileIsWindows1252) {
  logger->Log("Conexión éxitosa €", llNormal);
  std::string text = ReadFile(File("NORMAL"));
  // The file is in Windows-1252, so each accented letter and the euro sign is a single byte and
  // the UTF-8 lead byte 0xC3 never appears.
  EXPECT_NE(text.find("Conexi\xF3n \xE9xitosa \x80\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\xC3"), std::string::npos);
}

TEST_F(LoggerTest, OversizedDebugAndDataSnapFilesStartAnewOthersGrow) {
  struct Case {
    const char* level;
    TLogLevel value;
    uintmax_t size;
    bool cut;
  } cases[] = {
      {"DEBUG", llDebug, TLoggerFile::MaxDebugFileSize + 1, true},
      {"DATASNAP", llDataSnap, TLoggerFile::MaxDebugFileSize + 1, true},
      {"ERROR", llError, TLoggerFile::MaxDebugFileSize + 1, false},
      {"MIT", llMit, TLoggerFile::MaxDebugFileSize + 1000, false},
  };
  for (const Case& c : cases) {
    std::ofstream(File(c.level)).close();
    fs::resize_file(File(c.level), c.size);  // sparse: cheap
    logger->Log("next", c.value);
    uintmax_t size = fs::file_size(File(c.level));
    if (c.cut)
      EXPECT_LT(size, 200u) << c.level;
    else
      EXPECT_GT(size, c.size) << c.level;
  }
  // A debug file of exactly the limit stays.
  fs::resize_file(File("DEBUG"), TLoggerFile::MaxDebugFileSize);
  // Only a size above the limit starts the file anew; a size equal to it keeps the file.
  logger->Log("next", llDebug);
  EXPECT_GT(fs::file_size(File("DEBUG")), uintmax_t(TLoggerFile::MaxDebugFileSize));
}

TEST_F(LoggerTest, ParametersAreListedIndentedWithBytesInHexAndPasswordsMasked) {
  // Each parameter has a name, a flag and a getter that is called while logging; a getter that
  // throws is written as the exception's class and message, and the remaining parameters are still
  // listed.
  TLogParams params = {
      {"A", false, [] { return Variant("x"); }},
      {"B", true, [] { return Variant(Bytes{0x01, 0xFF}); }},
      {"APassword", false, [] { return Variant("s3cr3t"); }},
      {"C", false, []() -> Variant { throw EConvertError("bad value"); }},
  };
  logger->Log(&params, llDebug);
  std::string text = ReadFile(File("DEBUG"));
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 5u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kHead));
  // The header's text is two spaces, and each parameter follows on its own line as two spaces,
  // [name]: value.
  EXPECT_EQ(m[2], "  ");
  EXPECT_EQ(lines[1], "  [A]: x");
  EXPECT_EQ(lines[2], "  [B]: 01FF");
  // A name that IsSecretParamName accepts is shown as eight asterisks, and its value never reaches
  // the file.
  EXPECT_EQ(lines[3], "  [APassword]: ********");
  EXPECT_EQ(lines[4], "  [C]: EConvertError bad value");
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);

  TLogParams none;
  logger->Log(&none, llError);
  logger->Log(static_cast<const TLogParams*>(nullptr), llError);
  // An empty list and a null pointer both write nothing, so no ERROR file is created.
  EXPECT_FALSE(fs::exists(File("ERROR")));
}

TEST_F(LoggerTest, DataSetFieldsAreListedByType) {
  TClientDataSet cds;
  cds.FieldDefs().Add("Name", ftString, 20);
  cds.FieldDefs().Add("Photo", ftBlob);
  cds.FieldDefs().Add("Born", ftDate);
  cds.FieldDefs().Add("Seen", ftDateTime);
  cds.FieldDefs().Add("Notes", ftMemo);
  cds.FieldDefs().Add("Missing", ftInteger);
  cds.FieldDefs().Add("Password", ftString, 20);
  cds.CreateDataSet();
  logger->Log(&cds, llDebug);  // empty: the fields are listed all the same
  cds.Append();
  cds.FieldByName("Name").SetAsString("it's");
  cds.FieldByName("Photo").SetAsBytes(Bytes{0x01, 0xFF});
  cds.FieldByName("Born").SetAsDateTime(EncodeDate(2020, 4, 23));
  cds.FieldByName("Seen").SetAsDateTime(EncodeDateTime(2020, 4, 23, 14, 5, 9, 123));
  cds.FieldByName("Notes").SetAsString("memo");
  cds.FieldByName("Password").SetAsString("s3cr3t");
  cds.Post();
  // The entry for the filled row lists one line per field followed by a closing line of two
  // spaces.
  logger->Log(&cds, llDebug);

  std::string text = ReadFile(File("DEBUG"));
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 19u) << text;
  EXPECT_TRUE(std::regex_match(lines[0], kHead));
  EXPECT_EQ(lines[1], "  Empty DataSet");
  const std::vector<std::string> expected = {
      "  {Name=\"it''s\"}", "  {Photo=01FF}", "  {Born=2020-04-23}",
      "  {Seen=2020-04-23T14:05:09.123}", "  {Notes=\"memo\"}", "  {Missing=(NULL)}",
      "  {Password=********}", "  "};
  // Strings are double-quoted with single quotes doubled, blobs are hex, dates are ISO (date-times
  // with T and milliseconds), null is (NULL) and the password is masked.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end()), expected);
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
}

TEST(LoggerSecrets, ParamNamesThatHoldPasswords) {
  // Each of these names carries a password, secret, token or key word in some case or spelling,
  // including a Windows-1252 byte, and must count as secret; the second list holds near misses,
  // such as Passenger, that must not.
  for (const char* name : {"Password", "APassword", "pwd", "DB_PWD", "Contraseña", "ClientSecret", "CONTRASEÑA",
                           "NuevaCONTRASEÑA", "CONTRASE\xD1" "A" /* Windows-1252 */, "AccessToken", "TOKEN",
                           "Clave", "ClaveDeAcceso", "CipherKey"})
    EXPECT_TRUE(IsSecretParamName(name)) << name;
  for (const char* name : {"User", "Passenger", "Server", "ID"})
    EXPECT_FALSE(IsSecretParamName(name)) << name;
}

TEST_F(LoggerTest, ConcurrentWritersProduceWholeLinesOnly) {
  // 8 threads each write 400 DEBUG entries, each thread with its own letter and body length of 100
  // + 37 × t, so text mixed between two entries would fail the regex or the content check.
  constexpr int kThreads = 8, kEntries = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::string body(100 + t * 37, static_cast<char>('a' + t));
      for (int i = 0; i < kEntries; ++i) logger->Log(std::to_string(t) + ":" + body, llDebug);
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> lines = Lines(ReadFile(File("DEBUG")));
  ASSERT_EQ(lines.size(), size_t(kThreads * kEntries));
  std::vector<int> counts(kThreads);
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kHead)) << line;
    std::string text = m[2];
    // The thread number is the first character, one digit because kThreads is under 10.
    int t = text[0] - '0';
    ASSERT_EQ(text, std::to_string(t) + ":" + std::string(100 + t * 37, static_cast<char>('a' + t)));
    ++counts[t];
  }
  for (int c : counts) EXPECT_EQ(c, kEntries);
}

TEST_F(LoggerTest, ThreadSuffixNamesAThirdFilePart) {
  std::thread([&] {
    // Set inside the worker thread, the suffix adds a part before .log to the names of the files
    // that thread writes.
    LogFileSuffix = "POS";
    logger->Log("with suffix", llError);
  }).join();
  EXPECT_TRUE(fs::exists(dir / "sub" / "Log" / ("Trov." + Today() + ".ERROR.POS.log")));
  EXPECT_FALSE(fs::exists(File("ERROR")));
}

TEST_F(LoggerTest, WriteFailureRaisesAndLeavesTheLoggerUsable) {
  // With the folder gone the file cannot be opened; the EFOpenError message must name the file.
  fs::remove_all(dir / "sub" / "Log");
  try {
    logger->Log("lost", llError);
    FAIL() << "no error raised";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("ERROR.log"), std::string::npos) << e.what();
  }
  fs::create_directories(dir / "sub" / "Log");
  logger->Log("kept", llError);  // would hang if the lock had stayed taken
  EXPECT_EQ(Lines(ReadFile(File("ERROR"))).size(), 1u);
}

TEST_F(LoggerTest, DeleteRemovesOldLogFilesButNeverVirtualWallet) {
  fs::path folder = dir / "sub" / "Log";
  // Writes a one-byte file and sets both its access and modification times to mtime through
  // utimensat.
  auto make = [&](const std::string& name, std::time_t mtime) {
    std::ofstream(folder / name) << "x";
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
  };
  // Files marked old are 10 days back, and the cutoff below is 5 days back.
  std::time_t now = std::time(nullptr), old = now - 10 * 86400;
  make("Trov.old.ERROR.log", old);
  make("Trov.old.VIRTUALWALLET.log", old);
  make("Trov.old.txt", old);
  make("Trov.new.ERROR.log", now);
  fs::create_directories(folder / "nested.log");

  // Five days ago, as a local date-time.
  std::time_t cut = now - 5 * 86400;
  std::tm tm{};
  localtime_r(&cut, &tm);
  TDateTime dte = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
                  EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
  // Delete must remove only *.log files older than the cutoff, keep VIRTUALWALLET files of any
  // age, and leave other names, newer files and directories named *.log alone.
  logger->Delete(dte);

  EXPECT_FALSE(fs::exists(folder / "Trov.old.ERROR.log"));
  EXPECT_TRUE(fs::exists(folder / "Trov.old.VIRTUALWALLET.log"));
  EXPECT_TRUE(fs::exists(folder / "Trov.old.txt"));
  EXPECT_TRUE(fs::exists(folder / "Trov.new.ERROR.log"));
  EXPECT_TRUE(fs::exists(folder / "nested.log"));
}

TEST_F(LoggerTest, TrackingEntriesOnlyWhileTrackingIsOn) {
  // LogTracking writes through the global Logger and only while TrackingEnabled is set; both
  // globals are restored to false and nullptr before any assertion can end the case.
  Logger = logger.get();
  LogTracking("off");
  EXPECT_FALSE(fs::exists(File("TRACKING")));
  TrackingEnabled = true;
  LogTracking("on");
  TrackingEnabled = false;
  Logger = nullptr;
  LogTracking("no logger");  // must not crash
  std::vector<std::string> lines = Lines(ReadFile(File("TRACKING")));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] on"), std::string::npos);
}

TEST_F(LoggerTest, ExceptionEntryNamesClassMessageAndConnection) {
  // An exception entry holds the routine that logged it, the connection in brackets, the exception
  // class and its message; an exception from outside the library is named Exception.
  logger->Log(EDatabaseError("Table not found"), "Central");
  logger->Log(std::runtime_error("plain"), "");
  std::string text = ReadFile(File("ERROR"));
  // The entry starts with the routine that logged.
  EXPECT_NE(text.find("ExceptionEntryNamesClassMessageAndConnection_Test::TestBody [Central] "
                      "EDatabaseError: Table not found"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Exception: plain"), std::string::npos) << text;
}

TEST(LoggerFolder, FallbackFolderFollowsXdgStateHome) {
  const test::TempDir stateDir("qen-state");
  const fs::path state = stateDir.path();
  // The optional allows each ScopedEnv to be reset before a new value is set, so the previous
  // value is put back first.
  std::optional<test::ScopedEnv> stateHome;
  stateHome.emplace("XDG_STATE_HOME", state.string());
  // The fallback folder is XDG_STATE_HOME/qen/Log, with a trailing slash.
  EXPECT_EQ(TLoggerFile::DefaultFallbackFolder(), (state / "qen" / "Log").string() + "/");
  // A folder that cannot be made falls back to the per-user one.
  EXPECT_EQ(TLoggerFile::UsableFolder("/proc/qen-no-such/Log"), (state / "qen" / "Log").string() + "/");
  // UsableFolder creates the fallback folder when it picks it.
  EXPECT_TRUE(fs::is_directory(state / "qen" / "Log"));
  // Neither usable: an error naming both.
  stateHome.reset();
  // New directories cannot be made under /proc, so both the folder asked for and the fallback
  // fail.
  stateHome.emplace("XDG_STATE_HOME", "/proc/qen-no-state");
  try {
    TLoggerFile::UsableFolder("/proc/qen-no-such/Log");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("/proc/qen-no-such/Log"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("/proc/qen-no-state/qen/Log"), std::string::npos) << e.what();
  }
  stateHome.reset();
  stateHome.emplace("XDG_STATE_HOME", "relative");  // ignored: must be absolute
  // When XDG_STATE_HOME is ignored, the fallback is under .local/state in the home folder.
  EXPECT_NE(TLoggerFile::DefaultFallbackFolder().find("/.local/state/qen/Log/"), std::string::npos);
}

TEST(LoggerFolder, DefaultFolderIsLogBesideTheExecutable) {
  TLoggerFile logger;
  // /proc/self/exe links to the running executable, whose folder plus Log must be the default.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(logger.Folder(), (exe.parent_path() / "Log").string() + "/");
}

TEST(LoggerFolder, UncreatableFolderIsAClearError) {
  try {
    // A folder given to the constructor that cannot be created raises EInOutError naming it.
    TLoggerFile logger("/proc/qen-no-such/Log");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("/proc/qen-no-such/Log"), std::string::npos);
  }
}

}  // namespace
