#pragma once
// What the scanner writes, to whoever shows it: the window or the headless uploader.
// All texts are UTF-8 and plain text (never markup).

#include <string>

namespace pyrelle {

enum class InfoField { TargetHwId, SubDeviceId, RecordCount, TotalBytes };

class IScanOutput {
 public:
  virtual ~IScanOutput() = default;
  // Replaces the whole log; the text should be visible at once (the scan may take a while).
  virtual void replaceLog(const std::string& text) = 0;
  virtual void appendLog(const std::string& text) = 0;
  virtual void setField(InfoField field, const std::string& text) = 0;
};

}  // namespace pyrelle
