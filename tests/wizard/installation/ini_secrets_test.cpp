// Which INI values make the file private: the same list of secret names the
// logger masks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/SecretNames.h"
#include "support/TestFiles.h"
#include "wizard/installation/IniFile.h"

namespace qen::test {
namespace {

unsigned ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(IniSecrets, AValueUnderASecretNameMakesTheFileReadableByItsOwnerOnly) {
  struct Case {
    const char* key;
    bool secret;
  };
  const Case cases[] = {{"Password", true},     {"AccessToken", true}, {"Token", true},
                        {"ClientSecret", true}, {"Clave", true},       {"CONTRASEÑA", true},
                        {"Port", false},        {"Server", false},     {"Usuario", false}};
  TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir / (std::string(c.key) + ".ini");
    TIniFile ini(path.string());
    ini.WriteString("Config", "Server", "localhost");
    const unsigned before = ModeOf(path);
    ini.WriteString("Config", c.key, "valor");
    EXPECT_EQ(ModeOf(path), c.secret ? 0600u : before) << c.key;
    EXPECT_EQ(IsSecretKeyName(c.key), c.secret) << c.key;
  }
}

}  // namespace
}  // namespace qen::test
