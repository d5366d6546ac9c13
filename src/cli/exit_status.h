#pragma once
// Exit statuses of pyrelle-upload; stable, as scripts and production lines test them.

namespace pyrelle::cli {

inline constexpr int kExitSuccess = 0;      // uploaded, or (scanning only) the image is usable
inline constexpr int kExitDeviceError = 1;  // refused or failed by the device; anything else
inline constexpr int kExitUsage = 2;        // bad usage, an image the scan rejects or the guard refuses
inline constexpr int kExitNoAnswer = 3;     // no reply in time, incomplete reply, line gone
inline constexpr int kExitPortError = 4;    // the port could not be opened
inline constexpr int kExitSomeFailed = 5;   // several ports, not all succeeded
inline constexpr int kExitSignalBase = 128; // + the signal that ended the run (130: Ctrl-C)

}  // namespace pyrelle::cli
