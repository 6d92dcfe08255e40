// The scalar rules shared by decoding and encoding: how an untagged plain
// scalar resolves (null, boolean, integer, float or string), the integer and
// float forms, the program's float format, and the quoting of texts inside
// error messages. Keeping one definition for both directions is what makes
// the encoder's quoting decision agree with what the decoder will read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::yaml_scalars {

// 128-bit integers are a compiler extension on every supported target (x86-64
// and arm64 with g++ and clang++); __extension__ keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 uint128;

// An integer as read from a scalar, before it is fitted into the value model:
// a sign and a magnitude of up to 128 bits.
struct Integer {
  bool negative = false;
  uint128 magnitude = 0;
};

// Reads `text` as an integer: an optional "+" or "-", then "0x" and
// hexadecimal digits, "0o" and octal digits, "0b" and binary digits, or
// decimal digits. A leading-zero digit string ("007", "-012") is no integer.
// Answers nothing for any other text and for magnitudes beyond 128 bits
// (above 2^128-1, or below -2^127).
std::optional<Integer> parse_integer(std::string_view text);

// Reads `text` as a float: an optional "+" or "-" and a decimal literal
// (digits with an optional fraction and exponent) whose value is finite, or
// ".inf" / "-.inf" / ".nan" in their three spellings each. Answers nothing
// otherwise ("inf", "nan", "1e999" and hexadecimal forms are no floats).
std::optional<double> parse_float(std::string_view text);

// True for "null", "Null", "NULL" and "~" (the empty text is handled by the
// callers, since the null tag and plain scalars treat it alike).
bool is_null_word(std::string_view text);
// The boolean of "true", "True", "TRUE", "false", "False", "FALSE".
std::optional<bool> parse_bool(std::string_view text);
// A text of two or more characters that, after one optional sign, starts with
// "0" and holds only decimal digits.
bool is_leading_zero_digits(std::string_view text);

// What an untagged plain scalar resolves to.
enum class PlainKind { Null, Bool, PosInt, NegInt, BigInt, Float, String };
struct Plain {
  PlainKind kind = PlainKind::String;
  bool boolean = false;
  std::uint64_t pos_int = 0;
  std::int64_t neg_int = 0;
  Integer big;  // BigInt: an integer that fits 128 bits but not 64
  double floating = 0;
};

// Resolves an untagged plain scalar, in this order: null (empty text or a
// null word), boolean, integer, float, string.
Plain resolve_plain(std::string_view text);

// True when an untagged plain scalar `text` would read back as anything but
// this very string, here or in a YAML 1.1 loader (read_yaml11): then the
// encoder must quote it.
bool needs_quotes_as_string(std::string_view text);

// The text the encoder writes for a plain reading that is no string: "null",
// "true" / "false", the decimal integer, or format_float.
std::string canonical_text(const Plain& plain);

// How a YAML 1.1 loader reads an untagged plain scalar, as the site
// generators that load frontmatter do: besides null, booleans and numbers
// that this program reads too, "yes"/"no"/"on"/"off" (and "y"/"n", which some
// 1.1 loaders take for booleans) in three spellings each, octal "012",
// underscores in numbers ("1_000"), base-60 numbers ("1:20"), floats only
// with a point and a signed exponent ("1.0e+3", not "1e3"), timestamps
// ("2001-12-14"), the merge key "<<" and the value key "=". Other is a
// reading this program has no value for (timestamps, base-60 numbers,
// integers beyond 128 bits, the two keys, texts such a loader rejects).
enum class Yaml11Kind { Null, Bool, Int, Float, String, Other };
struct Yaml11Reading {
  Yaml11Kind kind = Yaml11Kind::String;
  bool boolean = false;
  Integer integer;  // Int
  double floating = 0;
};
Yaml11Reading read_yaml11(std::string_view text);

// format_float's text in a form that a YAML 1.1 loader reads as a float
// too: a scientific form gets a point and a signed exponent ("1e16" becomes
// "1.0e+16", "1.5e-7" stays). Positional forms are returned as they are.
std::string yaml11_float_text(double value);

// True when writing the canonical form of `plain` (canonical_text, or for a
// string the string itself, quoted where needs_quotes_as_string says so) in
// place of the plain scalar `text` it was read from keeps what a YAML 1.1
// loader reads. When false the encoder writes `text` again: then both this
// program and a 1.1 loader read the output as they read the source.
bool canonical_form_reads_alike(std::string_view text, const Plain& plain);

// The program's float form: ".inf", "-.inf", ".nan", "0.0", "-0.0", or the
// shortest round-trip digits placed positionally for decimal exponents from
// -4 up to 16 ("1000.0", "12.5", "0.00125") and in scientific form otherwise
// ("1e16", "1.5e-7").
std::string format_float(double value);

// The decimal digits of `integer` with "-" for a negative one.
std::string format_integer(const Integer& integer);

// `text` in double quotes for an error message, with quotes, backslashes and
// control characters (C0, DEL, C1) escaped ("a\"b\n" reads "\"a\\\"b\\n\"").
std::string quote_for_message(std::string_view text);

}  // namespace tarnwick::yaml_scalars
