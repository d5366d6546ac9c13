#pragma once
// An image file read once from start to end, in large chunks. The platform part is in
// image_file_<os>.cpp.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pyrelle {

class ImageFile {
 public:
  // Opens `path` (UTF-8) for reading. Opening never waits, so that a FIFO nobody writes to
  // cannot hold the scan forever; reads then block as usual (such a FIFO reads as empty). A
  // path holding a NUL, a file that cannot be opened and a directory leave it closed.
  explicit ImageFile(const std::string& path);
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool isOpen() const { return open_; }
  // Why it did not open, as an errno value (ENOENT, EACCES, ...); 0 when it opened, and for a
  // directory, which opens but has nothing to read.
  int openError() const { return openError_; }
  // Size of a regular file in bytes; 0 for an empty one and for anything else (FIFO, device).
  std::uint64_t regularSize() const { return regularSize_; }
  // Tells the system the file is read once from start to end. Advice only.
  void adviseSequential();
  // Reads up to `capacity` bytes into `buffer`: the count, 0 at the end of the file, -1 when
  // reading fails (an interrupted read is retried).
  std::ptrdiff_t read(char* buffer, std::size_t capacity);

 private:
  void close() noexcept;

  std::intptr_t handle_ = -1;  // the system's descriptor or handle
  bool open_ = false;
  int openError_ = 0;
  std::uint64_t regularSize_ = 0;
};

}  // namespace pyrelle
