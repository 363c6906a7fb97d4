// Replaces the message box provider for the object's lifetime and puts the
// earlier one back afterwards.
#pragma once

#include <memory>
#include <utility>

#include "common/ui/UtilVcl.h"

namespace qen::test {

class ScopedMessageDialogs {
public:
  explicit ScopedMessageDialogs(std::shared_ptr<IMessageDialog> provider)
      : FOld(std::exchange(MessageDialogProvider, std::move(provider))) {}
  ~ScopedMessageDialogs() { MessageDialogProvider = std::move(FOld); }
  ScopedMessageDialogs(const ScopedMessageDialogs&) = delete;
  ScopedMessageDialogs& operator=(const ScopedMessageDialogs&) = delete;

private:
  std::shared_ptr<IMessageDialog> FOld;
};

}  // namespace qen::test
