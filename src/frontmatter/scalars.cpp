// Scalar resolution and number forms. Everything here is a pure function of
// one text, linear in its length.
#include "frontmatter/scalars.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/utf8.hpp"

namespace tarnwick::yaml_scalars {

namespace {

constexpr uint128 U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr uint128 NEG_I64_MAGNITUDE = uint128(1) << 63;    // |-2^63|
constexpr uint128 NEG_I128_MAGNITUDE = uint128(1) << 127;  // |-2^127|

bool starts_with_sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The magnitude of a non-empty digit string in `radix`, or nothing for an
// invalid digit or a value above 2^128-1.
std::optional<uint128> parse_digits(std::string_view digits, unsigned radix) {
  if (digits.empty()) return std::nullopt;
  uint128 value = 0;
  for (char c : digits) {
    const int d = digit_value(c);
    if (d >= static_cast<int>(radix)) return std::nullopt;
    if (__builtin_mul_overflow(value, uint128(radix), &value) ||
        __builtin_add_overflow(value, uint128(static_cast<unsigned>(d)), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when `s` (sign already removed) is a decimal literal: digits with an
// optional fraction, or a fraction alone, then an optional exponent.
bool is_decimal_literal(std::string_view s) {
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// For a decimal literal whose conversion was out of range: true when it is
// too small (it then rounds to zero), false when it is too large. Decided by
// the decimal exponent of its first non-zero digit; the exponent saturates,
// so an exponent of any length is handled.
bool underflows(std::string_view s) {
  long long lead = 0;  // decimal exponent of the first non-zero digit, before the written exponent
  std::size_t i = 0;
  long long int_digits = 0;
  bool found = false;
  long long frac_position = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (!found && s[i] != '0') found = true;
    if (found) ++int_digits;
    ++i;
  }
  if (found) {
    lead = int_digits - 1;
  } else if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      --frac_position;
      if (s[i] != '0') {
        found = true;
        break;
      }
      ++i;
    }
    lead = frac_position;
  }
  while (i < s.size() && s[i] != 'e' && s[i] != 'E') ++i;
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size(); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent < 0;
}
#endif

// Converts a checked decimal literal (optionally with "-") to the nearest
// double; nothing when it overflows.
std::optional<double> convert_decimal(std::string_view s) {
  double value = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    const bool negative = !s.empty() && s[0] == '-';
    if (!underflows(negative ? s.substr(1) : s)) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
#else
  // Standard libraries without floating-point from_chars: strtod reads the
  // same literal. The program never changes LC_NUMERIC from "C", so the
  // decimal point is ".".
  const std::string copy(s);
  value = std::strtod(copy.c_str(), nullptr);
#endif
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool is_null_word(std::string_view text) {
  return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_leading_zero_digits(std::string_view text) {
  if (starts_with_sign(text)) text.remove_prefix(1);
  if (text.size() < 2 || text[0] != '0') return false;
  for (char c : text.substr(1)) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<Integer> parse_integer(std::string_view text) {
  Integer result;
  std::string_view s = text;
  if (starts_with_sign(s)) {
    result.negative = s[0] == '-';
    s.remove_prefix(1);
    if (starts_with_sign(s)) return std::nullopt;
  }
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    radix = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  } else if (is_leading_zero_digits(text)) {
    return std::nullopt;
  }
  const std::optional<uint128> magnitude = parse_digits(s, radix);
  if (!magnitude) return std::nullopt;
  if (result.negative && *magnitude > NEG_I128_MAGNITUDE) return std::nullopt;
  result.magnitude = *magnitude;
  return result;
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view unsigned_part = text;
  if (!text.empty() && text[0] == '+') {
    unsigned_part.remove_prefix(1);
    if (starts_with_sign(unsigned_part)) return std::nullopt;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return std::numeric_limits<double>::infinity();
  }
  if (text == "-.inf" || text == "-.Inf" || text == "-.INF")
    return -std::numeric_limits<double>::infinity();
  if (text == ".nan" || text == ".NaN" || text == ".NAN")
    return std::numeric_limits<double>::quiet_NaN();
  std::string_view literal = unsigned_part;
  if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
  if (!is_decimal_literal(literal)) return std::nullopt;
  return convert_decimal(unsigned_part);
}

Plain resolve_plain(std::string_view text) {
  Plain plain;
  if (text.empty() || is_null_word(text)) {
    plain.kind = PlainKind::Null;
    return plain;
  }
  if (const std::optional<bool> b = parse_bool(text)) {
    plain.kind = PlainKind::Bool;
    plain.boolean = *b;
    return plain;
  }
  if (const std::optional<Integer> integer = parse_integer(text)) {
    if (!integer->negative && integer->magnitude <= U64_MAX) {
      plain.kind = PlainKind::PosInt;
      plain.pos_int = static_cast<std::uint64_t>(integer->magnitude);
    } else if (integer->negative && integer->magnitude == 0) {
      plain.kind = PlainKind::PosInt;  // "-0" is the integer zero
    } else if (integer->negative && integer->magnitude <= NEG_I64_MAGNITUDE) {
      plain.kind = PlainKind::NegInt;
      plain.neg_int =
          static_cast<std::int64_t>(-static_cast<std::int64_t>(integer->magnitude - 1) - 1);
    } else {
      plain.kind = PlainKind::BigInt;
      plain.big = *integer;
    }
    return plain;
  }
  if (!is_leading_zero_digits(text)) {
    if (const std::optional<double> d = parse_float(text)) {
      plain.kind = PlainKind::Float;
      plain.floating = *d;
      return plain;
    }
  }
  plain.kind = PlainKind::String;
  return plain;
}

bool needs_quotes_as_string(std::string_view text) {
  return resolve_plain(text).kind != PlainKind::String || is_leading_zero_digits(text);
}

std::string format_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: "d.ddde±XX" or "de±XX".
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double's scientific form
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1...dk × 10^n
  const long k = static_cast<long>(digits.size());
  const long n = exponent10 + 1;

  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (1 <= n && n < k) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-4 <= n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(n - 1);
  }
  return out;
}

std::string format_integer(const Integer& integer) {
  if (integer.magnitude == 0) return "0";
  std::string reversed;
  for (uint128 m = integer.magnitude; m != 0; m /= 10)
    reversed += static_cast<char>('0' + static_cast<int>(m % 10));
  std::string out = integer.negative ? "-" : "";
  out.append(reversed.rbegin(), reversed.rend());
  return out;
}

std::string quote_for_message(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t length = 1;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    const char32_t cp = b < 0x80 ? b : utf8::decode(text, pos, length);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (utf8::is_control(cp)) {
      utf8::append_control_escape(out, cp);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace tarnwick::yaml_scalars
