#include "platform/win/NetworkAdapters.h"

#include <gtest/gtest.h>

using namespace qen::win;

TEST(NetworkAdapters, TheLinuxSourceListsNoLoopbackAdapter) {
  const auto adapters = LinuxNetworkAdapterSource().Adapters();
  for (const auto& a : adapters) {
    EXPECT_NE(a.name, "lo");
    EXPECT_LE(a.hardwareAddress.size(), 8u);
  }
}
