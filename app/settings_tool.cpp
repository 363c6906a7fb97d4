// qen-settings: makes the settings file that holds the installer's secrets,
// for the installer's operator. Nothing secret is shipped with the program.
//
//   qen-settings FILE < credentials
//
// Reads the distribution server's user name and password from standard
// input (one line each, so they never appear in a process list), enciphers
// them under the cipher key of QEN_CIPHER_KEY or, when it is not set, a new
// random key, and writes FILE, readable by its owner only, with:
//   CipherKey, DistServerUserName, DistServerPassword,
//   DistServerURL (QEN_DIST_SERVER_URL, else the shipped address),
//   AccessToken   (QEN_ACCESS_TOKEN, else 16 new random hexadecimal digits).
// Place FILE beside qen-installer as qen-installer.ini, or name it in
// QEN_SETTINGS_FILE.
#include <cstdio>
#include <iostream>
#include <random>
#include <string>

#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"

namespace {

std::string RandomHex(size_t bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::random_device random;  // the kernel's random source
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    const unsigned b = random() & 0xFF;
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

std::string ReadLine(const char* what) {
  std::string line;
  if (!std::getline(std::cin, line)) throw std::runtime_error(std::string("no ") + what + " on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw std::runtime_error(std::string("the ") + what + " is empty");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qen;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE < (user name and password, one line each)\n", argv[0]);
    return 2;
  }
  try {
    const std::string user = ReadLine("user name");
    const std::string password = ReadLine("password");
    const std::string key = TSettings::Find(SettingKeys::CipherKey).value_or(RandomHex(16));
    const std::string url = TSettings::Find(SettingKeys::DistServerURL).value_or("");
    const std::string token = TSettings::Find(SettingKeys::AccessToken).value_or(RandomHex(8));
    TSettings::SetOverride(SettingKeys::CipherKey, key);
    TSettings::WriteFile(argv[1], {{SettingKeys::CipherKey, key},
                                   {SettingKeys::DistServerUserName, TCryptoServices::Encrypt(user)},
                                   {SettingKeys::DistServerPassword, TCryptoServices::Encrypt(password)},
                                   {SettingKeys::DistServerURL, url},
                                   {SettingKeys::AccessToken, token}});
    std::fprintf(stderr, "Wrote %s (readable by its owner only)\n", argv[1]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: cannot write the settings file %s: %s\n", argv[0], argv[1], e.what());
    return 1;
  }
}
