#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "common/Settings.h"
#include "core/Exception.h"

namespace qen {
namespace {

namespace fs = std::filesystem;

// A settings file of the test's own in a temporary folder.
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qen-settings-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Write("a.ini", "[Settings]\nCipherKey=from-file\nDistServerUserName=user-in-file\n[Other]\nCipherKey=ignored\n");
    TSettings::SetFilePath((dir_ / "a.ini").string());
  }
  void TearDown() override {
    TSettings::ClearOverrides();
    TSettings::SetFilePath({});
    ::unsetenv("QEN_CIPHER_KEY");
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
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
  ::setenv("QEN_CIPHER_KEY", "from-env", 1);
  EXPECT_EQ(TSettings::Get("CipherKey"), "from-env");
  TSettings::SetOverride("CipherKey", "from-test");
  EXPECT_EQ(TSettings::Get("CipherKey"), "from-test");
  TSettings::ClearOverrides();
  ::unsetenv("QEN_CIPHER_KEY");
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

TEST_F(Settings, ShippedFileHoldsEveryBuiltInValue) {
  TSettings::SetFilePath(QEN_SOURCE_DIR "/app/qen-installer.ini");
  const auto isHex = [](const std::string& v, size_t digits) {
    return v.size() == digits && v.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  EXPECT_TRUE(isHex(TSettings::Get(SettingKeys::CipherKey), 32));
  EXPECT_TRUE(isHex(TSettings::Get(SettingKeys::AccessToken), 16));
  for (const char* key : {SettingKeys::DistServerUserName, SettingKeys::DistServerPassword}) {
    const std::string value = TSettings::Get(key);
    EXPECT_TRUE(value.size() > 8 && isHex(value, value.size())) << key;
  }
  const std::string url = TSettings::Get(SettingKeys::DistServerURL);
  EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
  EXPECT_EQ(url.back(), '/') << url;
}

}  // namespace
}  // namespace qen
