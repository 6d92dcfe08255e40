// UTF-8 helpers: validation, decoding one code point, encoding, and the lossy
// conversion used wherever a byte path is shown as text (every byte sequence
// that is not valid UTF-8 becomes U+FFFD, as many times as maximal invalid
// subparts occur).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// True when `text` is entirely valid UTF-8 (no overlongs, no surrogates, no
// code points above U+10FFFF).
bool is_valid(std::string_view text);

// Decodes the code point starting at `text[pos]`. On success sets `length` to
// its byte count; on an invalid sequence returns U+FFFD and sets `length` to
// the length of the maximal invalid subpart (at least 1).
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length);

// Appends the UTF-8 form of `cp` (U+FFFD for surrogates and values above
// U+10FFFF).
void append(std::string& out, char32_t cp);

// `text` with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace tarnwick::utf8
