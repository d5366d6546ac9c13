#include "cli/progress_meter.h"

#include <algorithm>

namespace pyrelle::cli {
namespace {

std::string minutesAndSeconds(std::int64_t seconds) {
  std::string text = std::to_string(seconds / 60) + ":";
  const std::int64_t rest = seconds % 60;
  if (rest < 10) text += '0';
  return text + std::to_string(rest);
}

}  // namespace

ProgressMeter::ProgressMeter(std::int64_t records, std::int64_t totalBytes)
    : records_(records), totalBytes_(totalBytes) {}

void ProgressMeter::step(const UploadProgress& progress, Clock::time_point now) {
  sent_ = progress.record;
  bytes_ = progress.bytes;
  records_ = progress.records;
  totalBytes_ = progress.totalBytes;
  if (!firstStep_) {
    firstStep_ = now;
    bytesAtFirstStep_ = bytes_;
  }
}

void ProgressMeter::reset() {
  sent_ = 0;
  bytes_ = 0;
  firstStep_.reset();
  bytesAtFirstStep_ = 0;
}

std::string ProgressMeter::render(Clock::time_point now, std::size_t width) const {
  const std::int64_t records = records_;
  const std::size_t percent = records <= 0 ? 100
                              : static_cast<std::size_t>(std::clamp<std::int64_t>(
                                    sent_ * 100 / records, 0, 100));

  std::string rate = "-- B/s";
  std::string left = "--:-- left";
  if (firstStep_) {
    const double seconds = std::chrono::duration<double>(now - *firstStep_).count();
    const std::int64_t measured = bytes_ - bytesAtFirstStep_;
    if (seconds > 0.5 && measured > 0) {
      const double bytesPerSecond = static_cast<double>(measured) / seconds;
      rate = std::to_string(static_cast<std::int64_t>(bytesPerSecond + 0.5)) + " B/s";
      const std::int64_t remaining = std::max<std::int64_t>(0, totalBytes_ - bytes_);
      left =
          minutesAndSeconds(static_cast<std::int64_t>(remaining / bytesPerSecond + 0.5)) + " left";
    }
  }

  std::string percentText = std::to_string(percent) + "%";
  percentText.insert(0, 4 - percentText.size(), ' ');
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
  std::string counts = " ";
  counts += std::to_string(sent_) + "/" + std::to_string(records) + " records  " +
            std::to_string(bytes_) + "/" + std::to_string(totalBytes_) + " bytes  " + rate +
            "  " + left;

  // The bar takes what the texts leave, between 10 and 30 columns; without room it goes.
  const std::size_t fixed = percentText.size() + counts.size();
  std::string line = percentText;
  if (width >= fixed + 3 + 10) {
    const std::size_t barWidth = std::min<std::size_t>(30, width - fixed - 3);
    const std::size_t filled = barWidth * percent / 100;
    line += " [";
    line.append(filled, '#');
    line.append(barWidth - filled, ' ');
    line += "]";
  }
  line += counts;
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace pyrelle::cli
