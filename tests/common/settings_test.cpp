#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "common/Settings.h"
#include "core/Exception.h"
#include "support/ScopedSettings.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test::ReadFile;

// A settings file of the test's own in a temporary folder.
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    Write("a.ini", "[Settings]\nCipherKey=from-file\nDistServerUserName=user-in-file\n[Other]\nCipherKey=ignored\n");
    TSettings::SetFilePath((dir_ / "a.ini").string());
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    fs::permissions(dir_ / name, fs::perms(0644));  // whatever the umask
  }

  test::TempDir tempDir_{"qen-settings"};
  fs::path dir_ = tempDir_.path();
  test::ScopedSettings settings_;
  test::ScopedEnv noCipherKey_{"QEN_CIPHER_KEY", std::nullopt};
};

TEST_F(Settings, EnvironmentNames) {
  struct Case {
    const char* key;
    const char* env;
  } cases[] = {{"CipherKey", "QEN_CIPHER_KEY"},
               {"DistServerUserName", "QEN_DIST_SERVER_USER_NAME"},
               {"DistServerURL", "QEN_DIST_SERVER_URL"},
               {"HTTPPort2", "QEN_HTTP_PORT2"},
               {"key", "QEN_KEY"}};
  for (const Case& c : cases) EXPECT_EQ(TSettings::EnvironmentName(c.key), c.env) << c.key;
}

TEST_F(Settings, OverrideBeatsEnvironmentBeatsFile) {
  EXPECT_EQ(TSettings::Get("CipherKey"), "from-file");
  EXPECT_EQ(TSettings::Get("cipherkey"), "from-file") << "keys are case-insensitive";
  {
    test::ScopedEnv env("QEN_CIPHER_KEY", "from-env");
    EXPECT_EQ(TSettings::Get("CipherKey"), "from-env");
    TSettings::SetOverride("CipherKey", "from-test");
    EXPECT_EQ(TSettings::Get("CipherKey"), "from-test");
    TSettings::ClearOverrides();
  }
  EXPECT_EQ(TSettings::Get("CipherKey"), "from-file");
}

TEST_F(Settings, ChangingTheFileReloads) {
  Write("b.ini", "[settings]\nCipherKey = spaced value \n");
  TSettings::SetFilePath((dir_ / "b.ini").string());
  EXPECT_EQ(TSettings::Get("CipherKey"), "spaced value");
  EXPECT_FALSE(TSettings::Find("DistServerUserName").has_value());
  EXPECT_EQ(TSettings::FilePath(), (dir_ / "b.ini").string());
}

TEST_F(Settings, MissingValueNamesKeyVariableAndFile) {
  struct Case {
    const char* file;  // relative to the test folder
    const char* reason;
  } cases[] = {{"a.ini", ""}, {"none.ini", "file not found"}};
  for (const Case& c : cases) {
    const std::string path = (dir_ / c.file).string();
    TSettings::SetFilePath(path);
    try {
      TSettings::Get("DistServerPassword");
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("DistServerPassword"), std::string::npos) << message;
      EXPECT_NE(message.find("QEN_DIST_SERVER_PASSWORD"), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST_F(Settings, DefaultFileSitsBesideTheExecutable) {
  TSettings::SetFilePath({});
  const char* env = std::getenv("QEN_SETTINGS_FILE");
  const fs::path expected = env != nullptr && *env != '\0'
                                ? fs::path(env)
                                : fs::read_symlink("/proc/self/exe").parent_path() / "qen-installer.ini";
  EXPECT_EQ(TSettings::FilePath(), expected.string());
}

TEST_F(Settings, ShippedFileHoldsTheAddressAndNoSecret) {
  TSettings::SetFilePath(QEN_SOURCE_DIR "/app/qen-installer.ini");
  const std::string text = ReadFile(QEN_SOURCE_DIR "/app/qen-installer.ini");
  for (const char* key : {SettingKeys::CipherKey, SettingKeys::DistServerUserName, SettingKeys::DistServerPassword,
                          SettingKeys::AccessToken}) {
    EXPECT_NE(text.find(std::string("\n") + key + "=\n"), std::string::npos) << key << " must be present and empty";
    EXPECT_FALSE(TSettings::Find(key).has_value()) << key;
  }
  const std::string url = TSettings::Get(SettingKeys::DistServerURL);
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  EXPECT_EQ(url.back(), '/') << url;
}

TEST_F(Settings, AnEmptyValueCountsAsNotSet) {
  Write("e.ini", "[Settings]\nCipherKey=\nDistServerURL=https://a/\n");
  TSettings::SetFilePath((dir_ / "e.ini").string());
  EXPECT_FALSE(TSettings::Find("CipherKey").has_value());
  test::ScopedEnv emptyUrl("QEN_DIST_SERVER_URL", "");
  EXPECT_EQ(TSettings::Get("DistServerURL"), "https://a/");
}

TEST_F(Settings, AFileOthersCanWriteIsRefused) {
  // It names the server that receives the credentials.
  for (unsigned mode : {0664u, 0646u, 0666u}) {
    fs::permissions(dir_ / "a.ini", fs::perms(mode));
    TSettings::SetFilePath((dir_ / "a.ini").string());
    EXPECT_FALSE(TSettings::Find("CipherKey").has_value()) << std::oct << mode;
    const std::string problem = TSettings::FileProblem();
    EXPECT_NE(problem.find("others can write it"), std::string::npos) << problem;
    EXPECT_NE(problem.find((dir_ / "a.ini").string()), std::string::npos) << problem;
    try {
      TSettings::Get("CipherKey");
      ADD_FAILURE() << "a refused file gave a value";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
  }
  fs::permissions(dir_ / "a.ini", fs::perms(0644));
  TSettings::SetFilePath((dir_ / "a.ini").string());
  EXPECT_EQ(TSettings::Get("CipherKey"), "from-file");
  EXPECT_EQ(TSettings::FileProblem(), "");
}

// The INI reader stops at a NUL byte: the value holding one would be cut
// short, and every line after it lost, without a word.
TEST_F(Settings, ANulInAValueIsRefusedNamingTheSetting) {
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"in a value", "[Settings]\nDistServerURL=https://a/\nCipherKey = AB\0CD\nAccessToken=0123\n"s,
       "the value of the setting CipherKey (line 3) holds a NUL character"},
      {"in the first line", "[Sett\0ings]\nCipherKey=AB\n"s, "line 1 holds a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write("nul.ini", c.text);
    TSettings::SetFilePath((dir_ / "nul.ini").string());
    EXPECT_FALSE(TSettings::Find("CipherKey").has_value()) << "a value cut short was used";
    EXPECT_FALSE(TSettings::Find("DistServerURL").has_value());
    const std::string problem = TSettings::FileProblem();
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    const std::string message = test::FailureMessage([] { TSettings::Get("CipherKey"); });
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
  // Nor is such a value written, where it would be cut when read back.
  const std::string message = test::FailureMessage([&] {
    TSettings::WriteFile((dir_ / "w.ini").string(), {{"DistServerURL", "https://a/"}, {"CipherKey", "AB\0CD"s}});
  });
  EXPECT_NE(message.find("the value of the setting CipherKey holds a NUL character"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(dir_ / "w.ini"));
}

TEST_F(Settings, AWrittenFileThatHoldsASecretIsPrivate) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    unsigned mode;
  } cases[] = {
      {"address only", {{"DistServerURL", "https://a/"}}, 0644},
      {"empty secrets", {{"CipherKey", ""}, {"AccessToken", ""}}, 0644},
      {"a key", {{"DistServerURL", "https://a/"}, {"CipherKey", "00"}}, 0600},
      {"a token", {{"AccessToken", "0123"}}, 0600},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / "w.ini";
    fs::remove(path);
    TSettings::WriteFile(path.string(), c.values);
    EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()) & 0777, c.mode) << c.name;
    TSettings::SetFilePath(path.string());
    for (const auto& [key, value] : c.values)
      EXPECT_EQ(TSettings::Find(key).value_or(""), value) << c.name;
  }
  // A readable file about to receive a secret is closed first.
  const fs::path path = dir_ / "w.ini";
  fs::remove(path);
  TSettings::WriteFile(path.string(), {{"DistServerURL", "https://a/"}});
  EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()) & 0777, 0644u);
  TSettings::WriteFile(path.string(), {{"DistServerPassword", "ABCD"}});
  EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()) & 0777, 0600u);
}

}  // namespace
}  // namespace qen
