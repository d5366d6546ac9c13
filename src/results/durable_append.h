#pragma once
// Appending to a file so that the text is on the disk when the call returns.

#include <string>
#include <string_view>

namespace pyrelle::results {

// Appends `text` in one write, creating the file when missing, then syncs it; false with
// `error` set (the system's words) when that fails. Several processes may append to one file:
// each text stays whole.
bool appendDurably(const std::string& path, std::string_view text, std::string& error);

}  // namespace pyrelle::results
