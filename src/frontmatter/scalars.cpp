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

// Held as uint128 so that comparisons with a parsed magnitude are made in 128 bits; narrowing the
// magnitude first would drop its high bits.
constexpr uint128 U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr uint128 NEG_I64_MAGNITUDE = uint128(1) << 63;    // |-2^63|
// A negative integer may reach this magnitude, while a non-negative one may go up to 2^128-1, the
// limit set by parse_digits.
constexpr uint128 NEG_I128_MAGNITUDE = uint128(1) << 127;  // |-2^127|

bool starts_with_sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 lies above each radix in use (2, 8, 10, 16), so the one range check in parse_digits also
  // rejects signs, underscores and punctuation. Letters past the radix fail the same way: "g"
  // gives 16.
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
    // The builtins return true when the result does not fit and leave a wrapped number in `value`,
    // so the function has to give up at once. The addition needs its own check, since the product
    // can fit while the sum does not.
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
  // One digit on either side of the point is enough: "1." and ".5" pass, "." and ".e5" do not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" stay strings.
    if (exp_digits == 0) return false;
  }
  // Anything left over, as in "1.5x", makes the whole text no number.
  return i == s.size();
}

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
// For a decimal literal whose conversion was out of range: true when it is
// too small (it then rounds to zero), false when it is too large. Decided by
// the decimal exponent of its first non-zero digit; the exponent saturates,
// so an exponent of any length is handled.
bool underflows(std::string_view s) {
  // Two traces: "0.00012e-400" has its first non-zero digit at 10^-4, and -4 - 400 is negative, so
  // it is too small. "123e400" starts at 10^2, and 2 + 400 is positive, so it is too large.
  long long lead = 0;  // decimal exponent of the first non-zero digit, before the written exponent
  std::size_t i = 0;
  long long int_digits = 0;
  bool found = false;
  long long frac_position = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (!found && s[i] != '0') found = true;
    // Leading zeros are not counted, because they say nothing about the size: "00123" counts three
    // digits.
    if (found) ++int_digits;
    ++i;
  }
  if (found) {
    lead = int_digits - 1;
  } else if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      // The position is lowered before the digit is looked at, so the first place after the point
      // is -1.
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
      // Once the exponent reaches a thousand million it stops growing, which keeps it below 10^10
      // and so within long long. The loop still runs over the remaining digits.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // The sign of the sum is enough because the literal is already known to be out of range: such
  // values lie hundreds of powers of ten away from 1 on either side.
  return lead + exponent < 0;
}
#endif

// Converts a checked decimal literal (optionally with "-") to the nearest
// double; nothing when it overflows.
std::optional<double> convert_decimal(std::string_view s) {
  // The text must come without "+", which from_chars does not accept; parse_float removes it.
  double value = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  const auto [end, ec] =
      std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars reports the same error for too large and too small and leaves `value` unchanged, so
  // the literal itself has to be examined to tell the two apart.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = !s.empty() && s[0] == '-';
    if (!underflows(negative ? s.substr(1) : s)) return std::nullopt;
    // The sign survives the rounding: "-1e-400" becomes -0.0, which format_float writes as "-0.0".
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
#else
  // Standard libraries without floating-point from_chars: strtod reads the
  // same literal. The program never changes LC_NUMERIC from "C", so the
  // decimal point is ".".
  const std::string copy(s);
  // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
  value = std::strtod(copy.c_str(), nullptr);
#endif
  // On the strtod path this is where overflow shows, since it returns infinity instead of an error
  // code.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool is_null_word(std::string_view text) {
  // The spellings are exact, so "nULL" is a string. Empty text is not covered here; resolve_plain
  // and read_yaml11 test for it themselves.
  return text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// An empty result means "not a boolean", which differs from a result holding false; callers test
// for presence first and then read the value.
std::optional<bool> parse_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  return std::nullopt;
}

bool is_leading_zero_digits(std::string_view text) {
  if (starts_with_sign(text)) text.remove_prefix(1);
  // The length check leaves a lone "0", signed or not, as an integer, while "00" and "-007" count
  // as leading-zero digits.
  if (text.size() < 2 || text[0] != '0') return false;
  for (char c : text.substr(1)) {
    // Any other character ends the match, so "0x10", "0.5" and "01e3" are left to the number
    // parsers.
    if (!is_digit(c)) return false;
  }
  return true;
}

// Reads an optional sign, an optional radix prefix and then digits: "-0x1F" gives magnitude 31
// with the negative flag set. Sign and magnitude stay apart so that values outside 64 bits can
// still be represented.
std::optional<Integer> parse_integer(std::string_view text) {
  Integer result;
  std::string_view s = text;
  if (starts_with_sign(s)) {
    result.negative = s[0] == '-';
    s.remove_prefix(1);
    if (starts_with_sign(s)) return std::nullopt;
  }
  unsigned radix = 10;
  // Prefixes are lower case. "0X1F" goes on as decimal and fails at the "X", and a bare "0x" fails
  // because parse_digits refuses an empty string.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    radix = s[1] == 'x' ? 16 : s[1] == 'o' ? 8 : 2;
    s.remove_prefix(2);
  } else if (is_leading_zero_digits(text)) {
    // "012" is not an integer here; resolve_plain also keeps it from becoming a float, so it ends
    // up a string.
    return std::nullopt;
  }
  const std::optional<uint128> magnitude = parse_digits(s, radix);
  if (!magnitude) return std::nullopt;
  // A negative number beyond this bound is no integer, but resolve_plain then tries it as a float,
  // so a long decimal one becomes a Float.
  if (result.negative && *magnitude > NEG_I128_MAGNITUDE) return std::nullopt;
  result.magnitude = *magnitude;
  return result;
}

std::optional<double> parse_float(std::string_view text) {
  // Holds the text without a leading "+" but still with a leading "-", which the conversion
  // understands.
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
  // Compared with the full text, so a signed ".nan" does not match and falls through to the
  // literal check, which rejects it.
  if (text == ".nan" || text == ".NaN" || text == ".NAN")
    return std::numeric_limits<double>::quiet_NaN();
  std::string_view literal = unsigned_part;
  if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
  // The shape is checked before converting because the library functions also accept words such as
  // "inf" and "nan", which are strings in YAML.
  if (!is_decimal_literal(literal)) return std::nullopt;
  // An overflowing literal yields nothing, so resolve_plain reads "1e999" as a string.
  return convert_decimal(unsigned_part);
}

Plain resolve_plain(std::string_view text) {
  // The order of the tests matters: "42" is also a valid decimal literal, so integers must be
  // tried before floats.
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
      // Negating 2^63 directly would not fit in int64. Taking one off first does: 2^63-1 is
      // negated and lowered by one, giving -2^63; likewise 3 becomes 2, then -2, then -3.
      // Magnitude 0 was handled above, so the subtraction cannot wrap.
      plain.neg_int =
          static_cast<std::int64_t>(-static_cast<std::int64_t>(integer->magnitude - 1) - 1);
    } else {
      // Reached by integers that do not fit 64 bits, such as 18446744073709551616 (2^64), or those
      // below -2^63.
      plain.kind = PlainKind::BigInt;
      plain.big = *integer;
    }
    return plain;
  }
  // Without this test "012" would pass as a decimal literal and turn into 12.0.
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
  // Each test catches strings the others miss: "true" is a boolean here, "089" is a string to both
  // readers but looks like a number, and "yes" is a boolean to a 1.1 loader alone. Empty text
  // resolves to null and is quoted too.
  return resolve_plain(text).kind != PlainKind::String || is_leading_zero_digits(text) ||
         read_yaml11(text).kind != Yaml11Kind::String;
}

std::string canonical_text(const Plain& plain) {
  switch (plain.kind) {
    case PlainKind::Null:
      return "null";
    case PlainKind::Bool:
      return plain.boolean ? "true" : "false";
    case PlainKind::PosInt:
      return std::to_string(plain.pos_int);
    case PlainKind::NegInt:
      return std::to_string(plain.neg_int);
    case PlainKind::BigInt:
      return format_integer(plain.big);
    case PlainKind::Float:
      return format_float(plain.floating);
    case PlainKind::String:
      // A string has no canonical text; canonical_form_reads_alike deals with strings before it
      // calls this.
      break;
  }
  return std::string();
}

namespace {

bool is_digit_or_underscore(char c) { return is_digit(c) || c == '_'; }

// The end of a run of characters that satisfy `accept`, from `i`.
template <class Accept>
std::size_t skip(std::string_view s, std::size_t i, Accept accept) {
  while (i < s.size() && accept(s[i])) ++i;
  // When the run reaches the end this equals s.size(), which callers use to check that the whole
  // text matched.
  return i;
}

// The end of one or more base-60 places «:[0-5]?[0-9]» from `i` (which holds
// a ':'), or npos when there is none.
std::size_t skip_base60_places(std::string_view s, std::size_t i) {
  // Callers compare the result with the text size, and npos never equals it, so a failed match
  // needs no separate test there.
  if (i >= s.size() || s[i] != ':') return std::string_view::npos;
  while (i < s.size() && s[i] == ':') {
    ++i;
    // A second digit after a 0-5 belongs to this place: nothing could
    // follow a lone digit there but ':' or '.'.
    if (i + 1 < s.size() && s[i] >= '0' && s[i] <= '5' && is_digit(s[i + 1])) {
      // In "1:30:45" both places take two digits and the end is reached. In "1:75" the 7 is taken
      // alone, the scan stops at the 5, and the caller rejects the text.
      i += 2;
    } else if (i < s.size() && is_digit(s[i])) {
      ++i;
    } else {
      return std::string_view::npos;
    }
  }
  return i;
}

// True when `s` from `i` is empty or an exponent «[eE][-+][0-9]+»: a 1.1
// exponent always has its sign.
bool is_yaml11_exponent_or_end(std::string_view s, std::size_t i) {
  if (i == s.size()) return true;
  // The required sign is why "1.5e+3" is a 1.1 float and "1.5e3" is a string.
  if (s[i] != 'e' && s[i] != 'E') return false;
  if (++i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
  ++i;
  return i < s.size() && skip(s, i, is_digit) == s.size();
}

std::string_view without_sign(std::string_view s) {
  if (starts_with_sign(s)) s.remove_prefix(1);
  return s;
}

std::optional<bool> yaml11_bool(std::string_view t) {
  // Exact spellings again, and a wider set than parse_bool accepts, so "off" is a string to this
  // program but a boolean here.
  for (std::string_view word : {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON", "y",
                                "Y"}) {
    if (t == word) return true;
  }
  for (std::string_view word :
       {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF", "n", "N"}) {
    if (t == word) return false;
  }
  return std::nullopt;
}

bool is_yaml11_float(std::string_view t) {
  const std::string_view u = without_sign(t);
  const bool has_sign = u.size() != t.size();
  if (u == ".inf" || u == ".Inf" || u == ".INF") return true;
  if (u.empty()) return false;
  if (u[0] == '.') {
    if (has_sign) return false;  // «.5» and «.nan» take no sign
    if (u == ".nan" || u == ".NaN" || u == ".NAN") return true;
    // A digit must follow the point directly, so "._5" is not a number; underscores are accepted
    // after that.
    if (u.size() < 2 || !is_digit(u[1])) return false;
    return is_yaml11_exponent_or_end(u, skip(u, 2, is_digit_or_underscore));
  }
  if (!is_digit(u[0])) return false;
  std::size_t i = skip(u, 1, is_digit_or_underscore);
  if (i < u.size() && u[i] == '.') {
    return is_yaml11_exponent_or_end(u, skip(u, i + 1, is_digit_or_underscore));
  }
  // With no point after the first digits, what remains is base 60 with a fraction, such as
  // "190:20:30.15". Plain "1e3" has no ':' and fails here.
  i = skip_base60_places(u, i);
  if (i == std::string_view::npos || i >= u.size() || u[i] != '.') return false;
  return skip(u, i + 1, is_digit_or_underscore) == u.size();
}

bool is_yaml11_int(std::string_view t) {
  const std::string_view u = without_sign(t);
  if (u.empty()) return false;
  // At least one character must follow `from`, so a bare "0b" or "0x" is not an integer.
  const auto all = [&](std::size_t from, auto accept) {
    return from < u.size() && skip(u, from, accept) == u.size();
  };
  if (u.size() >= 2 && u[0] == '0' && u[1] == 'b')
    return all(2, [](char c) { return c == '0' || c == '1' || c == '_'; });
  if (u.size() >= 2 && u[0] == '0' && u[1] == 'x') {
    return all(2, [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_';
    });
  }
  // After a leading zero the digits must be octal: "012" matches, "08" does not, and neither does
  // "0:30", since base 60 is not tried for it.
  if (u[0] == '0') return u.size() == 1 || all(1, [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
  if (!is_digit(u[0])) return false;
  const std::size_t i = skip(u, 1, is_digit_or_underscore);
  return i == u.size() || skip_base60_places(u, i) == u.size();
}

// «2001-12-14», or a date and a time «2001-12-14t21:59:43.10-05:00» with
// "T", "t" or blanks between them and an optional fraction and zone.
bool is_yaml11_timestamp(std::string_view t) {
  // The helpers below share this cursor. `digits` moves it even when it finds too few, while
  // `take` moves it only on a match.
  std::size_t i = 0;
  const auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < max && i < t.size() && is_digit(t[i])) ++i, ++n;
    return n >= min;
  };
  const auto take = [&](char c) {
    if (i >= t.size() || t[i] != c) return false;
    ++i;
    return true;
  };
  const auto blanks = [&] {
    const std::size_t from = i;
    i = skip(t, i, [](char c) { return c == ' ' || c == '\t'; });
    return i > from;
  };
  if (!digits(4, 4) || !take('-')) return false;
  const std::size_t month = i;
  // A date alone needs two-digit month and day. "2001-1-4" fails here, passes the looser form
  // below, and is then rejected because no time follows.
  if (digits(2, 2) && take('-') && digits(2, 2) && i == t.size()) return true;
  // The failed attempt may have moved the cursor, so the month is read again from its start.
  i = month;
  if (!digits(1, 2) || !take('-') || !digits(1, 2)) return false;
  if (!take('T') && !take('t') && !blanks()) return false;
  // Only the shape is tested, not the ranges: an hour may have one digit, minutes and seconds need
  // two.
  if (!digits(1, 2) || !take(':') || !digits(2, 2) || !take(':') || !digits(2, 2)) return false;
  // The result is ignored because the minimum is zero: a point without digits after it is
  // accepted.
  if (take('.')) digits(0, t.size());
  if (i == t.size()) return true;
  blanks();
  if (take('Z')) return i == t.size();
  if (!take('+') && !take('-')) return false;
  if (!digits(1, 2)) return false;
  // Minutes are optional but need the colon: "+05:30" and "+5" match, while "+0530" leaves two
  // digits over and fails.
  if (take(':') && !digits(2, 2)) return false;
  return i == t.size();
}

std::string without_underscores(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    if (c != '_') out += c;
  }
  return out;
}

Yaml11Reading yaml11_int(std::string_view t) {
  Yaml11Reading r;
  // Expects text that is_yaml11_int accepted. The kind stays Other until a magnitude is found, so
  // a form without a computed value is still not taken for a string.
  r.kind = Yaml11Kind::Other;
  const std::string v = without_underscores(t);
  std::string_view u = v;
  r.integer.negative = !u.empty() && u[0] == '-';
  u = without_sign(u);
  std::optional<uint128> magnitude;
  if (u == "0") {
    magnitude = 0;
  } else if (u.substr(0, 2) == "0b") {
    magnitude = parse_digits(u.substr(2), 2);
  } else if (u.substr(0, 2) == "0x") {
    magnitude = parse_digits(u.substr(2), 16);
  } else if (!u.empty() && u[0] == '0') {
    // The leading zero stays in the digits, where it adds nothing: "012" gives 1 × 8 + 2 = 10.
    magnitude = parse_digits(u, 8);
  } else if (u.find(':') == std::string_view::npos) {
    magnitude = parse_digits(u, 10);
  }
  // Base-60 integers, magnitudes beyond 128 bits and «0x_» (which such a
  // loader rejects) have no value here.
  if (!magnitude) return r;
  r.kind = Yaml11Kind::Int;
  r.integer.magnitude = *magnitude;
  return r;
}

Yaml11Reading yaml11_float(std::string_view t) {
  Yaml11Reading r;
  std::string v = without_underscores(t);
  for (char& c : v) {
    // Folding to lower case lets one comparison each cover the spellings of ".inf" and ".nan".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool negative = !v.empty() && v[0] == '-';
  const std::string_view u = without_sign(v);
  if (u.find(':') != std::string_view::npos) {
    r.kind = Yaml11Kind::Other;  // base 60
    return r;
  }
  r.kind = Yaml11Kind::Float;
  if (u == ".inf") {
    r.floating = std::numeric_limits<double>::infinity();
  } else if (u == ".nan") {
    r.floating = std::numeric_limits<double>::quiet_NaN();
  } else {
    // strtod reads every such literal («1.», «.5», «1.e+5») and overflows to
    // infinity as those loaders do. The program never changes LC_NUMERIC.
    const std::string digits(u);
    r.floating = std::strtod(digits.c_str(), nullptr);
  }
  // The sign was removed before the conversion and is put back here, which covers "-.inf" and
  // keeps the sign of "-0.0".
  if (negative) r.floating = -r.floating;
  return r;
}

}  // namespace

Yaml11Reading read_yaml11(std::string_view text) {
  Yaml11Reading r;
  // Every form but the string starts with one of these (most words do not).
  constexpr std::string_view FIRST = "0123456789+-.~<=yYnNtTfFoO";
  // The early return hands back an untouched reading, as does the end of the chain, so the default
  // kind must be String. A new form whose first character is missing from FIRST would never be
  // recognised.
  if (!text.empty() && FIRST.find(text[0]) == std::string_view::npos) return r;
  if (text.empty() || is_null_word(text)) {
    r.kind = Yaml11Kind::Null;
  } else if (const std::optional<bool> b = yaml11_bool(text)) {
    r.kind = Yaml11Kind::Bool;
    r.boolean = *b;
  } else if (is_yaml11_float(text)) {
    r = yaml11_float(text);
  } else if (is_yaml11_int(text)) {
    r = yaml11_int(text);
  } else if (text == "<<" || text == "=" || is_yaml11_timestamp(text)) {
    // The merge key "<<", the value key "=" and timestamps have no value to compare, but a kind
    // other than String is enough to get such strings quoted.
    r.kind = Yaml11Kind::Other;
  }
  return r;
}

std::string yaml11_float_text(double value) {
  std::string text = format_float(value);
  const std::size_t e = text.find('e');
  // Without an exponent the text already has a point, as in "1000.0" or ".inf", and reads as a
  // float in 1.1.
  if (e == std::string::npos) return text;
  std::string out = text.substr(0, e);
  // A 1.1 float needs both a point and a signed exponent: "1e16" becomes "1.0e+16", "1.5e300"
  // becomes "1.5e+300" and "1e-7" becomes "1.0e-7".
  if (out.find('.') == std::string::npos) out += ".0";
  out += 'e';
  if (text[e + 1] != '-') out += '+';
  out.append(text, e + 1, std::string::npos);
  return out;
}

bool canonical_form_reads_alike(std::string_view text, const Plain& plain) {
  // A string goes out quoted wherever a loader would misread it plain, so
  // its reading is kept exactly when the loader read this text as a string.
  if (plain.kind == PlainKind::String) return read_yaml11(text).kind == Yaml11Kind::String;
  const std::string canonical = canonical_text(plain);
  if (canonical == text) return true;
  const Yaml11Reading source = read_yaml11(text);
  const Yaml11Reading written = read_yaml11(canonical);
  // "1e3" fails here: the loader reads a string, but the canonical "1000.0" a float. "0x1F"
  // passes, since it and "31" are both the integer 31.
  if (source.kind != written.kind) return false;
  switch (source.kind) {
    case Yaml11Kind::Null:
      return true;
    case Yaml11Kind::Bool:
      return source.boolean == written.boolean;
    case Yaml11Kind::Int:
      // The sign is ignored for zero, so "-0" and its canonical "0" read alike.
      return source.integer.magnitude == written.integer.magnitude &&
             (source.integer.negative == written.integer.negative || source.integer.magnitude == 0);
    case Yaml11Kind::Float:
      // NaN does not equal itself and needs its own test.
      return source.floating == written.floating ||
             (std::isnan(source.floating) && std::isnan(written.floating));
    case Yaml11Kind::String:  // different texts
    case Yaml11Kind::Other:   // no value to compare
      // "1E20" ends here: its canonical form is "1e20", and a 1.1 loader reads both as strings,
      // but as different ones.
      return false;
  }
  return false;
}

std::string format_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  // Zero compares equal to -0.0, so the sign bit is what tells them apart.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form: "d.ddde±XX" or "de±XX".
  char buffer[64];
  // Formats the absolute value; the sign is added once when `out` is created.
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
  // The copy supplies the NUL that atoi needs; atoi accepts the sign and leading zero of "+02".
  const int exponent10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1...dk × 10^n
  const long k = static_cast<long>(digits.size());
  // `n` is the place of the decimal point counted from the first digit: 125 has digits "125" and n
  // = 3, and 0.00012 has "12" and n = -3.
  const long n = exponent10 + 1;

  std::string out = value < 0 ? "-" : "";
  // Whole numbers of up to 16 digits are written out with ".0", so they read back as floats: 1e15
  // becomes "1000000000000000.0", while 1e16 has n = 17 and becomes "1e16".
  if (k <= n && n <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (1 <= n && n < k) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-4 <= n && n <= 0) {
    // For 0.00012, n = -3 puts three zeros before "12". The smallest power of ten written this way
    // is 0.00001; 1e-6 goes to the exponent form.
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
  // The loop below would produce no digits for zero; returning here also drops the sign of a
  // negative zero.
  if (integer.magnitude == 0) return "0";
  std::string reversed;
  // Digits come out lowest first, so they are collected backwards and reversed when copied.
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
    // ASCII bytes skip the decoder and keep the length of 1 set above; for others decode stores
    // the sequence length, which the loop needs to move on.
    const char32_t cp = b < 0x80 ? b : utf8::decode(text, pos, length);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (utf8::is_control(cp)) {
      utf8::append_control_escape(out, cp);
    } else {
      // Copies the original bytes, so printable non-ASCII text appears unchanged in the message.
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  out += '"';
  return out;
}

}  // namespace tarnwick::yaml_scalars
