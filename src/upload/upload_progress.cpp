#include "upload/upload_progress.h"

namespace pyrelle {

std::string progressLineText(const UploadProgress& progress) {
  return "\nSending file... record " + std::to_string(progress.record) + "/" +
         std::to_string(progress.records) + "(bytes " + std::to_string(progress.bytes) + "/" +
         std::to_string(progress.totalBytes) + ")\n";
}

}  // namespace pyrelle
