#include "cli/adapter_text.h"

namespace pyrelle::cli {

std::string adapterText(const UsbAdapter& adapter) {
  std::string text;
  for (const std::string* part : {&adapter.maker, &adapter.product}) {
    if (part->empty()) continue;
    if (!text.empty()) text += " ";
    text += *part;
  }
  if (!adapter.serial.empty()) text += (text.empty() ? "serial " : ", serial ") + adapter.serial;
  return text;
}

}  // namespace pyrelle::cli
