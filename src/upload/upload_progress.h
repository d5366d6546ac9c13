#pragma once
// Where an upload stands, as values, and the line the log shows for it.

#include <cstdint>
#include <string>

namespace pyrelle {

struct UploadProgress {
  std::int64_t record = 0;      // 1-based number of the record going out (the header is 1)
  std::int64_t records = 0;     // records in the image
  std::int64_t bytes = 0;       // count fields sent so far, this record's included
  std::int64_t totalBytes = 0;  // count fields of the whole image
};

// The line below the log while records go out: "\nSending file... record 3/300(bytes 60/5680)\n".
std::string progressLineText(const UploadProgress& progress);

}  // namespace pyrelle
