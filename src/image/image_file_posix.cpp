#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/image_file.h"

namespace pyrelle {

ImageFile::ImageFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    openError_ = EINVAL;
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    openError_ = errno;
    return;
  }
  handle_ = fd;
  open_ = true;
  const int flags = ::fcntl(fd, F_GETFL);
  struct stat info {};
  // A directory opens but has no lines to read.
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || ::fstat(fd, &info) != 0 ||
      S_ISDIR(info.st_mode)) {
    close();
    return;
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    regularSize_ = static_cast<std::uint64_t>(info.st_size);
  }
}

ImageFile::~ImageFile() { close(); }

void ImageFile::close() noexcept {
  if (open_) ::close(static_cast<int>(handle_));
  open_ = false;
  handle_ = -1;
}

void ImageFile::adviseSequential() {
  (void)::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::ptrdiff_t ImageFile::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, capacity);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace pyrelle
