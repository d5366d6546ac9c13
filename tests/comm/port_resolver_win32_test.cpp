#include "comm/port_resolver.h"

#include <gtest/gtest.h>

namespace pyrelle {
namespace {

TEST(ResolvePortPath, IsTheDevicePathOfTheComPort) {
  EXPECT_EQ(resolvePortPath(1), "\\\\.\\COM1");
  EXPECT_EQ(resolvePortPath(12), "\\\\.\\COM12");
  EXPECT_EQ(resolvePortPath(512), "\\\\.\\COM512");
}

}  // namespace
}  // namespace pyrelle
