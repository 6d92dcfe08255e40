// Feeds arbitrary bytes to the byte-path helpers: components, parent and
// display must accept every byte string (separators in any number, "." and
// "..", invalid UTF-8) without crashing, and what they return must agree with
// the rules the rest of the program relies on: components are views into the
// path, a parent is a prefix of the path, and display output is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace {

// Paths longer than this add nothing the fuzzer cannot reach with shorter
// ones; the cap keeps each run fast (components() is linear, equal() of a
// path with itself twice so).
constexpr std::size_t MAX_PATH_BYTES = 4096;

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  if (size > MAX_PATH_BYTES) return 0;
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  for (const paths::Component& c : paths::components(path)) {
    if (c.text.empty() || !inside(c.text, path)) invariant_stop("path component is not a view into the path");
  }
  if (!paths::equal(path, path)) invariant_stop("a path differs from itself");

  if (const auto parent = paths::parent(path)) {
    if (path.substr(0, parent->size()) != *parent) invariant_stop("parent is not a prefix of the path");
    if (!paths::starts_with(path, *parent)) invariant_stop("path does not start with its parent");
  }
  (void)paths::file_name(path);
  (void)paths::extension(path);

  if (!utf8::is_valid(paths::display(path))) invariant_stop("display text is not valid UTF-8");
  return 0;
}
