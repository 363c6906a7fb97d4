// Closes a connection (anything with a Close() member) when the scope ends,
// however it ends. A failure to close is swallowed: the result or the
// failure that ended the scope is the one to report.
#pragma once

namespace qen {

template <class T>
class TCloseOnExit {
public:
  explicit TCloseOnExit(T& target) : FTarget(target) {}
  ~TCloseOnExit() {
    try {
      FTarget.Close();
    } catch (...) {
    }
  }
  TCloseOnExit(const TCloseOnExit&) = delete;
  TCloseOnExit& operator=(const TCloseOnExit&) = delete;

private:
  T& FTarget;
};

}  // namespace qen
