#include "android/apk/byte_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "android/apk/little_endian.hpp"
#include "common/os_error.hpp"

namespace tessavo::android::apk {

namespace {
constexpr const char* kPastTheEnd = "unexpected end of file";
}

Status MemorySource::read_at(std::uint64_t offset, char* out, std::size_t length) const {
  if (!fits(bytes_.size(), offset, length)) return make_error(kPastTheEnd);
  if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
  return ok_status();
}

Result<FileSource> FileSource::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  struct stat info {};
  int code = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  if (code != 0) {
    ::close(fd);
    return make_error(os_error_text(code));
  }
  return FileSource(fd, static_cast<std::uint64_t>(info.st_size));
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileSource::read_at(std::uint64_t offset, char* out, std::size_t length) const {
  while (length > 0) {
    ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(last_os_error_text());
    }
    if (got == 0) return make_error(kPastTheEnd);
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return ok_status();
}

}  // namespace tessavo::android::apk
