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

// True for the code points a terminal may act on instead of showing: the C0
// controls, DEL and the C1 controls (U+0080 to U+009F).
inline bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Appends how a message shows the control character `cp`: "\n", "\r", "\t",
// "\0", or "\u{1b}" (lower-case hex, no leading zeros) for the others.
void append_control_escape(std::string& out, char32_t cp);

// `text` as a message shows it: lossy, with every control character escaped,
// so that a name or a reference text from a vault can never reach a terminal
// as a control sequence ("a\x1b[2Jb" is shown as "a\u{1b}[2Jb"). Other text,
// backslashes included, is unchanged.
std::string printable(std::string_view text);

}  // namespace tarnwick::utf8
