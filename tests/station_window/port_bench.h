#pragma once
// A bench for the station window's tests: a port folder of simulated boards that are plugged in
// (linked as COM<n>) and unplugged, and S-record images on disk.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "devicesim/device_simulator.h"

namespace pyrelle::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Five records (67 bytes) for a Digital TX board (target 0x00000003, sub device 0x00001002).
inline constexpr const char* kBenchImage =
    "S00F0000000000030000100244454D4FB6\r\n"
    "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
    "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
    "S10B0020AAAAAAAAAAAAAAAA84\r\n"
    "S9030000FC\r\n";
inline constexpr int kBenchRecords = 5;

class PortBench {
 public:
  PortBench() {
    std::string pattern = (fs::temp_directory_path() / "pyrelle-station-window-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    dir_ = pattern;
    ports_ = dir_ / "ports";
    fs::create_directory(ports_);
    ::setenv("PYRELLE_PORT_DIR", ports_.c_str(), 1);
  }
  ~PortBench() {
    devices_.clear();
    ::unsetenv("PYRELLE_PORT_DIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  PortBench(const PortBench&) = delete;
  PortBench& operator=(const PortBench&) = delete;

  const fs::path& dir() const { return dir_; }
  const fs::path& ports() const { return ports_; }

  std::string writeImage(const std::string& name, const std::string& text = kBenchImage) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // A board plugged in: a simulated device linked as COM<com>, serving.
  sim::DeviceSimulator& plug(int com, sim::DeviceBehaviour behaviour = instant()) {
    auto device = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
    device->start();
    device->linkAs(ports_.string(), com);
    devices_[com] = std::move(device);
    return *devices_[com];
  }
  // Unplugged: the link goes, and the device with it.
  void unplug(int com) { devices_.erase(com); }
  sim::DeviceSimulator& device(int com) { return *devices_.at(com); }

  static sim::DeviceBehaviour instant() {
    sim::DeviceBehaviour behaviour;
    behaviour.instant = true;
    return behaviour;
  }
  // Refuses the image at record 3: "This file is not intended for this hardware."
  static sim::DeviceBehaviour wrongHardware() {
    sim::DeviceBehaviour behaviour = instant();
    sim::RecordAction error;
    error.at = 3;
    error.answer = "e001005";
    behaviour.actions = {error};
    return behaviour;
  }
  // Thinks for `pause` before answering record 3 of its first upload: a board being flashed.
  static sim::DeviceBehaviour pausing(std::chrono::milliseconds pause) {
    sim::DeviceBehaviour behaviour = instant();
    sim::RecordAction think;
    think.at = 3;
    think.upload = 1;
    think.delay = pause;
    behaviour.actions = {think};
    return behaviour;
  }

 private:
  fs::path dir_;
  fs::path ports_;
  std::map<int, std::unique_ptr<sim::DeviceSimulator>> devices_;
};

}  // namespace pyrelle::test
