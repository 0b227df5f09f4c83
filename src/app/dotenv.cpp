#include "src/app/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/utf8.hpp"

namespace tessavo::app {
namespace fs = std::filesystem;

std::optional<fs::path> find_dotenv(const fs::path& start) {
  fs::path folder = start;
  while (true) {
    std::error_code ec;
    fs::path candidate = folder / ".env";
    fs::file_status status = fs::status(candidate, ec);
    if (!ec && fs::is_regular_file(status)) return candidate;
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return std::nullopt;
    if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
    folder = folder.parent_path();
  }
}

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Reads one statement at a time from the file text.
class Parser {
 public:
  Parser(std::string_view text, const DotenvTarget& target) : text_(text), target_(target) {}

  // Parses the next variable. Answers false at the end of the text or at an unreadable line
  // (then `failed_` is set).
  bool next(std::string& name, std::string& value) {
    while (pos_ < text_.size()) {
      skip_blanks();
      if (at_end_of_line()) {
        skip_line();
        continue;
      }
      if (peek() == '#') {
        skip_line();
        continue;
      }
      return statement(name, value);
    }
    return false;
  }

  bool failed() const { return failed_; }
  void remember(const std::string& name, const std::string& value) { parsed_.emplace_back(name, value); }

 private:
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end_of_line() const { return pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r'; }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }
  void skip_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) ++pos_;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  bool statement(std::string& name, std::string& value) {
    if (text_.compare(pos_, 7, "export ") == 0 || text_.compare(pos_, 7, "export\t") == 0) {
      pos_ += 7;
      skip_blanks();
    }
    std::size_t start = pos_;
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    if (pos_ == start) return fail();
    name = std::string(text_.substr(start, pos_ - start));
    skip_blanks();
    if (peek() != '=') return fail();
    ++pos_;
    skip_blanks();
    value.clear();
    bool ok = false;
    if (peek() == '\'') {
      ok = single_quoted(value);
    } else if (peek() == '"') {
      ok = double_quoted(value);
    } else {
      ok = unquoted(value);
    }
    if (!ok) return fail();
    // Only blanks or a comment may follow a quoted value on its last line.
    skip_blanks();
    if (peek() == '#') {
      skip_line();
    } else if (!at_end_of_line()) {
      return fail();
    } else {
      skip_line();
    }
    return true;
  }

  bool single_quoted(std::string& value) {
    ++pos_;
    std::size_t end = text_.find('\'', pos_);
    if (end == std::string_view::npos) return false;
    value = std::string(text_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return true;
  }

  bool double_quoted(std::string& value) {
    ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) return false;
        char e = text_[pos_ + 1];
        switch (e) {
          case 'n':
            value += '\n';
            break;
          case 'r':
            value += '\r';
            break;
          case 't':
            value += '\t';
            break;
          case '\\':
          case '"':
          case '\'':
          case '$':
            value += e;
            break;
          default:
            return false;
        }
        pos_ += 2;
        continue;
      }
      if (c == '$') {
        substitute(value);
        continue;
      }
      value += c;
      ++pos_;
    }
    return false;  // the closing quote never came
  }

  bool unquoted(std::string& value) {
    std::size_t trailing_blanks = 0;
    while (!at_end_of_line()) {
      char c = text_[pos_];
      if (c == '#' && (value.empty() || trailing_blanks > 0)) break;  // a comment starts
      if (c == '\'' || c == '"') return false;
      if (c == '\\') {
        if (pos_ + 1 >= text_.size() || text_[pos_ + 1] == '\n') return false;
        value += text_[pos_ + 1];
        pos_ += 2;
        trailing_blanks = 0;
        continue;
      }
      if (c == '$') {
        substitute(value);
        trailing_blanks = 0;
        continue;
      }
      trailing_blanks = is_blank(c) ? trailing_blanks + 1 : 0;
      value += c;
      ++pos_;
    }
    value.resize(value.size() - std::min(trailing_blanks, value.size()));
    return true;
  }

  // At a dollar sign: $NAME or ${NAME} takes that variable's value; anything else is a plain "$".
  void substitute(std::string& value) {
    ++pos_;
    std::string name;
    if (peek() == '{') {
      std::size_t close = text_.find('}', pos_);
      if (close == std::string_view::npos) {
        value += '$';
        return;
      }
      name = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else {
      std::size_t start = pos_;
      while (pos_ < text_.size() && is_name_char(text_[pos_]) && text_[pos_] != '.') ++pos_;
      name = std::string(text_.substr(start, pos_ - start));
      if (name.empty()) {
        value += '$';
        return;
      }
    }
    value += lookup(name);
  }

  // The environment first, then what this file set earlier.
  std::string lookup(const std::string& name) const {
    if (auto v = target_.get(name)) return *v;
    for (auto it = parsed_.rbegin(); it != parsed_.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    return {};
  }

  std::string_view text_;
  const DotenvTarget& target_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  std::vector<std::pair<std::string, std::string>> parsed_;
};

}  // namespace

std::size_t load_dotenv_text(std::string_view content, const DotenvTarget& target) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  Parser parser(content, target);
  std::size_t count = 0;
  std::string name, value;
  while (parser.next(name, value)) {
    parser.remember(name, value);
    ++count;
    auto current = target.get(name);
    if (current && is_valid_utf8(*current)) continue;
    if (!target.set(name, value)) break;
  }
  return count;
}

void load_dotenv_from_working_folder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return;
  auto file = find_dotenv(cwd);
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return;
  std::ostringstream content;
  content << in.rdbuf();
  DotenvTarget process_env{[](const std::string& name) -> std::optional<std::string> {
                             const char* v = std::getenv(name.c_str());
                             return v ? std::optional<std::string>(v) : std::nullopt;
                           },
                           [](const std::string& name, const std::string& value) {
                             if (value.find('\0') != std::string::npos) return false;
                             return ::setenv(name.c_str(), value.c_str(), 1) == 0;
                           }};
  load_dotenv_text(content.str(), process_env);
}

}  // namespace tessavo::app
