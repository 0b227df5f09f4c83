#include "tools/asset_embedder/html_rewrite.hpp"

#include <cctype>

#include "src/shell/assets/script_hash.hpp"

namespace tessavo::tools {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

struct StartTag {
  std::string name;
  std::vector<std::string> attributes;  // lower-case names
  std::size_t close = 0;                // index of the closing '>'
  bool self_closing = false;
};

// Parses the start tag that begins at `at` ('<'); false when it is not a complete start tag.
bool parse_start_tag(std::string_view html, std::size_t at, StartTag& tag) {
  std::size_t i = at + 1;
  std::size_t name_start = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) ++i;
  if (i == name_start) return false;
  tag.name = lower(html.substr(name_start, i - name_start));
  while (i < html.size()) {
    while (i < html.size() && is_space(html[i])) ++i;
    if (i >= html.size()) return false;
    if (html[i] == '>') {
      tag.close = i;
      return true;
    }
    if (html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>') {
      tag.close = i + 1;
      tag.self_closing = true;
      return true;
    }
    std::size_t attr_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           !(html[i] == '/' && i + 1 < html.size() && html[i + 1] == '>')) {
      ++i;
    }
    if (i == attr_start) {
      ++i;  // a stray character such as a lone '/'
      continue;
    }
    tag.attributes.push_back(lower(html.substr(attr_start, i - attr_start)));
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i];
        std::size_t end = html.find(quote, i + 1);
        if (end == std::string_view::npos) return false;
        i = end + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return false;
}

bool has(const StartTag& tag, std::string_view attribute) {
  for (const std::string& name : tag.attributes) {
    if (name == attribute) return true;
  }
  return false;
}

// Index of the "</name" that ends a raw-text element, searching from `from`; npos when none.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  std::string lowered = lower(html);
  std::string needle = "</" + std::string(name);
  return lowered.find(needle, from);
}

}  // namespace

RewrittenDocument rewrite_document(std::string_view html, std::string_view style_placeholder) {
  RewrittenDocument out;
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.text.append(html.substr(i));
      break;
    }
    out.text.append(html.substr(i, lt - i));
    if (html.substr(lt, 4) == "<!--") {
      std::size_t end = html.find("-->", lt + 4);
      std::size_t stop = end == std::string_view::npos ? html.size() : end + 3;
      out.text.append(html.substr(lt, stop - lt));
      i = stop;
      continue;
    }
    StartTag tag;
    if (!parse_start_tag(html, lt, tag) || (tag.name != "style" && tag.name != "script")) {
      out.text += '<';
      i = lt + 1;
      continue;
    }
    std::size_t content_start = tag.close + 1;
    if (tag.name == "style" && !has(tag, "nonce")) {
      std::size_t insert_at = tag.self_closing ? tag.close - 1 : tag.close;
      out.text.append(html.substr(lt, insert_at - lt));
      out.text += " nonce=\"" + std::string(style_placeholder) + "\"";
      out.text.append(html.substr(insert_at, content_start - insert_at));
    } else {
      out.text.append(html.substr(lt, content_start - lt));
    }
    if (tag.self_closing) {
      i = content_start;
      continue;
    }
    std::size_t end = find_end_tag(html, content_start, tag.name);
    if (end == std::string_view::npos) end = html.size();
    std::string_view content = html.substr(content_start, end - content_start);
    if (tag.name == "script" && !has(tag, "src"))
      out.inline_script_hashes.push_back(shell::sha256_source(content));
    out.text.append(content);
    i = end;
    if (end < html.size()) {
      // Copy the end tag itself so that it is not read as a new element.
      std::size_t close = html.find('>', end);
      std::size_t stop = close == std::string_view::npos ? html.size() : close + 1;
      out.text.append(html.substr(end, stop - end));
      i = stop;
    }
  }
  return out;
}

}  // namespace tessavo::tools
