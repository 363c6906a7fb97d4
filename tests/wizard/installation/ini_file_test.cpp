// INI files written at the same time by several threads and processes: no
// update may be lost, and an interrupted write leaves nothing for long.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/TempFile.h"
#include "support/TestFiles.h"
#include "wizard/installation/IniFile.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// Writes keys "<prefix>0" .. "<prefix>count-1" of section "S".
void WriteKeys(const std::string& path, const std::string& prefix, int count) {
  TIniFile ini(path);
  for (int i = 0; i < count; ++i) ini.WriteString("S", prefix + std::to_string(i), std::to_string(i));
}

int CountKeys(const std::string& path, const std::vector<std::string>& prefixes, int count) {
  TIniFile ini(path);
  int found = 0;
  for (const std::string& prefix : prefixes)
    for (int i = 0; i < count; ++i)
      found += ini.ReadString("S", prefix + std::to_string(i), "") == std::to_string(i) ? 1 : 0;
  return found;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(IniFileConcurrency, ThreadsWritingDifferentKeysLoseNone) {
  TempDir dir("qen-ini");
  const std::string path = dir.str() + "/Service.ini";
  constexpr int kKeys = 100;
  const std::vector<std::string> prefixes = {"a", "b", "c", "d"};
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (const std::string& p : prefixes)
    threads.emplace_back([&, p] {
      try {
        WriteKeys(path, p, kKeys);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(CountKeys(path, prefixes, kKeys), 400);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Service.ini"});
}

TEST(IniFileConcurrency, ProcessesWritingDifferentKeysLoseNone) {
  TempDir dir("qen-ini");
  const std::string path = dir.str() + "/Service.ini";
  constexpr int kKeys = 200;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc = 0;
    try {
      WriteKeys(path, "hijo", kKeys);
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  WriteKeys(path, "padre", kKeys);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(CountKeys(path, {"padre", "hijo"}, kKeys), 400);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Service.ini"});
}

TEST(IniFileConcurrency, AnInterruptedWriteIsCleanedUpByTheNextWrite) {
  TempDir dir("qen-ini");
  const std::string path = dir.str() + "/Service.ini";
  WriteFile(path, "[S]\r\nPassword=viejo\r\n");
  ::chmod(path.c_str(), 0600);
  // The temporary file of a write that died before its rename (it may hold
  // a password), and another file's, which stays.
  const std::string stale = path + ".Zx9Yw8" + std::string(TempFileSuffix);
  const std::string other = dir.str() + "/Otro.ini.Zx9Yw8" + std::string(TempFileSuffix);
  WriteFile(stale, "[S]\r\nPassword=secreto\r\n");
  WriteFile(other, "x");
  TIniFile(path).WriteString("S", "Port", "212");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(TIniFile(path).ReadString("S", "Password", ""), "viejo");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the mode of the replaced file is kept";
}

}  // namespace
}  // namespace qen::test
