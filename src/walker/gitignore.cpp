// Compiling and matching gitignore patterns. The line rules (comments,
// trailing spaces, "!", trailing "/", anchoring) and the glob rules mirror
// git's so that an entry is ignored here exactly when git would ignore it.
//
// The glob matcher keeps two resumption points instead of recursing: the
// latest "*" (which may only grow within one component) and the latest "**"
// (which may grow across components). A later wildcard of either kind can
// absorb whatever an earlier one would have absorbed, so older points are
// never needed again, and the time is bounded by the text length times the
// pattern length, whatever the pattern.
#include "walker/gitignore.hpp"

#include <limits>

namespace tarnwick::gitignore {
namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// A line may keep one escaped trailing space ("a\ "); unescaped trailing
// spaces go. A backslash at the very end keeps the line as it is, which
// then fails to compile as a dangling escape.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t end = line.size();
  std::size_t first_trailing_space = NONE;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      if (first_trailing_space == NONE) first_trailing_space = i;
      continue;
    }
    if (c == '\\') {
      ++i;
      if (i == line.size()) return line;
    }
    first_trailing_space = NONE;
  }
  if (first_trailing_space != NONE) end = first_trailing_space;
  return line.substr(0, end);
}

// The character classes of bracket expressions, for ASCII bytes only, as git
// defines them (its "space" is tab, line feed, carriage return and space).
bool class_contains(std::string_view name, unsigned char c, bool& known) {
  known = true;
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool print = c >= 0x20 && c <= 0x7e;
  const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return (c < 0x20 && !space) || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return c > 0x20 && c <= 0x7e;
  if (name == "lower") return lower;
  if (name == "print") return print;
  if (name == "punct") return c > 0x20 && c <= 0x7e && !upper && !lower && !digit;
  if (name == "space") return space;
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  known = false;
  return false;
}

}  // namespace

Matcher Matcher::parse(std::string_view text, std::vector<InvalidLine>* invalid) {
  Matcher m;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.back() == '\r') line.remove_suffix(1);
    const std::string_view reason = m.add_line(trim_trailing_spaces(line));
    if (!reason.empty() && invalid != nullptr) {
      invalid->push_back(InvalidLine{line_number, std::string(line), std::string(reason)});
    }
  }
  return m;
}

std::string_view Matcher::add_line(std::string_view line) {
  Pattern p{};
  if (!line.empty() && line.front() == '!') {
    p.negated = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    p.dir_only = true;
    line.remove_suffix(1);
  }
  p.basename = line.find('/') == std::string_view::npos;
  if (!p.basename && line.front() == '/') line.remove_prefix(1);
  if (line.empty()) return {};  // "!", "/", "//": nothing can match

  const std::size_t first_token = tokens_.size();
  const std::size_t first_class = classes_.size();
  auto fail = [&](std::string_view reason) {
    tokens_.resize(first_token);
    classes_.resize(first_class);
    return reason;
  };
  const std::size_t n = line.size();
  // Git compares an anchored pattern's leading run of plain bytes on its own
  // and globs only the rest, so a "**" right after that run counts as if it
  // began the pattern: "a/b**" matches "a/b/c/d" and "x**/y" matches "xy".
  const std::size_t plain_prefix = p.basename ? NONE : line.find_first_of("*?[\\");
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\') {
      if (i + 1 == n) return fail("dangling escape at the end of the pattern");
      tokens_.push_back(Token{Op::Byte, static_cast<unsigned char>(line[i + 1]), 0});
      i += 2;
    } else if (c == '?') {
      tokens_.push_back(Token{Op::AnyByte, 0, 0});
      ++i;
    } else if (c == '*') {
      std::size_t j = i;
      while (j < n && line[j] == '*') ++j;
      const bool at_boundary_before = i == 0 || line[i - 1] == '/' || i == plain_prefix;
      const bool escaped_slash_after = j + 1 < n && line[j] == '\\' && line[j + 1] == '/';
      if (j - i >= 2 && at_boundary_before && j < n && line[j] == '/') {
        tokens_.push_back(Token{Op::Dirs, 0, 0});
        i = j + 1;
      } else if (j - i >= 2 && at_boundary_before && (j == n || escaped_slash_after)) {
        tokens_.push_back(Token{Op::AnyPath, 0, 0});
        i = j;
      } else {
        tokens_.push_back(Token{Op::Star, 0, 0});
        i = j;
      }
    } else if (c == '[') {
      // A bracket expression. The first member may be "]" itself; "!" or
      // "^" first negates; "a-z" is a byte range unless "-" comes first or
      // last; "[:alpha:]" names a class; a backslash escapes one byte.
      ByteSet set{};
      auto add = [&set](unsigned char b) { set[b >> 6] |= std::uint64_t{1} << (b & 63); };
      std::size_t k = i + 1;
      bool negate = false;
      if (k < n && (line[k] == '!' || line[k] == '^')) {
        negate = true;
        ++k;
      }
      unsigned char prev = 0;
      bool have_prev = false;
      bool first = true;
      while (true) {
        if (k >= n) return fail("unclosed character class");
        unsigned char b = static_cast<unsigned char>(line[k]);
        if (b == ']' && !first) break;
        first = false;
        if (b == '\\') {
          if (++k >= n) return fail("unclosed character class");
          b = static_cast<unsigned char>(line[k]);
          add(b);
          prev = b;
          have_prev = true;
        } else if (b == '-' && have_prev && k + 1 < n && line[k + 1] != ']') {
          ++k;
          unsigned char hi = static_cast<unsigned char>(line[k]);
          if (hi == '\\') {
            if (++k >= n) return fail("unclosed character class");
            hi = static_cast<unsigned char>(line[k]);
          }
          for (unsigned v = prev; v <= hi; ++v) add(static_cast<unsigned char>(v));
          have_prev = false;
        } else if (b == '[' && k + 1 < n && line[k + 1] == ':') {
          std::size_t close = line.find(']', k + 2);
          if (close == std::string_view::npos) return fail("unclosed character class");
          if (close < k + 3 || line[close - 1] != ':') {
            add('[');  // no ":]": the "[" is an ordinary member
            prev = '[';
            have_prev = true;
          } else {
            const std::string_view name = line.substr(k + 2, close - k - 3);
            for (unsigned v = 0; v < 256; ++v) {
              bool known = true;
              if (class_contains(name, static_cast<unsigned char>(v), known)) {
                add(static_cast<unsigned char>(v));
              }
              if (!known) return fail("unknown character class name");
            }
            k = close;
            have_prev = false;
          }
        } else {
          add(b);
          prev = b;
          have_prev = true;
        }
        ++k;
      }
      if (negate) {
        for (auto& word : set) word = ~word;
      }
      set['/' >> 6] &= ~(std::uint64_t{1} << ('/' & 63));  // a bracket never matches "/"
      tokens_.push_back(Token{Op::Class, 0, static_cast<std::uint32_t>(classes_.size())});
      classes_.push_back(set);
      i = k + 1;
    } else {
      tokens_.push_back(Token{Op::Byte, c, 0});
      ++i;
    }
  }

  p.first_token = static_cast<std::uint32_t>(first_token);
  p.token_count = static_cast<std::uint32_t>(tokens_.size() - first_token);
  std::size_t literal_from = 0;
  if (p.basename && tokens_[first_token].op == Op::Star) literal_from = 1;
  bool plain = true;
  for (std::size_t t = first_token + literal_from; t < tokens_.size(); ++t) {
    if (tokens_[t].op != Op::Byte) plain = false;
  }
  if (plain) {
    p.shape = literal_from == 0 ? Shape::Literal : Shape::Suffix;
    for (std::size_t t = first_token + literal_from; t < tokens_.size(); ++t) {
      p.literal.push_back(static_cast<char>(tokens_[t].byte));
    }
    // The tokens are no longer needed; a plain comparison is enough.
    tokens_.resize(first_token);
    p.token_count = 0;
  } else {
    // The bytes after the last wildcard must end the text: checking them
    // first turns most entries away without running the glob.
    p.shape = Shape::Glob;
    std::size_t t = tokens_.size();
    while (t > first_token && tokens_[t - 1].op == Op::Byte) --t;
    for (; t < tokens_.size(); ++t) p.literal.push_back(static_cast<char>(tokens_[t].byte));
  }
  patterns_.push_back(std::move(p));
  return {};
}

Verdict Matcher::matched(std::string_view relative_path, bool is_dir) const {
  const std::size_t slash = relative_path.rfind('/');
  const std::string_view basename =
      slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (pattern_matches(*it, relative_path, basename)) {
      return it->negated ? Verdict::Whitelist : Verdict::Ignore;
    }
  }
  return Verdict::None;
}

bool Matcher::pattern_matches(const Pattern& pattern, std::string_view path,
                              std::string_view basename) const {
  const std::string_view text = pattern.basename ? basename : path;
  switch (pattern.shape) {
    case Shape::Literal:
      return text == pattern.literal;
    case Shape::Suffix:
      return text.size() >= pattern.literal.size() &&
             text.substr(text.size() - pattern.literal.size()) == pattern.literal;
    case Shape::Glob:
      if (text.size() < pattern.literal.size() ||
          text.substr(text.size() - pattern.literal.size()) != pattern.literal) {
        return false;
      }
      return glob_matches(tokens_.data() + pattern.first_token, pattern.token_count, text);
  }
  return false;
}

bool Matcher::glob_matches(const Token* tokens, std::size_t count, std::string_view text) const {
  const std::size_t n = text.size();
  std::size_t pi = 0;
  std::size_t ti = 0;
  std::size_t star_p = NONE;  // token index of the latest "*"
  std::size_t star_t = 0;     // where the text after that "*" currently starts
  std::size_t deep_p = NONE;  // token index of the latest "**"
  std::size_t deep_t = 0;
  while (true) {
    if (pi < count) {
      const Token& tok = tokens[pi];
      const unsigned char b = ti < n ? static_cast<unsigned char>(text[ti]) : 0;
      switch (tok.op) {
        case Op::Byte:
          if (ti < n && b == tok.byte) {
            ++pi;
            ++ti;
            continue;
          }
          break;
        case Op::AnyByte:
          if (ti < n && b != '/') {
            ++pi;
            ++ti;
            continue;
          }
          break;
        case Op::Class: {
          const ByteSet& set = classes_[tok.class_set];
          if (ti < n && ((set[b >> 6] >> (b & 63)) & 1) != 0) {
            ++pi;
            ++ti;
            continue;
          }
          break;
        }
        case Op::Star:
          star_p = pi;
          star_t = ti;
          ++pi;
          continue;
        case Op::AnyPath:
        case Op::Dirs:
          deep_p = pi;
          deep_t = ti;
          star_p = NONE;
          ++pi;
          continue;
      }
    } else if (ti == n) {
      return true;
    }
    // Mismatch: let the latest "*" take one more byte of its component, or
    // else the latest "**" take more of the path.
    if (star_p != NONE && star_t < n && text[star_t] != '/') {
      ti = ++star_t;
      pi = star_p + 1;
      continue;
    }
    star_p = NONE;
    if (deep_p != NONE) {
      if (tokens[deep_p].op == Op::AnyPath) {
        if (deep_t < n) {
          ti = ++deep_t;
          pi = deep_p + 1;
          continue;
        }
      } else {
        // "**/" covers nothing or whole components: resume after the next "/".
        std::size_t k = deep_t;
        while (k < n && text[k] != '/') ++k;
        if (k < n) {
          deep_t = k + 1;
          ti = deep_t;
          pi = deep_p + 1;
          continue;
        }
      }
    }
    return false;
  }
}

}  // namespace tarnwick::gitignore
