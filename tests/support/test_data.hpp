// Readers for the parser's conformance data: the CommonMark suite file (its
// examples, with "→" standing for a tab) and the JSON-lines files of expected
// event streams. Test-only; a malformed data file fails the reading test
// rather than crashing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

// The whole file at `path`, or an empty string when it cannot be read.
std::string read_file(const std::string& path);

// One example of the CommonMark suite file: its number (from 1, in file
// order), its Markdown and its expected HTML.
struct SpecExample {
  int number = 0;
  std::string markdown;
  std::string html;
  std::string section;
};

// The examples of a suite file's text, in order.
std::vector<SpecExample> parse_spec_examples(std::string_view text);

// The lines of a file, without their line feeds; empty lines skipped.
std::vector<std::string> split_lines(std::string_view text);

// The lines of `text` split at "\n", empty ones kept, as views into it (a
// text ending in "\n" ends with an empty line).
std::vector<std::string_view> line_views(std::string_view text);

// Decodes the JSON string literal starting at `text[pos]` (which must be a
// quote); sets `pos` after it. Returns false on a malformed literal.
bool decode_json_string(std::string_view text, std::size_t& pos, std::string& out);

// The value of the string member `key` of a compact JSON object line, or
// false when it is missing.
bool json_string_member(std::string_view line, std::string_view key, std::string& out);

// The raw text of the array member `key` ("[...]") of a compact JSON object
// line, which must be the object's last member.
bool json_last_array_member(std::string_view line, std::string_view key, std::string& out);

}  // namespace tarnwick::testing
