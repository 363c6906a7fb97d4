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
  // The same through the started-program route: touch gets one argument,
  // creates a file of exactly that name, and nothing else happens. Waiting
  // for that file proves the program ran before the marker is looked for.
  ASSERT_TRUE(OpenExecutable("/usr/bin/touch", "\"x; touch pwned $(id)\"", Root));
  const auto created = std::filesystem::path(Root) / "x; touch pwned $(id)";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(created) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(created));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Root) / "pwned"));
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
