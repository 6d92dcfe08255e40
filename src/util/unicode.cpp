/*
 * Normalizes, lower-cases, case-folds and classifies Unicode text, and trims white space from it,
 * with ICU supplying the character data. The mapping functions return early for pure ASCII; other
 * text that needs work goes to UTF-16, through ICU and back to UTF-8. Sequences that are not valid
 * UTF-8 therefore come out of them as U+FFFD. No state is kept between calls.
 */
#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/invariant.hpp"
#include "util/utf8.hpp"

namespace tarnwick::unicode {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// ASCII text lower-cases and case-folds to the same ASCII letters.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // ASCII lower-casing keeps the byte count, so unequal sizes settle the answer, and b[i] stays in
  // range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) invariant_stop("ICU NFC normalizer is unavailable");
  // Most text is in NFC already; valid UTF-8 is checked as it is, without
  // the round trip through UTF-16.
  if (utf8::is_valid(text)) {
    const bool normalized = normalizer->isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    if (U_SUCCESS(status) && normalized) return std::string(text);
    // ICU calls do nothing when handed a failing status, so an error from the quick check must be
    // cleared before normalize runs.
    status = U_ZERO_ERROR;
  }
  const icu::UnicodeString result = normalizer->normalize(from_utf8(text), status);
  if (U_FAILURE(status)) return utf8::lossy(text);
  return to_utf8(result);
}

std::string nfkd(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) invariant_stop("ICU NFKD normalizer is unavailable");
  const icu::UnicodeString result = normalizer->normalize(from_utf8(text), status);
  if (U_FAILURE(status)) return utf8::lossy(text);
  return to_utf8(result);
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  icu::UnicodeString source = from_utf8(text);
  // The root locale keeps "I" to "i", in step with the ASCII path; a Turkish locale would give a
  // dotless i.
  source.toLower(icu::Locale::getRoot());
  return to_utf8(source);
}

std::string case_fold(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  icu::UnicodeString source = from_utf8(text);
  // Folding can change the length: "ß" becomes "ss".
  source.foldCase(U_FOLD_CASE_DEFAULT);
  return to_utf8(source);
}

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0; }

bool is_punctuation(char32_t cp) {
  // The macro gives a single bit for the code point's category. "_" is in Pc, so it passes both
  // this test and is_word_character.
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool is_word_character(char32_t cp) {
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) &
          (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// The result is a view into the caller's bytes and lives only as long as they do. An invalid
// sequence decodes to U+FFFD, which is not white space, so trimming stops there.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length;
    const char32_t cp = utf8::decode(text, begin, length);
    if (!is_white_space(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the previous code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t length;
    const char32_t cp = utf8::decode(text, start, length);
    // The decoded character must reach exactly to end. In "a \x80" the step back passes the stray
    // byte and lands on the space, whose length 1 falls short of end, so both bytes stay.
    if (start + length != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnwick::unicode
