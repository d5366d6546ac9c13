/*
 * Turns time points and fixed-form UTC texts into local time through one formatter, which returns
 * an empty string when the system cannot convert the time.
 */
#include "station_window/local_time.h"

#include <cstdio>
#include <ctime>

namespace pyrelle::station_window {
namespace {

std::string formatted(std::time_t seconds, const char* format) {
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

std::string localClockText(std::chrono::system_clock::time_point when) {
  return formatted(std::chrono::system_clock::to_time_t(when), "%H:%M:%S");
}

std::string localDateTimeText(const std::string& utcIso8601) {
  std::tm utc{};
  char zone = 0;
  int consumed = 0;
  // The %n is not counted among the 7 conversions; its 20 shows that the whole text was read.
  if (utcIso8601.size() != 20 ||
      std::sscanf(utcIso8601.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &utc.tm_year, &utc.tm_mon,
                  &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &zone, &consumed) != 7 ||
      zone != 'Z' || consumed != 20) {
    return utcIso8601;
  }
  // A tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return formatted(::timegm(&utc), "%Y-%m-%d %H:%M:%S");
}

}  // namespace pyrelle::station_window
