#pragma once
#include <string>
#include <vector>

#include "cli/port_upload.h"

namespace pyrelle::cli {

// The table that ends a run on several ports: a heading, then one line per port with its
// result, records sent out of the total, the device's last status report ("-" if none) and
// seconds.
std::string summaryTable(const std::vector<PortOutcome>& ports, std::int32_t recordCount);

}  // namespace pyrelle::cli
