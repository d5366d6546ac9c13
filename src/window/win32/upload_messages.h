#pragma once
// The four reports an upload posts to the main window, by number. The two log messages carry
// their text in lParam as a BSTR that the sender allocates and the window frees when it has
// used it; a null BSTR is empty text. wParam is 0 and the result 0.

#include <windows.h>

#include <string>

namespace pyrelle {

inline constexpr UINT WM_UPLOAD_PROGRESS_STEP = WM_APP + 0x67;
inline constexpr UINT WM_UPLOAD_PROGRESS_RESET = WM_APP + 0x68;
inline constexpr UINT WM_UPLOAD_LOG_SET = WM_APP + 0x69;
inline constexpr UINT WM_UPLOAD_LOG_APPEND = WM_APP + 0x6A;

// Posts a log message with `text` as its BSTR; the window owns it from then on. When the post
// fails (the window is gone) the text is freed here. True when posted.
bool postUploadLogText(HWND window, UINT message, const std::string& text);

// Window thread: the text of a log message, freed.
std::string takeUploadLogText(LPARAM lParam);

}  // namespace pyrelle
