#pragma once
// Random access to an archive's bytes: a file on the host, or bytes in memory (tests, fuzzing). The
// zip reader works on this, so its decisions are tested without files.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::android::apk {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `length` bytes from `offset`, or an error with the cause.
  virtual Status read_at(std::uint64_t offset, char* out, std::size_t length) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status read_at(std::uint64_t offset, char* out, std::size_t length) const override;

 private:
  std::string_view bytes_;
};

// A file opened for reading; closed when the source goes.
class FileSource final : public ByteSource {
 public:
  // The error is the system's text; a folder fails here as EISDIR, not at the first read.
  static Result<FileSource> open(const std::string& path);

  FileSource(FileSource&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  FileSource& operator=(FileSource&&) = delete;
  FileSource(const FileSource&) = delete;
  ~FileSource() override;

  std::uint64_t size() const override { return size_; }
  Status read_at(std::uint64_t offset, char* out, std::size_t length) const override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

}  // namespace tessavo::android::apk
