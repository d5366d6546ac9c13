#include "cli/result_row.h"

namespace pyrelle::cli {

results::AttemptRow attemptRow(const RowContext& context, const PortOutcome& attempt, int number,
                               std::chrono::system_clock::time_point started,
                               std::chrono::system_clock::time_point ended,
                               const std::string& adapterSerial) {
  const ImageFacts& image = context.image;
  results::AttemptRow row;
  row.station = context.station;
  row.port = attempt.port;
  row.device = attempt.device;
  row.adapterSerial = adapterSerial;
  row.imagePath = image.path;
  row.sha256 = image.sha256.value_or("");
  row.targetId = image.targetId.value_or("");
  row.subdeviceId = image.subdeviceId.value_or("");
  row.records = image.records.value_or(0);
  row.bytes = image.bytes.value_or(0);
  row.result = resultWord(attempt.result);
  row.exitStatus = attempt.exitStatus;
  row.deviceCode = attempt.deviceCode;
  row.message = attempt.message;
  row.recordsSent = static_cast<std::int64_t>(attempt.recordsSent);
  row.attempt = number;
  row.started = utcIso8601(started);
  row.ended = utcIso8601(ended);
  row.seconds = std::chrono::duration<double>(ended - started).count();
  row.log = attempt.log;
  return row;
}

}  // namespace pyrelle::cli
