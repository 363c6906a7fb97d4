// The program's settings: the values the program builds in (cipher key,
// the distribution server's enciphered credentials, ...) read from
// "qen-installer.ini" beside the executable, section [Settings].
//
// Where a value comes from, first match wins:
//   1. an override set through TSettings::SetOverride (tests);
//   2. the environment variable QEN_ + the key in upper case with "_"
//      between its words: CipherKey -> QEN_CIPHER_KEY,
//      DistServerUserName -> QEN_DIST_SERVER_USER_NAME;
//   3. the settings file: $QEN_SETTINGS_FILE when set, otherwise
//      qen-installer.ini in the folder of the running executable.
// Keys are case-insensitive in the file. An empty value (in the file or in
// the environment) counts as not set. Values of secret settings are never
// written to a log or put in an error message.
//
// Secret values (the cipher key, the enciphered credentials, the access
// token) are never shipped: the settings file beside the executable leaves
// them empty, and they come from the environment or from a settings file the
// installer's operator makes (TSettings::WriteFile, the qen-settings tool).
// Because the file names the server that receives the credentials, a file
// that its reader does not own (nor root), or that group or others can write,
// is refused: none of its values is used, FileProblem() says why, and Get's
// error names the reason. So is a file holding a NUL byte, which would cut
// the value it falls in short (and hide every later line); the reason names
// that setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qen {

namespace SettingKeys {
// The 16 bytes of key material of TCryptoServices as 32 hexadecimal digits.
inline constexpr const char* CipherKey = "CipherKey";
// The distribution server's user name and password, each enciphered with
// TCryptoServices::Encrypt (upper-case hexadecimal).
inline constexpr const char* DistServerUserName = "DistServerUserName";
inline constexpr const char* DistServerPassword = "DistServerPassword";
// The distribution server's base address: "https://", ending with "/".
inline constexpr const char* DistServerURL = "DistServerURL";
// The access token the service INI files carry: 16 upper-case hexadecimal
// digits shared with the central server.
inline constexpr const char* AccessToken = "AccessToken";
}  // namespace SettingKeys

class TSettings {
public:
  // The value of Key; raises Exception naming the key, its environment
  // variable and the settings file when none of them has it.
  static std::string Get(std::string_view Key);
  // The value of Key, or nothing when no source has it.
  static std::optional<std::string> Find(std::string_view Key);

  // Why the settings file was refused (see above); empty when it was read
  // or is absent.
  static std::string FileProblem();

  // "QEN_" + Key in upper snake case.
  static std::string EnvironmentName(std::string_view Key);
  // The file read for settings (see above).
  static std::string FilePath();

  // Writes a settings file with Values under [Settings], in the order given,
  // through a temporary file. A key or value that cannot be one INI line
  // (a line break or a NUL in it) is refused, naming the setting. A file
  // that holds a secret value (a key whose name IsSecretKeyName) is
  // readable by its owner only (0600), otherwise 0644. The next read loads
  // the file again.
  static void WriteFile(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Values);

  // Test hooks: fixed values that win over every other source, and the
  // file to read instead of the default one (empty: back to the default).
  // Changing the file makes the next read load it again.
  static void SetOverride(std::string_view Key, std::string Value);
  static void ClearOverrides();
  static void SetFilePath(std::string Path);
};

}  // namespace qen
