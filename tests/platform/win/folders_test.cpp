#include "platform/win/SystemFolders.h"

#include "TempRoot.h"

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
  ::unsetenv("QEN_SYSTEM_ROOT");
  ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("TMPDIR", "/var/tmp/qen//", 1);
  LinuxSpecialFolders folders;
  EXPECT_EQ(folders.FolderPath(csidl::ProgramFiles), "/xdg/data");
  EXPECT_EQ(folders.FolderPath(csidl::LocalAppData), "/xdg/data");
  EXPECT_EQ(folders.FolderPath(csidl::AppData), "/xdg/config");
  EXPECT_EQ(folders.FolderPath(csidl::System), "");
  EXPECT_EQ(folders.TempPath(), "/var/tmp/qen/");
  EXPECT_EQ(StateFolder(), "/xdg/data/qen");
  ::setenv("TMPDIR", "relative", 1);
  EXPECT_EQ(folders.TempPath(), "/tmp/");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("TMPDIR");
}

TEST(Is64BitOS, FromTheMachineArchitectureUnlessOverridden) {
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64"}) EXPECT_TRUE(IsMachine64Bit(m)) << m;
  for (const char* m : {"i686", "armv7l", "s390"}) EXPECT_FALSE(IsMachine64Bit(m)) << m;
  SetIs64BitOSOverride(false);
  EXPECT_FALSE(Is64BitOS());
  SetIs64BitOSOverride(true);
  EXPECT_TRUE(Is64BitOS());
  SetIs64BitOSOverride(std::nullopt);
  ::setenv("QEN_OS_BITS", "32", 1);
  EXPECT_FALSE(Is64BitOS());
  ::unsetenv("QEN_OS_BITS");
}
