#pragma once
// How the main window splits the chosen image's path.

#include <string>

namespace pyrelle {

// The directory of `path`: everything before its last "/"; "/" for a file in the root
// directory (the root has no name without its separator); empty when there is no "/".
std::string imageDirectory(const std::string& path);

// The file name of `path`, with its extension: everything after its last "/".
std::string imageFileNameOf(const std::string& path);

}  // namespace pyrelle
