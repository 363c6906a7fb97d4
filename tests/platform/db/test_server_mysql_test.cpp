// The test MariaDB server as scripts/services/mariadb.sh starts it (the
// demo of ./run.sh starts its server the same way).
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"

namespace qen::db::test {
namespace {

// A server that is stopped and started again (the demo resumes so) must get
// its port back: a port from the range the system hands to outgoing
// connections and to servers bound to port 0 may have been taken by any of
// them meanwhile.
TEST(TestMariaDbServer, ListensBelowTheSystemsEphemeralPorts) {
  const int port = MySqlSettingsFromEnv().Port;
  ASSERT_GT(port, 0) << "QEN_MYSQL_PORT=" << EnvText("QEN_MYSQL_PORT");
  int first = 0, last = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
  ASSERT_GT(first, 0) << "cannot read the system's ephemeral port range";
  EXPECT_LT(port, first) << "the ephemeral ports are " << first << "-" << last;
}

}  // namespace
}  // namespace qen::db::test
