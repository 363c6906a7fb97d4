#include "platform/win/NetworkAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

using namespace qen::win;

namespace {

// The kernel's own account of the adapters: every interface of
// /sys/class/net but loopback (type 772), with the address it shows.
std::map<std::string, std::vector<uint8_t>> KernelAdapters() {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/net")) {
    int type = 0;
    std::ifstream(e.path() / "type") >> type;
    if (type == 772) continue;
    std::string text;
    std::ifstream(e.path() / "address") >> text;
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3)
      bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    out[e.path().filename().string()] = bytes;
  }
  return out;
}

class FixedAdapters : public NetworkAdapterSource {
public:
  std::vector<NetworkAdapter> Adapters() const override { return {{"eth9", {1, 2, 3, 4, 5, 6}}}; }
};

}  // namespace

TEST(NetworkAdapters, TheLinuxSourceListsWhatTheKernelShowsLessLoopback) {
  std::map<std::string, std::vector<uint8_t>> listed;
  for (const auto& a : LinuxNetworkAdapterSource().Adapters()) {
    EXPECT_NE(a.name, "lo");
    listed[a.name] = a.hardwareAddress;
  }
  const auto kernel = KernelAdapters();
  ASSERT_EQ(listed.size(), kernel.size());
  for (const auto& [name, address] : kernel) {
    ASSERT_TRUE(listed.count(name)) << name;
    // Adapters without an address (tunnels) show an empty one in sysfs.
    if (std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; }) && listed[name].empty())
      continue;
    EXPECT_EQ(listed[name], address) << name;
  }
}

TEST(NetworkAdapters, AReplacedSourceIsUsedUntilRestored) {
  SetNetworkAdapterSource(std::make_shared<FixedAdapters>());
  const auto adapters = CurrentNetworkAdapterSource()->Adapters();
  SetNetworkAdapterSource(nullptr);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].name, "eth9");
  EXPECT_NE(dynamic_cast<const LinuxNetworkAdapterSource*>(CurrentNetworkAdapterSource().get()), nullptr);
}
