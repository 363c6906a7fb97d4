// Sets a connection flag for one operation and restores it when the scope
// ends, also on an exception.
#pragma once

namespace qen {

class ScopedFlag {
public:
  ScopedFlag(bool& flag, bool value) : FFlag(flag), FOld(flag) { FFlag = value; }
  ~ScopedFlag() { FFlag = FOld; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
  bool& FFlag;
  bool FOld;
};

}  // namespace qen
