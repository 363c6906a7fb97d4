/*
 * Decides whether a setting's name marks its value as secret by lower-casing the name and looking
 * for any listed word anywhere inside it.
 */
#include "common/SecretNames.h"

#include <string>

#include "core/Codec.h"

namespace qen {

namespace {

// Lower case, as Utf8LowerCase gives it.
constexpr const char* kSecretWords[] = {"password", "passwd", "pwd",   "contraseña", "contrasena",
                                        "secret",   "token",  "clave", "cipherkey"};

}  // namespace

bool IsSecretKeyName(std::string_view name) {
  const std::string utf8 = IsValidUtf8(name) ? std::string(name) : AnsiToUtf8(name);
  const std::string lower = Utf8LowerCase(utf8);
  // This is a substring match, so names such as "DbPasswordHint" or "tokens" count as secret too.
  for (const char* word : kSecretWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace qen
