// The command line as data: the option record `Opts`, the tokenizer that cuts
// the argument vector into short options, long options (with or without an
// attached value) and positional arguments, and the dispatch that fills
// `Opts` or stops at the first usage error.
//
// Parsing is a pure function of the argument list, so every rule can be
// checked in-process without starting the program; printing and exit
// statuses belong to the caller. Arguments are bytes: a path that is not
// valid UTF-8 passes through unchanged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/frontmatter.hpp"
#include "lib/anchors.hpp"
#include "util/result.hpp"

namespace tarnwick {

// The option record, with the values a command line without options gives.
struct Opts {
  std::string ignore_file = ".export-ignore";  // --ignore-file, last one wins
  std::vector<std::string> skip_tags;          // --skip-tags, each one appends
  std::vector<std::string> only_tags;          // --only-tags, each one appends
  std::optional<std::string> source;           // first positional argument
  std::optional<std::string> destination;      // second positional argument
  std::optional<std::string> start_at;         // --start-at, last one wins
  bool help = false;                           // -h, --help
  bool version = false;                        // -v, --version (no effect after the pre-scan)
  bool hidden = false;                         // --hidden
  bool no_git = false;                         // --no-git
  bool follow_external_symlinks = false;       // --follow-external-symlinks
  bool no_recursive_embeds = false;            // --no-recursive-embeds
  bool preserve_mtime = false;                 // --preserve-mtime
  bool hard_linebreaks = false;                // --hard-linebreaks
  bool keep_going = false;                     // --keep-going
  bool strip_comments = false;                 // --strip-comments
  bool prune = false;                          // --prune
  bool dry_run = false;                        // --dry-run
  std::optional<std::string> link_extension;   // --link-extension, last one wins
  SlugStyle slug_style = SlugStyle::Export;    // --slug-style, last one wins
  FrontmatterStrategy frontmatter_strategy = FrontmatterStrategy::Auto;  // --frontmatter

  bool operator==(const Opts&) const = default;
};

// A malformed command line: the message the program prints after its name
// and ": " ("unrecognized option `--bogus`").
struct UsageError {
  std::string message;

  bool operator==(const UsageError&) const = default;
};

// One token of the command line.
struct Token {
  enum class Kind {
    Short,          // one character of a cluster: "-hv" gives h, then v
    Long,           // "--hidden": name "hidden"
    LongWithValue,  // "--start-at=sub": name "start-at", value "sub"
    Positional,     // "vault", "-", "", anything after "--"
  };
  Kind kind;
  // The option's name (a short option's character: one UTF-8 sequence, or
  // one byte that is not valid UTF-8), or the positional argument itself.
  std::string_view text;
  std::string_view value;  // LongWithValue only

  bool operator==(const Token&) const = default;
};

// Cuts the arguments after the program name into tokens, left to right. The
// dispatch can also take the next raw argument as an option's value. Views
// point into the caller's arguments, which must outlive the tokenizer.
class Tokenizer {
 public:
  explicit Tokenizer(std::span<const std::string_view> args) : args_(args) {}

  // The next token, or nothing when every argument has been consumed.
  std::optional<Token> next();

  // The next argument exactly as written, whatever it looks like ("-x",
  // "--"), for an option that takes a value; nothing when none is left. Any
  // pending cluster of short options is dropped first (the options that take
  // a value are long, so the dispatch never asks while one is pending).
  std::optional<std::string_view> next_raw();

 private:
  std::span<const std::string_view> args_;
  std::size_t position_ = 0;
  std::string_view cluster_;  // the rest of a short-option cluster
  bool only_positionals_ = false;
};

// What a shell completion offers for an option's value.
enum class ValueKind {
  None,     // a flag: the option takes no value
  Path,     // a file or directory
  Choice,   // one of the option's fixed words
  Text,     // free text (a tag, a file name): nothing to offer
};

// One option as the parser knows it, for the shell completions and the
// documentation checks: they are made from the parser's own table, so they
// cannot name an option it lacks or miss one it has.
struct OptionSpelling {
  std::string_view long_name;     // after "--"
  std::string_view short_name;    // after "-"; empty when there is none
  ValueKind value;
  std::vector<std::string_view> choices;  // the words of a Choice value
};

// Every option the parser accepts, in the order of its table.
std::vector<OptionSpelling> option_spellings();

// The version pre-scan: true when any element of `argv`, the program name
// included, is exactly "-v" or "--version". It wins over everything else on
// the command line.
bool is_version_request(std::span<const std::string_view> argv);

// Parses the arguments after the program name into `Opts`. Fails with the
// first usage error (later arguments are not looked at), or with "missing
// required free argument" when source or destination is missing and help
// was not requested.
Result<Opts, UsageError> parse_options(std::span<const std::string_view> args);

}  // namespace tarnwick
