#include "platform/win/SystemFolders.h"

#include <sys/stat.h>

#include <filesystem>

#include "TempRoot.h"
#include "core/Exception.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"

using namespace qen::win;

class FoldersTest : public TempRootTest {};

TEST_F(FoldersTest, UnderTheSystemRootEveryFolderHasItsPlace) {
  const std::pair<int, std::string> cases[] = {
      {csidl::ProgramFiles, "/Program Files"},
      {csidl::ProgramFilesX86, "/Program Files (x86)"},
      {csidl::LocalAppData, "/AppData/Local"},
      {csidl::Desktop, "/Desktop"},
      {csidl::DesktopDirectory, "/Desktop"},
      {csidl::System, "/Windows/System32"},
  };
  LinuxSpecialFolders folders;
  for (const auto& [id, tail] : cases) EXPECT_EQ(folders.FolderPath(id), Root + tail) << id;
  EXPECT_EQ(folders.FolderPath(0x7777), "");
  EXPECT_EQ(folders.TempPath(), Root + "/Temp/");
  EXPECT_EQ(StateFolder(), Root);
}

TEST(Folders, WithoutARootTheXdgFoldersAndTmpdirStandIn) {
  qen::test::TempDir home;
  const std::string data = home.str() + "/xdg/data";
  const std::string config = home.str() + "/xdg/config";
  qen::test::ScopedEnv root("QEN_SYSTEM_ROOT", std::nullopt);
  qen::test::ScopedEnv dataHome("XDG_DATA_HOME", data + "/");
  qen::test::ScopedEnv configHome("XDG_CONFIG_HOME", config);
  qen::test::ScopedEnv tmpdir("TMPDIR", "/var/tmp/qen//");
  LinuxSpecialFolders folders;
  EXPECT_EQ(folders.FolderPath(csidl::ProgramFiles), data);
  EXPECT_EQ(folders.FolderPath(csidl::LocalAppData), data);
  EXPECT_EQ(folders.FolderPath(csidl::AppData), config);
  EXPECT_EQ(folders.FolderPath(csidl::System), "");
  EXPECT_EQ(folders.TempPath(), "/var/tmp/qen/");
  EXPECT_EQ(StateFolder(), data + "/qen");
  qen::test::ScopedEnv relativeTmp("TMPDIR", "relative");
  EXPECT_EQ(folders.TempPath(), "/tmp/");
}

// A fresh account has no ~/.local/share, while Windows always has the local
// application data: the folder a program asks for is there afterwards.
TEST(Folders, AFreshAccountGetsTheFoldersItAsksFor) {
  qen::test::TempDir home;
  qen::test::ScopedEnv root("QEN_SYSTEM_ROOT", std::nullopt);
  qen::test::ScopedEnv homeVar("HOME", home.str());
  qen::test::ScopedEnv dataHome("XDG_DATA_HOME", std::nullopt);
  qen::test::ScopedEnv configHome("XDG_CONFIG_HOME", std::nullopt);
  LinuxSpecialFolders folders;
  const std::string local = folders.FolderPath(csidl::LocalAppData);
  EXPECT_EQ(local, home.str() + "/.local/share");
  EXPECT_TRUE(std::filesystem::is_directory(local));
  // The levels made in the user's tree are private to the user.
  for (const std::string& level : {home.str() + "/.local", local}) {
    struct stat st{};
    ASSERT_EQ(::stat(level.c_str(), &st), 0) << level;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folders.FolderPath(csidl::DesktopDirectory)));
  EXPECT_TRUE(std::filesystem::is_directory(folders.FolderPath(csidl::AppData)));
}

TEST_F(FoldersTest, UnderAFreshRootEveryFolderAskedForExists) {
  LinuxSpecialFolders folders;
  for (int id : {csidl::ProgramFiles, csidl::LocalAppData, csidl::AppData, csidl::Desktop, csidl::CommonAppData,
                 csidl::System, csidl::Programs}) {
    const std::string path = folders.FolderPath(id);
    EXPECT_TRUE(std::filesystem::is_directory(path)) << path;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folders.TempPath()));
}

TEST(Folders, ARelativeSystemRootIsRefused) {
  for (const char* relative : {"root", "./root", "../x/"}) {
    qen::test::ScopedEnv root("QEN_SYSTEM_ROOT", relative);
    LinuxSpecialFolders folders;
    try {
      (void)folders.FolderPath(csidl::LocalAppData);
      ADD_FAILURE() << "accepted " << relative;
    } catch (const qen::EInOutError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("QEN_SYSTEM_ROOT=\"") + relative + "\" is a relative path"),
                std::string::npos)
          << e.what();
    }
    EXPECT_THROW((void)StateFolder(), qen::EInOutError) << relative;
    EXPECT_THROW((void)folders.TempPath(), qen::EInOutError) << relative;
    EXPECT_FALSE(std::filesystem::exists(relative)) << "nothing was made beside the process";
  }
}

TEST(Is64BitOS, FromTheMachineArchitectureUnlessOverridden) {
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64"}) EXPECT_TRUE(IsMachine64Bit(m)) << m;
  for (const char* m : {"i686", "armv7l", "s390"}) EXPECT_FALSE(IsMachine64Bit(m)) << m;
  {
    qen::test::ScopedIs64BitOS bits(false);
    EXPECT_FALSE(Is64BitOS());
    bits.Set(true);
    EXPECT_TRUE(Is64BitOS());
  }
  qen::test::ScopedEnv bits32("QEN_OS_BITS", "32");
  EXPECT_FALSE(Is64BitOS());
}
