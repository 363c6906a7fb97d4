// What a page's checks answer. A page's checks are plain functions of the
// values its controls hold: they read no widget, so tests run them from a
// table without any window. They answer nothing when the values pass, else
// the message to show and the control to focus; the page only shows that
// answer (TFormBase::RaiseCheckFailure focuses the control and raises).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Exception.h"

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

// Raises what a failed check answers, where the values are checked again
// with no page to show them on (an installer): a warning
// (EWarningException) or, when the rule calls it so, a plain error.
inline void RequireCheck(const TCheckResult& ACheck) {
  if (!ACheck) return;
  if (ACheck->Warning) throw EWarningException(ACheck->Message);
  throw Exception(ACheck->Message);
}

// The largest store ID the pages accept: the installed clients read it as
// a 32-bit integer. (Ports have a rule of their own: PortCheck.h.)
constexpr int64_t kMaxWholeNumber = 2147483647;

// Whether text is a whole number written in decimal digits only, with no
// sign, blank or fraction, at most kMaxWholeNumber: what a store ID must be
// before it is written into an INI file.
inline bool IsWholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= kMaxWholeNumber;
}

// A store's ID, one type from the page that learns it (the central server's
// store list, the store server's answer) to the servers and the INI files,
// which get its decimal text: the 32-bit integer the installed programs read.
using TStoreID = int32_t;

// The store ID a text gives when it is a whole number (IsWholeNumber);
// nothing otherwise. The one way from text to a store ID.
inline std::optional<TStoreID> StoreIDFromText(const std::string& text) {
  if (!IsWholeNumber(text)) return std::nullopt;
  TStoreID value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace qen
