#include "platform/win/Process.h"

#include <thread>

#include "TempRoot.h"
#include "core/Exception.h"

using namespace qen;
using namespace qen::win;

TEST(SplitCommandLine, WindowsParameterTexts) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"/install /silent", {"/install", "/silent"}},
      {" --install --unique-id QEN01", {"--install", "--unique-id", "QEN01"}},
      {"\"C:\\Program Files\\a.exe\" x", {"C:\\Program Files\\a.exe", "x"}},
      {"\"say \"\"hi\"\"\" \\\"q\\\"", {"say \"hi\"", "\"q\""}},
      {"\"\" a", {"", "a"}},
      {"   ", {}},
  };
  for (const auto& [text, argv] : cases) EXPECT_EQ(SplitCommandLine(text), argv) << text;
}

TEST(QuoteCommandLineArgument, RoundTripsThroughTheSplit) {
  for (const std::string arg : {"plain", "", "with blank", "with \"quote\""}) {
    EXPECT_EQ(SplitCommandLine(QuoteCommandLineArgument(arg) + " next"),
              (std::vector<std::string>{arg, "next"}))
        << arg;
  }
}

class ProcessTest : public TempRootTest {};

TEST_F(ProcessTest, ParametersReachTheProgramAsTextNeverAsCommands) {
  const std::string marker = Root + "/pwned";
  // Every shell metacharacter stays inside its argument.
  const std::string param = "a; touch " + marker + " && echo $(id) `id` | cat > " + marker;
  EXPECT_EQ(RunProcess({"/usr/bin/test", param, "=", param}), 0);
  ASSERT_TRUE(OpenExecutable("/usr/bin/printf", "\"%s\" \"x; touch " + marker + "\""));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, WorkingFolderEnvironmentAndExitStatus) {
  ProcessOptions options;
  options.workingDirectory = Root;
  options.environment = {{"QEN_PROBE", "valor con espacios"}};
  // The script checks both and answers through its exit status.
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "[ \"$(pwd)\" = \"$1\" ] && [ \"$QEN_PROBE\" = \"valor con espacios\" ]",
                        "sh", Root},
                       options),
            0);
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "exit 7"}), 7);
}

TEST_F(ProcessTest, AProgramThatCannotStartIsNamedInTheError) {
  try {
    RunProcess({Root + "/no-such-program"});
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-program"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(OpenExecutable(Root + "/no-such-program", "/install"));
}
