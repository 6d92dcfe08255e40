// Feeds arbitrary argument vectors (the input split at NUL bytes) to the
// option parser. Every vector must parse or fail with one of the fixed usage
// messages, never crash; a successful parse must name both positionals
// unless help was asked for; and the options written back in one canonical
// spelling must parse to the same record, so that no argument is read twice,
// skipped, or cut at the wrong place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/options.hpp"
#include "util/invariant.hpp"

namespace {

// Longer command lines add nothing that shorter ones cannot reach; the caps
// keep each run fast.
constexpr std::size_t MAX_INPUT_BYTES = 4096;
constexpr std::size_t MAX_ARGUMENTS = 64;

constexpr std::string_view kMessagePrefixes[] = {
    "unrecognized option `-",
    "option `--",
    "missing argument to option `--",
    "invalid argument to option `--frontmatter`: must be one of: always, never, auto",
    "unexpected free argument `",
    "missing required free argument",
};

std::vector<std::string> canonical(const tarnwick::Opts& o) {
  std::vector<std::string> out;
  if (o.help) out.emplace_back("--help");
  if (o.version) out.emplace_back("-vv");
  out.emplace_back("--ignore-file");
  out.push_back(o.ignore_file);
  for (const std::string& t : o.skip_tags) out.push_back("--skip-tags=" + t);
  for (const std::string& t : o.only_tags) out.insert(out.end(), {"--only-tags", t});
  if (o.start_at) out.insert(out.end(), {"--start-at", *o.start_at});
  if (o.hidden) out.emplace_back("--hidden");
  if (o.no_git) out.emplace_back("--no-git");
  if (o.no_recursive_embeds) out.emplace_back("--no-recursive-embeds");
  if (o.preserve_mtime) out.emplace_back("--preserve-mtime");
  if (o.hard_linebreaks) out.emplace_back("--hard-linebreaks");
  switch (o.frontmatter_strategy) {
    case tarnwick::FrontmatterStrategy::Auto:
      out.emplace_back("--frontmatter=auto");
      break;
    case tarnwick::FrontmatterStrategy::Always:
      out.emplace_back("--frontmatter=always");
      break;
    case tarnwick::FrontmatterStrategy::Never:
      out.emplace_back("--frontmatter=never");
      break;
  }
  out.emplace_back("--");
  if (o.source) out.push_back(*o.source);
  if (o.destination) out.push_back(*o.destination);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  if (size > MAX_INPUT_BYTES) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  if (!input.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t nul = input.find('\0', start);
      args.push_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos || args.size() == MAX_ARGUMENTS) break;
      start = nul + 1;
    }
  }

  const Result<Opts, UsageError> parsed = parse_options(args);
  if (!parsed) {
    bool known = false;
    for (std::string_view prefix : kMessagePrefixes)
      known |= parsed.error().message.starts_with(prefix);
    if (!known) invariant_stop("usage error with an unknown message");
    return 0;
  }
  const Opts& opts = parsed.value();
  if (!opts.help && (!opts.source || !opts.destination)) {
    invariant_stop("a parse without help lacks a positional argument");
  }
  const std::vector<std::string> again_args = canonical(opts);
  const std::vector<std::string_view> again_views(again_args.begin(), again_args.end());
  const Result<Opts, UsageError> again = parse_options(again_views);
  if (!again || !(again.value() == opts)) invariant_stop("canonical spelling parses differently");
  return 0;
}
