#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>

#include "image/image_file.h"

namespace pyrelle {

namespace {

// UTF-8 to UTF-16 for the wide file functions; empty when the text is not valid UTF-8.
std::wstring widen(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                                         nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The system's reason as the errno value the C library would give, so the texts are the same
// on both systems; a directory opens there, so it is no error here either.
int errnoOf(DWORD error, const std::wstring& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME: case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED: {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return 0;
      }
      return EACCES;
    }
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

}  // namespace

ImageFile::ImageFile(const std::string& path) {
  const std::wstring wide = path.find('\0') == std::string::npos ? widen(path) : std::wstring();
  if (wide.empty()) {
    openError_ = path.empty() ? ENOENT : EINVAL;
    return;
  }
  // Others may go on reading and writing it (an editor holding it open). A directory does not
  // open without FILE_FLAG_BACKUP_SEMANTICS, which is what is wanted.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    openError_ = errnoOf(GetLastError(), wide);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  open_ = true;
  LARGE_INTEGER size{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    regularSize_ = static_cast<std::uint64_t>(size.QuadPart);
  }
}

ImageFile::~ImageFile() { close(); }

void ImageFile::close() noexcept {
  if (open_) CloseHandle(handleOf(handle_));
  open_ = false;
  handle_ = -1;
}

// Given at opening already (FILE_FLAG_SEQUENTIAL_SCAN).
void ImageFile::adviseSequential() {}

std::ptrdiff_t ImageFile::read(char* buffer, std::size_t capacity) {
  const DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (ReadFile(handleOf(handle_), buffer, wanted, &got, nullptr)) return got;
  // The writer of a pipe has closed it: that is its end.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

}  // namespace pyrelle
