// The connected flag of the base library's generic port: false until the host connects the port,
// and kept through a new assignment cycle.
#include <gtest/gtest.h>

#include "kelmoda/generic.h"

TEST(PortConnectedFlag, FalseUntilConnectedAndKeptThroughRetraction) {
  QV_GENERICPORT port(true, nullptr);
  EXPECT_FALSE((*port.IsConnected()).v());
  port.SetConnected(true);
  EXPECT_TRUE((*port.IsConnected()).fv());
  port.IsConnected().VALUE().Retract();  // what the host does before each assignment cycle
  EXPECT_TRUE((*port.IsConnected()).v());
  port.SetConnected(false);
  EXPECT_FALSE((*port.IsConnected()).v());
}
