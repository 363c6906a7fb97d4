// What a page's checks answer. A page's checks are plain functions of the
// values its controls hold: they read no widget, so tests run them from a
// table without any window. They answer nothing when the values pass, else
// the message to show and the control to focus; the page only shows that
// answer (TFormBase::RaiseCheckFailure focuses the control and raises).
#pragma once

#include <optional>
#include <string>

namespace qen {

struct TCheckFailure {
  std::string Message;
  // The object name of the control that gets the focus; empty when the
  // message names no control.
  std::string Control;
  // A warning (EWarningException: warning box, warning-level log) unless
  // the page's rule calls the failure a plain error.
  bool Warning = true;

  bool operator==(const TCheckFailure&) const = default;
};

using TCheckResult = std::optional<TCheckFailure>;

inline TCheckFailure CheckWarning(std::string message, std::string control = {}) {
  return TCheckFailure{std::move(message), std::move(control), true};
}

}  // namespace qen
