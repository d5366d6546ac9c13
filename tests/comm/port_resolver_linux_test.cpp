#include "comm/port_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pty_device.h"

namespace pyrelle {
namespace {

using test::ScopedEnv;
using test::TempDir;

TEST(ResolvePortPath, ThePortFolderVariableWins) {
  TempDir config;
  std::filesystem::create_directories(config.path() + "/QX Technologies/ports");
  config.link("QX Technologies/ports/COM3", "/dev/null");
  ScopedEnv dir("PYRELLE_PORT_DIR", "/run/pyrelle-ports");
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  EXPECT_EQ(resolvePortPath(3), "/run/pyrelle-ports/COM3");
  EXPECT_EQ(resolvePortPath(512), "/run/pyrelle-ports/COM512");
}

TEST(ResolvePortPath, AMappingInTheConfigFolderIsUsedWhenItExists) {
  TempDir config;
  std::filesystem::create_directories(config.path() + "/QX Technologies/ports");
  config.link("QX Technologies/ports/COM3", "/dev/null");
  // A link to an unplugged adapter still names the port: opening it must fail rather than
  // fall back to a different port.
  config.link("QX Technologies/ports/COM4", config.path() + "/missing-ttyUSB0");
  ScopedEnv dir("PYRELLE_PORT_DIR", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  EXPECT_EQ(resolvePortPath(3), config.path() + "/QX Technologies/ports/COM3");
  EXPECT_EQ(resolvePortPath(4), config.path() + "/QX Technologies/ports/COM4");
  EXPECT_EQ(resolvePortPath(5), "/dev/ttyS4");
}

TEST(ResolvePortPath, TheConfigFolderDefaultsToDotConfigInHome) {
  TempDir home;
  std::filesystem::create_directories(home.path() + "/.config/QX Technologies/ports");
  home.link(".config/QX Technologies/ports/COM2", "/dev/null");
  ScopedEnv dir("PYRELLE_PORT_DIR", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv homeVar("HOME", home.path().c_str());
  EXPECT_EQ(resolvePortPath(2), home.path() + "/.config/QX Technologies/ports/COM2");
}

TEST(ResolvePortPath, OtherwiseThePcSerialPort) {
  TempDir empty;
  ScopedEnv dir("PYRELLE_PORT_DIR", "");
  ScopedEnv xdg("XDG_CONFIG_HOME", empty.path().c_str());
  EXPECT_EQ(resolvePortPath(1), "/dev/ttyS0");
  EXPECT_EQ(resolvePortPath(12), "/dev/ttyS11");
}

}  // namespace
}  // namespace pyrelle
