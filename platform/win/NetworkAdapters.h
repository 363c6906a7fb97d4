// The machine's network adapters with their hardware addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qen::win {

struct NetworkAdapter {
  std::string name;
  std::vector<uint8_t> hardwareAddress;  // empty when the adapter has none
};

class NetworkAdapterSource {
public:
  virtual ~NetworkAdapterSource() = default;
  // Every adapter except loopback (Windows lists no loopback adapter).
  // Throws EInOutError when the system cannot be asked.
  virtual std::vector<NetworkAdapter> Adapters() const = 0;
};

// Reads the adapters with getifaddrs (link-layer entries).
class LinuxNetworkAdapterSource : public NetworkAdapterSource {
public:
  std::vector<NetworkAdapter> Adapters() const override;
};

// The process's source (the Linux one unless replaced; null restores it).
std::shared_ptr<const NetworkAdapterSource> CurrentNetworkAdapterSource();
void SetNetworkAdapterSource(std::shared_ptr<const NetworkAdapterSource> source);

}  // namespace qen::win
