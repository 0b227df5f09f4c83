#include "src/shell/assets/content_type.hpp"

#include <array>
#include <cctype>

namespace tessavo::shell {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Ordered: the first match wins. Binary formats first, text formats last.
constexpr std::array kSignatures = {
    Signature{0,
              "\x7f"
              "ELF"sv,
              "application/x-executable"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "\xca\xfe\xba\xbe"sv, "application/java"},
    Signature{0, "-----BEGIN CERTIFICATE-----"sv, "application/x-x509-ca-cert"},
    Signature{60, "BOOKMOBI"sv, "application/x-mobipocket-ebook"},
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{4, "ftypavif"sv, "image/avif"},
    Signature{4, "ftypheic"sv, "image/heif"},
    Signature{4, "ftypisom"sv, "video/mp4"},
    Signature{4, "ftypmp42"sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{8, "WAVE"sv, "audio/x-wav"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\0\1\0\0\0"sv, "application/font-sfnt"},
    Signature{0, "OTTO"sv, "application/font-sfnt"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "PK\3\4"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0, "\x28\xb5\x2f\xfd"sv, "application/zstd"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{0,
              "\xfd"
              "7zXZ\0"sv,
              "application/x-xz"},
    Signature{257, "ustar"sv, "application/x-tar"},
};

bool starts_with_at(std::string_view body, std::size_t offset, std::string_view bytes) {
  return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view sniff_text(std::string_view body) {
  std::size_t start = 0;
  if (starts_with_at(body, 0, "\xef\xbb\xbf")) start = 3;
  while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start]))) ++start;
  std::string_view text = body.substr(start);
  if (starts_with_nocase(text, "<?xml")) return "text/xml";
  static constexpr std::array kHtmlOpenings = {"<!doctype html"sv, "<html"sv, "<head"sv, "<body"sv};
  for (std::string_view opening : kHtmlOpenings) {
    if (starts_with_nocase(text, opening)) {
      if (text.size() == opening.size()) return "text/html";
      char next = text[opening.size()];
      if (next == '>' || std::isspace(static_cast<unsigned char>(next))) return "text/html";
    }
  }
  if (starts_with_at(body, 0, "#!/")) return "text/x-shellscript";
  return {};
}

}  // namespace

std::string content_type_by_extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  std::string_view ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array kTable = {
      Row{"bin", "application/octet-stream"},
      Row{"css", "text/css"},
      Row{"less", "text/css"},
      Row{"sass", "text/css"},
      Row{"styl", "text/css"},
      Row{"csv", "text/csv"},
      Row{"html", "text/html"},
      Row{"ico", "image/vnd.microsoft.icon"},
      Row{"js", "text/javascript"},
      Row{"mjs", "text/javascript"},
      Row{"json", "application/json"},
      Row{"jsonld", "application/ld+json"},
      Row{"mp4", "video/mp4"},
      Row{"rtf", "application/rtf"},
      Row{"svg", "image/svg+xml"},
      Row{"txt", "text/plain"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return std::string(row.type);
  }
  return "text/html";
}

std::string content_type_for(std::string_view body, std::string_view path) {
  if (!path.ends_with(".svg")) {
    for (const Signature& signature : kSignatures) {
      if (starts_with_at(body, signature.offset, signature.bytes)) return std::string(signature.type);
    }
    std::string_view text = sniff_text(body);
    if (!text.empty()) return std::string(text);
  }
  return content_type_by_extension(path);
}

}  // namespace tessavo::shell
