/*
 * Reads test data and breaks it into usable pieces: lines, numbered spec examples and JSON values.
 * The spec reader walks the text once as a small state machine. The JSON helpers find a member by
 * plain text search within one line, so they depend on compact output with no space around the
 * colon, and string values are then unescaped by a shared decoder.
 */
#include "support/test_data.hpp"

#include <fstream>
#include <sstream>

#include "util/utf8.hpp"

namespace tarnwick::testing {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives the same result as an empty one.
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Empty lines are dropped: "a\n\nb\n" gives "a" and "b".
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Keeps empty lines, including the one after a final newline: "a\n" gives "a" and "", and empty
// text gives one empty view. The views point into text, which must outlive them.
std::vector<std::string_view> line_views(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

namespace {

constexpr std::string_view FENCE = "````````````````````````````````";

std::string with_tabs(std::string_view s) {
  std::string out;
  const std::string_view arrow = "\xE2\x86\x92";  // U+2192 stands for a tab
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, arrow.size()) == arrow) {
      out.push_back('\t');
      i += arrow.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

}  // namespace

// An example runs from an opening fence through its Markdown, a line holding only ".", its HTML
// and a closing fence. It is stored only at the closing fence, so an unfinished one is not
// returned.
std::vector<SpecExample> parse_spec_examples(std::string_view text) {
  std::vector<SpecExample> examples;
  std::size_t pos = 0;
  std::string section;
  int state = 0;  // 0 prose, 1 markdown, 2 html
  SpecExample current;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (state == 0) {
      if (line.substr(0, FENCE.size()) == FENCE && line.find("example") != std::string_view::npos) {
        state = 1;
        current = SpecExample{};
        current.section = section;
      } else if (line.substr(0, 1) == "#") {
        // "## Tabs" gives k = 2 and the section "Tabs". Headings are looked for only in prose, so
        // a "#" line inside an example remains content.
        std::size_t k = 0;
        while (k < line.size() && line[k] == '#') ++k;
        section = std::string(line.substr(k < line.size() ? k + 1 : k));
      }
    } else if (state == 1) {
      if (line == ".") {
        state = 2;
      } else {
        current.markdown += with_tabs(line);
        current.markdown += '\n';
      }
    } else {
      if (line == FENCE) {
        state = 0;
        // Numbers count from 1 in file order.
        current.number = static_cast<int>(examples.size()) + 1;
        examples.push_back(current);
      } else {
        current.html += with_tabs(line);
        current.html += '\n';
      }
    }
  }
  return examples;
}

// pos must be at the opening quote and ends just past the closing one on success. On failure, out
// may hold the part decoded so far.
bool decode_json_string(std::string_view text, std::size_t& pos, std::string& out) {
  out.clear();
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  // Reads four hex digits without moving pos, so the caller can look ahead at a second escape
  // before consuming it.
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = text[k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  };
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (pos + 1 >= text.size()) return false;
    const char e = text[pos + 1];
    pos += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        unsigned cp = 0;
        if (!hex4(pos, cp)) return false;
        pos += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && pos + 6 <= text.size() && text[pos] == '\\' &&
            text[pos + 1] == 'u') {
          unsigned low = 0;
          if (hex4(pos + 2, low) && low >= 0xDC00 && low < 0xE000) {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. When
            // the second escape is not a low surrogate, pos stays before it and the loop decodes
            // it separately.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos += 6;
          }
        }
        utf8::append(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

bool json_string_member(std::string_view line, std::string_view key, std::string& out) {
  const std::string needle = "\"" + std::string(key) + "\":\"";
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return false;
  // The needle ends with the value's opening quote, so stepping back one puts pos where the
  // decoder expects it.
  std::size_t pos = at + needle.size() - 1;
  return decode_json_string(line, pos, out);
}

// Returns the array's raw text, brackets included, taking everything up to the line's final brace:
// {"a":1,"b":[2,3]} with key b gives [2,3].
bool json_last_array_member(std::string_view line, std::string_view key, std::string& out) {
  const std::string needle = "\"" + std::string(key) + "\":[";
  const std::size_t at = line.rfind(needle);
  if (at == std::string_view::npos || line.size() < 2 || line.back() != '}') return false;
  const std::size_t start = at + needle.size() - 1;
  out = std::string(line.substr(start, line.size() - 1 - start));
  // Rejects a key followed by a non-array member: {"b":[2],"c":3} leaves text ending in 3.
  return !out.empty() && out.back() == ']';
}

}  // namespace tarnwick::testing
