// Ignore patterns in the gitignore format, compiled once per ignore file and
// matched many times during the walk.
//
// The verdicts are git's own: a pattern without a slash (other than a
// trailing one) matches the last path component at any depth, any other
// pattern is anchored at the ignore file's directory; "*" and "?" never match
// a "/", "**" between slashes (or at either end) crosses directories, and
// bracket expressions, "?" and ranges work on bytes, exactly as git compares
// them. Within one file the last matching pattern wins.
//
// Each line is compiled into a short token program so that matching an entry
// allocates nothing and costs time in proportion to the patterns, never to
// the size of the vault. Lines without any wildcard, and "*suffix" lines, take
// a plain byte comparison instead of the glob matcher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::gitignore {

// What one ignore file (or a whole chain of them) says about a path.
enum class Verdict {
  None,       // no pattern matches: the next source decides
  Ignore,     // "*.pdf" matches "a.pdf": the entry is skipped
  Whitelist,  // "!keep.pdf" matches "keep.pdf": the entry is kept, even if hidden
};

// A line that is not a valid pattern, with its 1-based line number, the line
// as written and why it was refused ("unclosed character class").
struct InvalidLine {
  std::size_t line_number;
  std::string line;
  std::string reason;
};

// The compiled patterns of one ignore file, in file order.
class Matcher {
 public:
  Matcher() = default;

  // Compiles every line of `text`. Blank lines and comments are skipped;
  // invalid lines are dropped and, when `invalid` is not null, appended there
  // so the caller can decide whether they matter. Never fails otherwise.
  static Matcher parse(std::string_view text, std::vector<InvalidLine>* invalid = nullptr);

  // True when the file held no usable pattern.
  bool empty() const { return patterns_.empty(); }
  std::size_t size() const { return patterns_.size(); }

  // The verdict of the last pattern matching `relative_path` (relative to the
  // ignore file's directory, components separated by single "/", no leading
  // or trailing "/"); `is_dir` tells whether the entry is a directory, which
  // directory-only patterns ("build/") require.
  Verdict matched(std::string_view relative_path, bool is_dir) const;

 private:
  enum class Op : std::uint8_t {
    Byte,     // one literal byte
    AnyByte,  // "?": one byte other than "/"
    Class,    // "[a-z]": one byte of a set (never "/")
    Star,     // "*": any run of bytes without "/"
    AnyPath,  // "**" at the end or before an escaped slash: any run of bytes
    Dirs,     // "**/" (leading or between slashes): nothing, or anything ending in "/"
  };
  struct Token {
    Op op;
    unsigned char byte;       // Byte
    std::uint32_t class_set;  // Class: index into classes_
  };
  enum class Shape : std::uint8_t {
    Literal,  // no wildcard: compare bytes
    Suffix,   // "*" then no wildcard: compare the end
    Glob,     // anything else: run the tokens
  };
  struct Pattern {
    std::uint32_t first_token;
    std::uint32_t token_count;
    Shape shape;
    bool negated;
    bool dir_only;
    bool basename;        // no slash: matched against the last component only
    std::string literal;  // Literal, Suffix: the bytes to compare; Glob: the bytes it must end with
  };
  using ByteSet = std::array<std::uint64_t, 4>;

  // Adds one line's pattern; returns the reason when the line is invalid.
  std::string_view add_line(std::string_view line);
  bool pattern_matches(const Pattern& pattern, std::string_view path,
                       std::string_view basename) const;
  bool glob_matches(const Token* tokens, std::size_t count, std::string_view text) const;

  std::vector<Pattern> patterns_;
  std::vector<Token> tokens_;
  std::vector<ByteSet> classes_;
};

}  // namespace tarnwick::gitignore
