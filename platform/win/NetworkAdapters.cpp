/*
 * Lists the machine's non-loopback link-layer interfaces with getifaddrs, and keeps one
 * process-wide source, created on first use and replaceable under a mutex, that callers ask for
 * the adapters.
 */
#include "platform/win/NetworkAdapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/Exception.h"

namespace qen::win {

namespace {

std::mutex SourceLock;
std::shared_ptr<const NetworkAdapterSource> Source;

// Owns the getifaddrs list.
struct IfAddrs {
  ifaddrs* list = nullptr;
  ~IfAddrs() {
    if (list) freeifaddrs(list);
  }
};

}  // namespace

std::vector<NetworkAdapter> LinuxNetworkAdapterSource::Adapters() const {
  IfAddrs addrs;
  if (getifaddrs(&addrs.list) != 0)
    throw EInOutError(std::string("Reading the network adapters: ") + std::strerror(errno));
  std::vector<NetworkAdapter> out;
  for (ifaddrs* a = addrs.list; a; a = a->ifa_next) {
    // getifaddrs gives one entry per address; only AF_PACKET entries carry the hardware address,
    // so the others are skipped.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NetworkAdapter adapter;
    adapter.name = a->ifa_name ? a->ifa_name : "";
    // At most the bytes sll_addr holds are copied, whatever sll_halen reports; a length of 0 gives
    // an empty address.
    const size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    adapter.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + len);
    out.push_back(std::move(adapter));
  }
  return out;
}

std::shared_ptr<const NetworkAdapterSource> CurrentNetworkAdapterSource() {
  std::lock_guard lock(SourceLock);
  // A source set to null is replaced here by a new Linux one, which is how null restores the
  // default; a caller keeps its own pointer even after a later replacement.
  if (!Source) Source = std::make_shared<LinuxNetworkAdapterSource>();
  return Source;
}

void SetNetworkAdapterSource(std::shared_ptr<const NetworkAdapterSource> source) {
  std::lock_guard lock(SourceLock);
  Source = std::move(source);
}

}  // namespace qen::win
