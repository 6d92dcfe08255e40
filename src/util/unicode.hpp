// Unicode text services, the one place that talks to ICU: Normalization Form
// C, the default lower-case mapping, case folding and the White_Space
// property. Inputs are UTF-8; invalid sequences are read as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::unicode {

// The lower-case of an ASCII letter; any other byte unchanged. The one ASCII
// case mapping of the program: ignore-file names, git's configuration keys,
// slugs, and the fast path of to_lower.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters lower-cased, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are equal once their ASCII letters are lower-cased.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` in Normalization Form C (canonical composition, not compatibility).
std::string nfc(std::string_view text);

// `text` in Normalization Form KD (compatibility decomposition).
std::string nfkd(std::string_view text);

// The full default lower-case mapping of the whole text (context-sensitive
// rules such as final sigma included, no locale tailoring).
std::string to_lower(std::string_view text);

// Full default case folding, as used to compare link labels.
std::string case_fold(std::string_view text);

// True for code points with the White_Space property.
bool is_white_space(char32_t cp);

// True for code points in the general categories P (punctuation) and S
// (symbols): the characters that count as punctuation in the delimiter-run
// rules of emphasis.
bool is_punctuation(char32_t cp);

// True for letters, marks, decimal digits and connector punctuation ("_"):
// the characters of a word in a regular expression's \p{Word}.
bool is_word_character(char32_t cp);

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace tarnwick::unicode
