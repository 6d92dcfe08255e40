// Feeds arbitrary ignore-file text and paths to the gitignore matcher: every
// byte string must compile (invalid lines dropped) and match without
// crashing, and one line's verdict must flip exactly when the line is
// negated, since "!" changes what a match means and never whether it is one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/invariant.hpp"
#include "walker/gitignore.hpp"

namespace {

// Longer texts and paths reach nothing shorter ones cannot; the caps keep
// each run fast (matching is bounded by pattern length times path length).
constexpr std::size_t MAX_PATTERN_BYTES = 256;
constexpr std::size_t MAX_PATH_BYTES = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::gitignore;
  FuzzedDataProvider input(data, size);
  const bool is_dir = input.ConsumeBool();
  std::string line = input.ConsumeRandomLengthString(MAX_PATTERN_BYTES);
  std::string path = input.ConsumeRandomLengthString(MAX_PATH_BYTES);

  // A whole file of lines: any text compiles.
  const Matcher file = Matcher::parse(line + "\n" + path);
  (void)file.matched(path, is_dir);

  // One line, plain and negated.
  // (A leading byte-order mark is dropped only at the very start of a file.)
  if (line.find('\n') != std::string::npos || line.empty() || line[0] == '!' || line[0] == '#' ||
      line.rfind("\xEF\xBB\xBF", 0) == 0) {
    return 0;
  }
  const Verdict plain = Matcher::parse(line).matched(path, is_dir);
  const Verdict negated = Matcher::parse("!" + line).matched(path, is_dir);
  const bool consistent = (plain == Verdict::None && negated == Verdict::None) ||
                          (plain == Verdict::Ignore && negated == Verdict::Whitelist);
  if (!consistent)
    tarnwick::invariant_stop("a negated line must match exactly where the line does");
  if (plain == Verdict::Whitelist)
    tarnwick::invariant_stop("a line without \"!\" never re-includes");
  return 0;
}
