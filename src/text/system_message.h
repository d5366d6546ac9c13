#pragma once
// The system's own words for a Win32 error code, as UTF-8: the user's language, whatever the
// ANSI code page. Windows only (system_message_win32.cpp).

#include <cstdint>
#include <string>

namespace pyrelle {

// Without the closing full stop and line end ("Access denied"); "system error <n>" when the
// system has no text for it.
std::string systemMessage(std::uint32_t error);

}  // namespace pyrelle
