// Decodes arbitrary bytes as a frontmatter block and encodes whatever
// decodes. Decoding must answer a value or a failure (never crash, recurse
// without bound or run away with memory); encoding a decoded value must
// succeed; and the encoded block, read back the way the note conversion reads
// it (the YAML between the "---" lines), must decode to exactly the same
// value (same order, same float bits) and encode to the same text again.
// Run it with fuzz/frontmatter.dict (scripts/fuzz.sh frontmatter SECONDS
// -dict=fuzz/frontmatter.dict).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontmatter/frontmatter.hpp"
#include "util/invariant.hpp"

namespace {

using tarnwick::YamlMapping;
using tarnwick::YamlValue;

// Inputs beyond this add nothing the fuzzer cannot reach with shorter ones;
// the cap keeps each run fast.
constexpr std::size_t MAX_INPUT_BYTES = 64 * 1024;

bool identical(const YamlValue& a, const YamlValue& b);

bool identical(const YamlMapping& a, const YamlMapping& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!identical(a.entries()[i].first, b.entries()[i].first) ||
        !identical(a.entries()[i].second, b.entries()[i].second)) {
      return false;
    }
  }
  return true;
}

// Depth is bounded by the decoder's nesting limit, so recursion is safe here.
bool identical(const YamlValue& a, const YamlValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case YamlValue::Type::Float: {
      const double x = a.as_float(), y = b.as_float();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case YamlValue::Type::Sequence: {
      const auto& s = a.as_sequence();
      const auto& t = b.as_sequence();
      if (s.size() != t.size()) return false;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (!identical(s[i], t[i])) return false;
      }
      return true;
    }
    case YamlValue::Type::Mapping:
      return identical(a.as_mapping(), b.as_mapping());
    case YamlValue::Type::Tagged:
      return a.as_string() == b.as_string() && identical(a.tagged_value(), b.tagged_value());
    default:
      return a == b;
  }
}

[[noreturn]] void stop(const char* what, std::string_view input, const std::string& block) {
  std::fprintf(stderr, "input:\n%.*s\nblock:\n%s\n", static_cast<int>(input.size()), input.data(),
               block.c_str());
  tarnwick::invariant_stop(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  if (size > MAX_INPUT_BYTES) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto decoded = decode_frontmatter(input);
  if (!decoded) {
    if (decoded.error().message.empty()) stop("a decoding failure without a message", input, "");
    return 0;
  }
  // YAML equality and hashing agree on a value and its copy.
  const YamlValue whole = YamlValue::mapping(*decoded);
  const YamlValue copy = whole;
  if (!(copy == whole) || copy.hash() != whole.hash())
    stop("a copy differs from its original", input, "");

  auto block = frontmatter_to_str(*decoded);
  if (!block)
    stop(("encoding a decoded frontmatter failed: " + block.error().message).c_str(), input, "");
  const std::string& text = *block;
  if (text.size() < 8 || text.compare(0, 4, "---\n") != 0 ||
      text.compare(text.size() - 4, 4, "---\n") != 0) {
    stop("the block is not wrapped in --- lines", input, text);
  }
  if (decoded->empty()) {
    if (text != "---\n---\n")
      stop("an empty frontmatter gives more than the delimiters", input, text);
    return 0;
  }
  const std::string body = text.substr(4, text.size() - 8);
  // The note reader ends the block at the first "---" or "..." line (spaces
  // and tabs may follow), so the body must hold none.
  for (std::size_t start = 0; start < body.size();) {
    std::size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + start, end - start);
    if (line.substr(0, 3) == "---" || line.substr(0, 3) == "...") {
      if (line.find_first_not_of(" \t", 3) == std::string_view::npos) {
        stop("the body holds a delimiter line", input, text);
      }
    }
    start = end + 1;
  }
  auto again = decode_frontmatter(body);
  if (!again)
    stop(("the encoded block does not decode: " + again.error().message).c_str(), input, text);
  if (!identical(*decoded, *again)) stop("the encoded block decodes to another value", input, text);
  auto block_again = frontmatter_to_str(*again);
  if (!block_again || *block_again != text) stop("encoding is not stable", input, text);
  return 0;
}
