// The system's process-wide test hooks (64-bit detection, special folders,
// network adapters),
// changed for the object's lifetime and put back when it goes.
#pragma once

#include <memory>
#include <optional>

#include "platform/win/NetworkAdapters.h"
#include "platform/win/SystemFolders.h"

namespace qen::test {

// Whether the system counts as 64-bit; nullopt asks the machine.
class ScopedIs64BitOS {
public:
  explicit ScopedIs64BitOS(std::optional<bool> value) { Set(value); }
  ~ScopedIs64BitOS() { win::SetIs64BitOSOverride(std::nullopt); }
  ScopedIs64BitOS(const ScopedIs64BitOS&) = delete;
  ScopedIs64BitOS& operator=(const ScopedIs64BitOS&) = delete;
  void Set(std::optional<bool> value) { win::SetIs64BitOSOverride(value); }
};

// The special folders the program asks for; the earlier provider comes back.
class ScopedSpecialFolders {
public:
  explicit ScopedSpecialFolders(std::shared_ptr<const win::SpecialFolders> folders)
      : FOld(win::CurrentSpecialFolders()) {
    win::SetSpecialFolders(std::move(folders));
  }
  ~ScopedSpecialFolders() { win::SetSpecialFolders(std::move(FOld)); }
  ScopedSpecialFolders(const ScopedSpecialFolders&) = delete;
  ScopedSpecialFolders& operator=(const ScopedSpecialFolders&) = delete;

private:
  std::shared_ptr<const win::SpecialFolders> FOld;
};

// The network adapters the program sees; the earlier source comes back.
class ScopedNetworkAdapters {
public:
  explicit ScopedNetworkAdapters(std::shared_ptr<const win::NetworkAdapterSource> source)
      : FOld(win::CurrentNetworkAdapterSource()) {
    Set(std::move(source));
  }
  ~ScopedNetworkAdapters() { win::SetNetworkAdapterSource(std::move(FOld)); }
  ScopedNetworkAdapters(const ScopedNetworkAdapters&) = delete;
  ScopedNetworkAdapters& operator=(const ScopedNetworkAdapters&) = delete;
  void Set(std::shared_ptr<const win::NetworkAdapterSource> source) { win::SetNetworkAdapterSource(std::move(source)); }

private:
  std::shared_ptr<const win::NetworkAdapterSource> FOld;
};

}  // namespace qen::test
