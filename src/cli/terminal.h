#pragma once
// The few things the uploader asks of the system's terminals and standard streams.
// POSIX in terminal_posix.cpp, Windows in terminal_win32.cpp.

#include <cstddef>
#include <string>
#include <string_view>

namespace pyrelle::cli {

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Writes all of `bytes` to the stream; returns 0, or the system's error number once a write
// fails (the rest is then dropped).
int writeAll(int stream, std::string_view bytes);
bool isTerminal(int stream);
// Columns the progress bar may use on the terminal behind `stream` (79 when unknown).
std::size_t terminalColumns(int stream);
// A reader that goes away must not end the upload half-way: writes then just fail.
void ignoreBrokenPipe();
// The system's text for an error number, e.g. "No space left on device".
std::string systemErrorText(int error);

}  // namespace pyrelle::cli
