/*
 * Tests that asking for a shell link at a .lnk path writes an executable .desktop launcher beside
 * it, named after the link. The tests run the external desktop-file-validate tool on that file and
 * check that writing again replaces it. They also check how the Exec line quotes and escapes
 * arguments, how a launcher path is derived from a link path, and that an empty or newline-bearing
 * link is refused.
 */
#include "platform/win/ShellLink.h"

#include <sys/stat.h>

#include <fstream>

#include "TempRoot.h"
#include "core/Exception.h"
#include "platform/win/Process.h"

using namespace qen;
using namespace qen::win;

namespace {

using qen::test::ReadFile;

}  // namespace

class ShellLinkTest : public TempRootTest {};

TEST_F(ShellLinkTest, ALauncherAtThePlaceAndNameAskedForPassesTheValidator) {
  const std::string desktop = Root + "/Desktop";
  const std::string target = Root + "/Program Files/QEN/POS/QEN-ERP POS.exe";
  ShellLink link{.target = target,
                 .arguments = {"--perfil", "100% $HOME `x` \"q\" \\n"},
                 .workingDirectory = Root + "/Program Files/QEN/POS/",
                 .description = "Punto de venta",
                 .iconPath = {}};
  // The return value is the path actually written: the .lnk suffix is replaced by .desktop, and no
  // .lnk file is created.
  const std::string path = WriteShellLink(desktop + "/QEN-ERP POS.lnk", link);
  EXPECT_EQ(path, desktop + "/QEN-ERP POS.desktop");
  EXPECT_FALSE(std::filesystem::exists(desktop + "/QEN-ERP POS.lnk"));

  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR) << "desktops only trust executable launchers";
  // RunProcess returns the validator's exit status; 0 means the launcher was accepted, and on
  // failure the file's text is printed for diagnosis.
  EXPECT_EQ(RunProcess({"desktop-file-validate", path}), 0) << ReadFile(path);

  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("Name=QEN-ERP POS\n"), std::string::npos) << text;
  // Quoted because of the blanks; inside quotes $ ` " \ get a backslash and
  // the string escape doubles every backslash once more.
  EXPECT_NE(text.find("Exec=\"" + target + "\" --perfil \"100%% \\\\$HOME \\\\`x\\\\` \\\\\"q\\\\\" \\\\\\\\n\"\n"),
            std::string::npos)
      << text;

  // Writing again replaces the launcher.
  link.arguments.clear();
  // The same link path with no arguments rewrites the same .desktop file, whose Exec line then
  // holds only the quoted target.
  WriteShellLink(desktop + "/QEN-ERP POS.lnk", link);
  EXPECT_NE(ReadFile(path).find("Exec=\"" + target + "\"\n"), std::string::npos);
}

TEST(ShellLink, ExecLineQuotesOnlyWhatNeedsIt) {
  // Each case pairs an argv with its expected Exec line: a plain path stays bare, % is doubled
  // even unquoted, a path with a blank and an empty argument are quoted, and ; and | force quotes.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/opt/qen/pos"}, "/opt/qen/pos"},
      {{"/opt/qen/pos", "-x", "50%"}, "/opt/qen/pos -x 50%%"},
      {{"/opt/a b/pos", ""}, "\"/opt/a b/pos\" \"\""},
      {{"/opt/pos", "a;b|c"}, "/opt/pos \"a;b|c\""},
  };
  for (const auto& [argv, line] : cases) EXPECT_EQ(DesktopExecLine(argv), line) << line;
}

TEST(ShellLink, LauncherPathsAndBadFields) {
  EXPECT_EQ(LauncherPathFor("/d/QEN ZiziZivovu Dadiraz.lnk"), "/d/QEN ZiziZivovu Dadiraz.desktop");
  // The .lnk suffix is matched regardless of case, and a name with no suffix simply gains
  // .desktop.
  EXPECT_EQ(LauncherPathFor("/d/App.LNK"), "/d/App.desktop");
  EXPECT_EQ(LauncherPathFor("/d/App"), "/d/App.desktop");
  // A default ShellLink has an empty target, which LauncherText refuses.
  EXPECT_THROW(LauncherText("x", ShellLink{}), EInvalidOperation);
  ShellLink bad;
  bad.target = "/bin/true";
  // A newline inside an argument would begin a new key line in the launcher text, so LauncherText
  // throws instead of writing it.
  bad.arguments = {"a\nExec=evil"};
  EXPECT_THROW(LauncherText("x", bad), EInvalidOperation);
}
