/*
 * Turns UTF-8 bytes into code points and back, and builds forms of a text that can be shown. The
 * rules of well-formed UTF-8 sit in decode; is_valid, lossy and printable walk the text with it,
 * handle ASCII bytes without the call, and advance by the length it reports. That length is at
 * least 1, so the loops end. U+FFFD is both the error result and a real character: is_valid has to
 * tell them apart, while the other two write the same bytes for either.
 */
#include "util/utf8.hpp"

namespace tarnwick::utf8 {

// Requires pos < text.size(), because the lead byte is read before any bounds check.
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return static_cast<unsigned char>(text[i]);
  };
  const std::size_t n = text.size();
  const unsigned b0 = byte(pos);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed second-byte ranges keep out bad values: E0 below A0 and F0 below 90 would be
    // overlong, ED above 9F a surrogate, and F4 above 8F beyond U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 upwards cannot start a sequence, so one byte is consumed
    // alone.
    length = 1;
    return REPLACEMENT_CHARACTER;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= n) break;
    const unsigned b = byte(pos + i);
    const unsigned low = i == 1 ? lo : 0x80;
    const unsigned high = i == 1 ? hi : 0xBF;
    if (b < low || b > high) break;
    // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (i <= need) {
    // The byte that broke the sequence is not counted, so it is decoded afresh: E2 82 41 gives
    // length 2, and the "A" survives.
    length = i;
    return REPLACEMENT_CHARACTER;
  }
  length = need + 1;
  return cp;
}

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length;
    // Length 3 alone proves nothing, since the cut-off F0 9F 98 also yields U+FFFD with length 3;
    // the bytes must be compared.
    if (decode(text, pos, length) == REPLACEMENT_CHARACTER) {
      // U+FFFD itself is valid (EF BF BD).
      if (!(length == 3 && text.substr(pos, 3) == "\xEF\xBF\xBD")) return false;
    }
    pos += length;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = REPLACEMENT_CHARACTER;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lossy(std::string_view text) {
  std::string out;
  // A starting size only: a lone FF byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    std::size_t length;
    const char32_t cp = decode(text, pos, length);
    if (cp == REPLACEMENT_CHARACTER) {
      append(out, REPLACEMENT_CHARACTER);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

void append_control_escape(std::string& out, char32_t cp) {
  switch (cp) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    default:
      break;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\u{";
  // Two hex digits are enough for is_control code points, which end at 0x9F; a larger cp would
  // lose its upper digits. 0x1B gives "1b", 0x07 just "7".
  if (cp >= 0x10) out += HEX[(cp >> 4) & 0xF];
  out += HEX[cp & 0xF];
  out += '}';
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    // For ASCII, length keeps its initial 1. Other bytes must be decoded before the control test,
    // as C1 controls take two bytes: C2 9B is U+009B.
    const char32_t cp = b < 0x80 ? b : decode(text, pos, length);
    if (is_control(cp)) {
      append_control_escape(out, cp);
    } else if (cp == REPLACEMENT_CHARACTER) {
      append(out, REPLACEMENT_CHARACTER);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

}  // namespace tarnwick::utf8
