#pragma once
// Everything one upload needs, handed from the starter to the worker thread.

#include <cstdint>
#include <memory>
#include <string>

#include "comm/comm_settings.h"
#include "image/record_list.h"
#include "upload/upload_abort.h"
#include "upload/upload_sink.h"

namespace pyrelle {

struct UploadJob {
  std::string imagePath;          // shown in the first log line
  std::string portName;           // e.g. "COM3"; shown in the log and the port failure line
  const CommSettings& settings;   // not owned; unchanged while the upload runs
  const RecordList& records;      // not owned; element 0 is the header record
  bool rebootWhenDone = false;
  bool verboseLog = false;
  std::int32_t recordCount = 0;
  std::int32_t totalBytes = 0;
  IUploadSink& listener;          // not owned; receives every report and the completion
  std::shared_ptr<UploadAbort> abort;  // optional: lets the owner end the run early
};

}  // namespace pyrelle
