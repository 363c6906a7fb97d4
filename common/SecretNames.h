// The one list of names that say a value is secret (a password, a key, a
// token). The logger masks such values and the INI writer keeps a file that
// holds one readable by its owner only, so both decide from the same list.
#pragma once

#include <string_view>

namespace qen {

// True when the name contains one of the secret words (password, passwd,
// pwd, contraseña or contrasena, secret, token, clave, cipherkey), compared
// without regard to case over the whole Latin-1 range ("CONTRASEÑA" and
// "contraseña" alike). A name in Windows-1252 rather than UTF-8 is read as
// such.
bool IsSecretKeyName(std::string_view name);

}  // namespace qen
