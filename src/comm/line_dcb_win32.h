#pragma once
// The device control block a serial port is set up with. Windows only.

#include <windows.h>

#include <cstdint>
#include <string>

namespace pyrelle {

// Fills `dcb` from the configuration text (BuildCommDCBA, e.g. "baud=9600 parity=N data=8
// stop=1"), then: binary, NUL bytes kept, XON 0x11 and XOFF 0x13, and the handshake of
// `flowControl`: 1 XON/XOFF, 2 hardware (CTS/DSR, DTR and RTS handshaking), anything else none,
// with DTR and RTS simply on. 0 on success, else the system's error for the text.
DWORD buildLineDcb(const std::string& configText, std::int32_t flowControl, DCB& dcb);

}  // namespace pyrelle
