// Section slugs and the transliteration table behind them. The table is a
// generated two-level lookup (blocks of code points, identical blocks stored
// once) so that a lookup is two array reads and the data stays small.
#include "lib/slug.hpp"

#include <cstdint>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

#include "lib/translit_table.inc"

constexpr std::size_t TRANSLIT_BLOCK_SIZE = std::size_t{1} << TRANSLIT_BLOCK_BITS;
static_assert(sizeof(TRANSLIT_BLOCK_OF) / sizeof(TRANSLIT_BLOCK_OF[0]) * TRANSLIT_BLOCK_SIZE >=
                  TRANSLIT_LAST - TRANSLIT_FIRST + 1,
              "the block index covers the whole range");

// Appends one byte of the text (or of a transliteration) to the slug.
void slug_byte(std::string& out, bool& last_was_dash, char c) {
  const char lower = unicode::ascii_lower(c);
  if ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9')) {
    out.push_back(lower);
    last_was_dash = false;
  } else if (!last_was_dash) {
    out.push_back('-');
    last_was_dash = true;
  }
}

}  // namespace

std::optional<std::string_view> transliterate(char32_t cp) {
  if (cp < TRANSLIT_FIRST || cp > TRANSLIT_LAST) return std::nullopt;
  const std::size_t index = cp - TRANSLIT_FIRST;
  const std::size_t block = TRANSLIT_BLOCK_OF[index >> TRANSLIT_BLOCK_BITS];
  const std::uint16_t text =
      TRANSLIT_BLOCKS[block * TRANSLIT_BLOCK_SIZE + (index & (TRANSLIT_BLOCK_SIZE - 1))];
  if (text == TRANSLIT_MISSING) return std::nullopt;
  const std::uint32_t at = TRANSLIT_TEXT_AT[text];
  return std::string_view(TRANSLIT_CHUNKS[at >> 24] + ((at >> 8) & 0xFFFF), at & 0xFF);
}

std::string section_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Set at the start, so that no dash can lead the slug.
  bool last_was_dash = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      slug_byte(out, last_was_dash, text[pos]);
      ++pos;
      continue;
    }
    std::size_t length = 0;
    const char32_t cp = utf8::decode(text, pos, length);
    pos += length;
    if (const auto ascii = transliterate(cp)) {
      for (const char c : *ascii) slug_byte(out, last_was_dash, c);
    } else {
      slug_byte(out, last_was_dash, '-');
    }
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

}  // namespace tarnwick
