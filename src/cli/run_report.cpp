#include "cli/run_report.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

#include "version/version_banner.h"

namespace pyrelle::cli {
namespace {

// Ordered: the document reads in the order its fields are described.
using json = nlohmann::ordered_json;

template <typename T>
json orNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json portJson(const PortOutcome& port) {
  return json{
      {"port", port.port},
      {"device", port.device},
      {"result", std::string(resultWord(port.result))},
      {"exit_status", port.exitStatus},
      {"device_code", port.deviceCode.empty() ? json(nullptr) : json(port.deviceCode)},
      {"message", port.message},
      {"records_sent", port.recordsSent},
      {"attempts", port.attempts},
      {"seconds", port.seconds},
      {"log", port.log},
  };
}

}  // namespace

// Calendar arithmetic of <chrono>: the same on every system, no gmtime_r needed.
std::string utcIso8601(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto second = floor<seconds>(when);
  const auto day = floor<days>(second);
  const year_month_day date(day);
  const hh_mm_ss time(second - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string reportJson(const RunFacts& run) {
  json ports = json::array();
  for (const PortOutcome& port : run.ports) ports.push_back(portJson(port));
  const json document{
      {"tool",
       {{"name", "pyrelle-upload"},
        {"version", versionNumber()}}},
      {"started", utcIso8601(run.started)},
      {"ended", utcIso8601(run.ended)},
      {"exit_status", run.exitStatus},
      {"image",
       {{"path", run.image.path},
        {"sha256", orNull(run.image.sha256)},
        {"target_id", orNull(run.image.targetId)},
        {"subdevice_id", orNull(run.image.subdeviceId)},
        {"records", orNull(run.image.records)},
        {"bytes", orNull(run.image.bytes)}}},
      {"ports", ports},
  };
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pyrelle::cli
