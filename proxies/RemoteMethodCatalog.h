// One row of a proxy's method catalogue: the method's place in the class, its
// name, its parameters as "name: type; out name: type" (or "none") and its
// result type ("none" for a procedure).
#pragma once

namespace qen {

struct RemoteMethodEntry {
  int Number;
  const char* Name;
  const char* Parameters;
  const char* Result;
};

}  // namespace qen
