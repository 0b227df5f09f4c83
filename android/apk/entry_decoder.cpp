#include "android/apk/entry_decoder.hpp"

#include <bzlib.h>
#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <climits>

namespace tessavo::android::apk {

namespace {

constexpr std::size_t kScratchSize = 64 * 1024;
// zlib and libbz2 count input in unsigned int; pieces this size can never overflow that.
constexpr std::size_t kMaxPiece = 1 << 20;
// Reserved up front at most; a larger output grows as it comes.
constexpr std::uint64_t kReserveLimit = 16ull << 20;
// A zstd frame written without its size beforehand (a streamed one) asks for the window of its level:
// up to 8 MiB for levels 1 to 19. Any frame may have that much; more only when the output may be as
// large. The decoder accepts no more than 128 MiB by default in any case.
constexpr int kAlwaysAllowedWindowLog = 23;
constexpr int kMaxWindowLog = 27;

// The decoded bytes so far, refusing any that would pass the limit.
class LimitedOutput {
 public:
  LimitedOutput(std::string& bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {}
  Status append(const char* data, std::size_t size) {
    if (size > limit_ - bytes_.size())
      return make_error(fmt::format("the data decompresses to more than {} bytes", limit_));
    bytes_.append(data, size);
    return ok_status();
  }

 private:
  std::string& bytes_;
  std::uint64_t limit_;
};

}  // namespace

class EntryDecoder::Codec {
 public:
  virtual ~Codec() = default;
  virtual Status decode(std::string_view input, LimitedOutput& out) = 0;
  virtual Status finish() = 0;

 protected:
  std::array<char, kScratchSize> scratch_{};
};

namespace {

class StoredCodec final : public EntryDecoder::Codec {
 public:
  Status decode(std::string_view input, LimitedOutput& out) override {
    return out.append(input.data(), input.size());
  }
  Status finish() override { return ok_status(); }
};

class DeflateCodec final : public EntryDecoder::Codec {
 public:
  DeflateCodec() {
    // Zip entries hold raw deflate data: no zlib header, hence the negative window bits.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~DeflateCodec() override { inflateEnd(&stream_); }

  Status decode(std::string_view input, LimitedOutput& out) override {
    if (ended_) return ok_status();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(scratch_.data());
      stream_.avail_out = static_cast<uInt>(scratch_.size());
      int code = inflate(&stream_, Z_NO_FLUSH);
      if (auto appended = out.append(scratch_.data(), scratch_.size() - stream_.avail_out); !appended)
        return appended;
      if (code == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (code == Z_BUF_ERROR) break;  // nothing more to do until more input comes
      if (code != Z_OK)
        return make_error(fmt::format("invalid deflate data ({})", stream_.msg ? stream_.msg : zError(code)));
    } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    return ok_status();
  }
  Status finish() override { return ended_ ? ok_status() : make_error("the deflate data ends early"); }

 private:
  z_stream stream_{};
  bool ended_ = false;
};

class Bzip2Codec final : public EntryDecoder::Codec {
 public:
  Bzip2Codec() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~Bzip2Codec() override { BZ2_bzDecompressEnd(&stream_); }

  Status decode(std::string_view input, LimitedOutput& out) override {
    if (ended_) return ok_status();
    stream_.next_in = const_cast<char*>(input.data());
    stream_.avail_in = static_cast<unsigned>(input.size());
    do {
      const unsigned in_before = stream_.avail_in;
      stream_.next_out = scratch_.data();
      stream_.avail_out = static_cast<unsigned>(scratch_.size());
      int code = BZ2_bzDecompress(&stream_);
      const std::size_t produced = scratch_.size() - stream_.avail_out;
      if (auto appended = out.append(scratch_.data(), produced); !appended) return appended;
      if (code == BZ_STREAM_END) {
        ended_ = true;
        break;
      }
      if (code != BZ_OK) return make_error(fmt::format("invalid bzip2 data (error {})", code));
      if (produced == 0 && stream_.avail_in == in_before) break;
    } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    return ok_status();
  }
  Status finish() override { return ended_ ? ok_status() : make_error("the bzip2 data ends early"); }

 private:
  bz_stream stream_{};
  bool ended_ = false;
};

class ZstdCodec final : public EntryDecoder::Codec {
 public:
  explicit ZstdCodec(std::uint64_t output_limit) : context_(ZSTD_createDCtx()) {
    if (!context_) throw std::bad_alloc();
    // The window is the decoder's largest allocation and its size is the frame's claim.
    int window_log = kAlwaysAllowedWindowLog;
    while (window_log < kMaxWindowLog && (std::uint64_t{1} << window_log) < output_limit) ++window_log;
    ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, window_log);
  }
  ~ZstdCodec() override { ZSTD_freeDCtx(context_); }

  Status decode(std::string_view input, LimitedOutput& out) override {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    bool full = false;
    while (in.pos < in.size || full) {
      ZSTD_outBuffer piece{scratch_.data(), scratch_.size(), 0};
      std::size_t code = ZSTD_decompressStream(context_, &piece, &in);
      if (ZSTD_isError(code))
        return make_error(fmt::format("invalid zstd data ({})", ZSTD_getErrorName(code)));
      if (auto appended = out.append(scratch_.data(), piece.pos); !appended) return appended;
      frame_complete_ = code == 0;
      full = piece.pos == piece.size;
    }
    return ok_status();
  }
  Status finish() override { return frame_complete_ ? ok_status() : make_error("the zstd data ends early"); }

 private:
  ZSTD_DCtx* context_;
  bool frame_complete_ = false;
};

}  // namespace

bool is_supported_method(std::uint16_t method) {
  return method == kMethodStored || method == kMethodDeflate || method == kMethodBzip2 ||
         method == kMethodZstd;
}

Result<EntryDecoder> EntryDecoder::create(std::uint16_t method, std::uint64_t output_limit) {
  std::unique_ptr<Codec> codec;
  switch (method) {
    case kMethodStored:
      codec = std::make_unique<StoredCodec>();
      break;
    case kMethodDeflate:
      codec = std::make_unique<DeflateCodec>();
      break;
    case kMethodBzip2:
      codec = std::make_unique<Bzip2Codec>();
      break;
    case kMethodZstd:
      codec = std::make_unique<ZstdCodec>(output_limit);
      break;
    default:
      return make_error(fmt::format("unsupported compression method {}", method));
  }
  return EntryDecoder(std::move(codec), output_limit);
}

EntryDecoder::EntryDecoder(std::unique_ptr<Codec> codec, std::uint64_t output_limit)
    : codec_(std::move(codec)), limit_(output_limit) {
  output_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(output_limit, kReserveLimit)));
}

EntryDecoder::EntryDecoder(EntryDecoder&&) noexcept = default;
EntryDecoder& EntryDecoder::operator=(EntryDecoder&&) noexcept = default;
EntryDecoder::~EntryDecoder() = default;

Status EntryDecoder::feed(std::string_view input) {
  LimitedOutput out(output_, limit_);
  while (!input.empty()) {
    std::string_view piece = input.substr(0, kMaxPiece);
    if (auto decoded = codec_->decode(piece, out); !decoded) return decoded;
    input.remove_prefix(piece.size());
  }
  return ok_status();
}

Status EntryDecoder::finish() {
  return codec_->finish();
}

}  // namespace tessavo::android::apk
