// The ignore matcher's verdicts against git's own. Every row builds a small
// repository with .gitignore files at one or more levels and real files and
// directories (directory-only patterns depend on what is on disk), asks
// `git check-ignore` about every path and every parent directory, and
// requires the matcher (and then the whole walk) to agree.
#include "walker/gitignore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/program_runner.hpp"
#include "support/scoped_env.hpp"
#include "walker/walker.hpp"

namespace tarnwick {
namespace {

using gitignore::Matcher;
using gitignore::Verdict;

struct IgnoreFile {
  std::string dir;  // "" is the repository top
  std::string text;
};

struct Case {
  std::string name;
  std::vector<IgnoreFile> files;
  std::vector<std::string> paths;  // "d/" is a directory, anything else a file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case CASES[] = {
    {"BasenameAtEveryDepth",
     {{"", "foo\n"}},
     {"foo", "a/foo", "a/b/foo", "foobar", "a/xfoo", "c/foo/"}},
    {"DirectoryOnly", {{"", "build/\n"}}, {"build/", "a/build/", "b/build", "build.txt"}},
    {"LeadingSlashAnchors", {{"", "/root.txt\n"}}, {"root.txt", "a/root.txt"}},
    {"MiddleSlashAnchors", {{"", "a/b\n"}}, {"a/b", "x/a/b", "a/c/", "a/bb"}},
    {"StarSuffix", {{"", "*.log\n"}}, {"x.log", "a/y.log", ".log", "a/b.log.txt", "logs/"}},
    {"StarStaysInOneComponent", {{"", "a/*.md\n"}}, {"a/x.md", "a/b/x.md", "a/.md", "b/a/x.md"}},
    {"StarInTheMiddle",
     {{"", "pre*post\n"}},
     {"prepost", "pre-x-post", "a/preXpost", "prepost.md"}},
    {"QuestionMarkIsOneByte",
     {{"", "?.txt\n??.bin\n"}},
     {"a.txt", "ab.txt", "\xC3\xA9.txt", "\xC3\xA9.bin", "x/b.txt"}},
    {"LeadingDoubleStar", {{"", "**/logs\n"}}, {"logs/", "a/logs/", "a/b/logs", "a/xlogs"}},
    {"LeadingDoubleStarWithPath",
     {{"", "**/logs/debug.log\n"}},
     {"logs/debug.log", "a/logs/debug.log", "a/logs/x/debug.log"}},
    {"TrailingDoubleStar", {{"", "abc/**\n"}}, {"abc/", "abc/x", "abc/d/y", "x/abc/y"}},
    {"MiddleDoubleStar",
     {{"", "a/**/b\n"}},
     {"a/b", "a/x/b", "a/x/y/b", "a/xb", "a/x/yb", "z/a/b"}},
    {"DoubleStarInsideANameIsAStar",
     {{"", "a**b\nx/**y\n"}},
     {"ab", "aXXb", "q/aXb", "x/y", "x/zy", "x/z/y"}},
    {"DoubleStarAfterPlainPrefix",
     {{"", "a/b**\nx**/y\n"}},
     {"a/b", "a/bc", "a/b/c/d", "a/bc/d", "xy", "xq/y", "x/y", "x/q/y", "xz"}},
    {"DoubleStarAlone", {{"", "sub/**\n!sub/keep/\n"}}, {"sub/a", "sub/keep/b", "sub/other/c"}},
    {"BracketSetAndRange", {{"", "[abc].txt\n[x-z]1\n"}}, {"a.txt", "d.txt", "y1", "w1", "A.txt"}},
    {"BracketNegation", {{"", "[!abc].neg\n[^x-z].hat\n"}}, {"a.neg", "d.neg", "x.hat", "q.hat"}},
    {"BracketClosingFirstAndDash",
     {{"", "[]]x\n[!]]y\n[a-]z\n"}},
     {"]x", "ax", "]y", "ay", "-z", "az", "bz"}},
    {"BracketClasses",
     {{"", "[[:digit:]]d\n[[:upper:][:space:]]u\n"}},
     {"1d", "ad", "Au", " u", "au"}},
    {"BracketEscapes", {{"", "[\\]a]e\n"}}, {"]e", "ae", "\\e"}},
    {"BackslashEscapes",
     {{"", "\\#hash\n\\!bang\n\\*star\na\\?b\n"}},
     {"#hash", "!bang", "*star", "xstar", "a?b", "axb"}},
    {"CommentsAndBlankLines", {{"", "#foo\n\n   \nbar\n"}}, {"#foo", "foo", "bar"}},
    {"TrailingSpaces", {{"", "trail   \nspace\\ \n"}}, {"trail", "trail ", "space ", "space"}},
    {"CarriageReturnLineEnds", {{"", "one\r\ntwo\r\n"}}, {"one", "two", "three"}},
    {"LastLineWithoutNewline", {{"", "a\nlast"}}, {"last", "a"}},
    {"NegationLastMatchWins",
     {{"", "*.pdf\n!keep.pdf\n"}},
     {"a.pdf", "keep.pdf", "d/keep.pdf", "d/x.pdf"}},
    {"NegationThenExcludeAgain", {{"", "!keep.pdf\n*.pdf\n"}}, {"keep.pdf", "a.pdf"}},
    {"NegationInDeeperFile",
     {{"", "*.pdf\n"}, {"d", "!keep.pdf\n"}},
     {"keep.pdf", "d/keep.pdf", "d/e/keep.pdf", "d/x.pdf"}},
    {"NoReincludeBelowExcludedDirectory",
     {{"", "d/\n!d/keep.txt\n"}},
     {"d/keep.txt", "d/other.txt"}},
    {"ReincludeBelowExcludedContents", {{"", "d/*\n!d/keep.txt\n"}}, {"d/keep.txt", "d/other.txt"}},
    {"DeeperFileAnchorsAtItsDirectory",
     {{"sub", "/top.txt\nx/y\n"}},
     {"top.txt", "sub/top.txt", "sub/x/top.txt", "sub/x/y", "x/y"}},
    {"DeepestFileDecides",
     {{"", "!important.md\n"}, {"sub", "*.md\n"}},
     {"important.md", "sub/important.md", "sub/other.md"}},
    {"ThreeLevels",
     {{"", "*.tmp\n"}, {"a", "!*.tmp\n"}, {"a/b", "x.tmp\n"}},
     {"r.tmp", "a/r.tmp", "a/b/x.tmp", "a/b/y.tmp", "a/b/c/x.tmp"}},
    {"AnchoredStar", {{"", "/*\n!/keep/\n"}}, {"top", "keep/inner", "other/inner"}},
    {"StarDirectoryOnly", {{"", "*/\n"}}, {"file", "dir/", "dir2/inner"}},
    {"CaseSensitive", {{"", "Readme.md\n"}}, {"Readme.md", "README.md", "readme.md"}},
    {"NamesWithSpacesAndDashes", {{"", "-x file\n* y\n"}}, {"-x file", "a y", "-x"}},
    {"InvalidLinesNeverMatch",
     {{"", "[abc\nfoo\\\n[[:nope:]]x\nok\n"}},
     {"[abc", "a", "foo\\", "foo", "nx", "ok"}},
    {"DoubleSlashNeverMatches", {{"", "//x\n"}}, {"x", "a/x"}},
    {"EscapedSlashAfterDoubleStar", {{"", "a/**\\/b\n"}}, {"a/b", "a/x/b"}},
};

std::string find_git() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/git";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool is_dir_path(const std::string& p) { return !p.empty() && p.back() == '/'; }
std::string strip_slash(const std::string& p) {
  return is_dir_path(p) ? p.substr(0, p.size() - 1) : p;
}

// Every proper parent directory of `path`, shallowest first.
std::vector<std::string> parents(const std::string& path) {
  std::vector<std::string> out;
  for (std::size_t pos = path.find('/'); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    out.push_back(path.substr(0, pos));
  }
  return out;
}

// What to ask git about for `paths` (a trailing "/" marks a directory):
// each path and every parent of it, and which of them are directories.
std::pair<std::set<std::string>, std::set<std::string>> queries_for(
    const std::vector<std::string>& paths) {
  std::set<std::string> queries;
  std::set<std::string> directories;
  for (const std::string& p : paths) {
    queries.insert(strip_slash(p));
    if (is_dir_path(p)) directories.insert(strip_slash(p));
    for (const std::string& parent : parents(strip_slash(p))) {
      queries.insert(parent);
      directories.insert(parent);
    }
  }
  return {queries, directories};
}

std::string ignore_file_path(const IgnoreFile& f) {
  return f.dir.empty() ? ".gitignore" : f.dir + "/.gitignore";
}

// The fixture repository of one row, with empty global and system git
// configuration.
class Repository {
 public:
  explicit Repository(const Case& c) {
    std::vector<harness::FixtureFile> tree;
    for (const std::string& p : c.paths) tree.push_back({p, is_dir_path(p) ? "" : "x"});
    for (const IgnoreFile& f : c.files) tree.push_back({ignore_file_path(f), f.text});
    harness::write_tree(dir_ / "repo", tree);
    env_.environment["HOME"] = dir_.path();
    env_.environment["XDG_CONFIG_HOME"] = dir_ / "config";
    env_.environment["GIT_CONFIG_NOSYSTEM"] = "1";
    env_.working_directory = dir_ / "repo";
    git_ = find_git();
    const harness::RunResult init = harness::run_process(git_, {"git", "init", "-q"}, env_);
    EXPECT_EQ(init.exit_status, 0) << harness::describe(init);
    harness::write_file(dir_ / "repo/.git/info/exclude", "");
  }

  std::string root() const { return dir_ / "repo"; }
  const std::string& home() const { return dir_.path(); }

  // git's verdict for each of `queries` (relative paths without a trailing
  // slash): Ignore, Whitelist (a "!" pattern matched) or None.
  std::map<std::string, Verdict> git_verdicts(const std::set<std::string>& queries) const {
    // Asked in batches small enough for any pipe buffer, so git never waits
    // to write its answers while the test is still writing questions.
    constexpr std::size_t BATCH_BYTES = 8192;
    std::map<std::string, Verdict> out;
    harness::RunOptions options = env_;
    for (auto it = queries.begin(); it != queries.end();) {
      options.input.clear();
      while (it != queries.end() && options.input.size() < BATCH_BYTES)
        options.input += *it++ + '\0';
      ask(options, out);
    }
    EXPECT_EQ(out.size(), queries.size());
    return out;
  }

 private:
  void ask(const harness::RunOptions& options, std::map<std::string, Verdict>& out) const {
    const harness::RunResult r =
        harness::run_process(git_,
                             {"git", "-c", "core.excludesFile=/dev/null", "check-ignore",
                              "--no-index", "-v", "-n", "-z", "--stdin"},
                             options);
    EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 1) << harness::describe(r);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
      if (r.out[i] == '\0') {
        fields.push_back(r.out.substr(start, i - start));
        start = i + 1;
      }
    }
    EXPECT_EQ(fields.size() % 4, 0u) << "unexpected check-ignore output: " << r.out;
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
      const std::string& source = fields[i];
      const std::string& pattern = fields[i + 2];
      const std::string& path = fields[i + 3];
      out[path] = source.empty()                            ? Verdict::None
                  : (!pattern.empty() && pattern[0] == '!') ? Verdict::Whitelist
                                                            : Verdict::Ignore;
    }
  }

  harness::TempDir dir_;
  harness::RunOptions env_;
  std::string git_;
};

// The matcher's verdict for one path under the row's ignore files: the
// deepest file with a matching pattern decides.
Verdict chained_verdict(const std::vector<std::pair<std::string, Matcher>>& files,
                        const std::string& path, bool is_dir) {
  for (const auto& [dir, matcher] : files) {
    if (!dir.empty() && path.compare(0, dir.size() + 1, dir + "/") != 0) continue;
    const std::string relative = dir.empty() ? path : path.substr(dir.size() + 1);
    const Verdict v = matcher.matched(relative, is_dir);
    if (v != Verdict::None) return v;
  }
  return Verdict::None;
}

class GitignoreAgreesWithGit : public ::testing::TestWithParam<Case> {};

TEST_P(GitignoreAgreesWithGit, OnEveryPathAndParent) {
  const Case& c = GetParam();
  if (find_git().empty()) GTEST_SKIP() << "git is not installed";
  Repository repo(c);

  std::vector<std::pair<std::string, Matcher>> files;
  for (const IgnoreFile& f : c.files) files.emplace_back(f.dir, Matcher::parse(f.text));
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

  const auto asked = queries_for(c.paths);
  const std::set<std::string>& queries = asked.first;
  const std::set<std::string>& directories = asked.second;
  const std::map<std::string, Verdict> git = repo.git_verdicts(queries);

  auto excluded = [&](const std::string& path, auto verdict_of) {
    for (const std::string& parent : parents(path)) {
      if (verdict_of(parent, true) == Verdict::Ignore) return true;
    }
    return verdict_of(path, directories.count(path) != 0) == Verdict::Ignore;
  };
  auto git_of = [&](const std::string& p, bool) {
    const auto it = git.find(p);
    return it == git.end() ? Verdict::None : it->second;
  };
  auto ours_of = [&](const std::string& p, bool is_dir) {
    return chained_verdict(files, p, is_dir);
  };

  for (const std::string& q : queries) {
    SCOPED_TRACE("path " + q);
    const bool git_excluded = excluded(q, git_of);
    EXPECT_EQ(excluded(q, ours_of), git_excluded);
    bool parent_excluded = false;
    for (const std::string& parent : parents(q))
      parent_excluded |= git_of(parent, true) == Verdict::Ignore;
    // Below an excluded directory git reports the directory's pattern; the
    // three-way verdict is comparable only where no parent is excluded.
    if (!parent_excluded) {
      EXPECT_EQ(static_cast<int>(ours_of(q, directories.count(q) != 0)),
                static_cast<int>(git_of(q, false)));
    }
  }
}

// The whole walk over the same repository lists exactly the files git does
// not ignore (the .gitignore files themselves included, since hidden files
// are kept here).
TEST_P(GitignoreAgreesWithGit, WalkListsWhatGitKeeps) {
  const Case& c = GetParam();
  if (find_git().empty()) GTEST_SKIP() << "git is not installed";
  Repository repo(c);
  harness::ScopedEnv env;
  env.set("HOME", repo.home());
  env.set("XDG_CONFIG_HOME", std::nullopt);

  std::set<std::string> queries;
  std::set<std::string> files;
  for (const std::string& p : c.paths) {
    queries.insert(strip_slash(p));
    if (!is_dir_path(p)) files.insert(p);
    for (const std::string& parent : parents(strip_slash(p))) queries.insert(parent);
  }
  for (const IgnoreFile& f : c.files) {
    queries.insert(ignore_file_path(f));
    files.insert(ignore_file_path(f));
  }
  const std::map<std::string, Verdict> git = repo.git_verdicts(queries);
  std::set<std::string> expected;
  for (const std::string& f : files) {
    bool out = git.count(f) != 0 && git.at(f) == Verdict::Ignore;
    for (const std::string& parent : parents(f))
      out |= git.count(parent) != 0 && git.at(parent) == Verdict::Ignore;
    if (!out) expected.insert(f);
  }

  WalkSettings settings;
  settings.skip_hidden = false;
  settings.entry_filter = [](const WalkEntry& e) {
    return e.path.size() < 5 || e.path.substr(e.path.size() - 5) != "/.git";
  };
  const auto listed = vault_contents(repo.root(), settings);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  std::set<std::string> got;
  for (const std::string& p : *listed) got.insert(p.substr(repo.root().size() + 1));
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Patterns, GitignoreAgreesWithGit, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// Lines that cannot be patterns are reported with their line numbers; the
// valid lines of the same file still apply.
TEST(GitignoreParse, ReportsInvalidLinesAndKeepsTheRest) {
  struct Row {
    std::string text;
    std::vector<std::size_t> invalid_lines;
    std::size_t patterns;
  };
  const Row rows[] = {
      {"ok\n[abc\n", {2}, 1},
      {"a\\\nb\n", {1}, 1},
      {"[[:nope:]]\n[[:alpha:]]\n", {1}, 1},
      {"[]\n[!]\n[]]\n", {1, 2}, 1},
      {"# comment\n\n!\n/\nx\n", {}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<gitignore::InvalidLine> invalid;
    const Matcher m = Matcher::parse(row.text, &invalid);
    std::vector<std::size_t> lines;
    for (const auto& bad : invalid) lines.push_back(bad.line_number);
    EXPECT_EQ(lines, row.invalid_lines);
    EXPECT_EQ(m.size(), row.patterns);
  }
  EXPECT_EQ(Matcher::parse("ok\n[abc\n").matched("[abc", false), Verdict::None);
  EXPECT_EQ(Matcher::parse("ok\n[abc\n").matched("ok", false), Verdict::Ignore);
}

// Patterns built to make a backtracking matcher explode still answer at
// once: the matcher's work is bounded by text length times pattern length.
TEST(GitignoreParse, PathologicalPatternsStayCheap) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "*b";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "**/a";
  deep += "/b";
  const Matcher m = Matcher::parse(pattern + "\n" + deep + "\n");
  std::string name(4000, 'a');
  EXPECT_EQ(m.matched(name, false), Verdict::None);
  std::string path;
  for (int i = 0; i < 400; ++i) path += "a/";
  path += "c";
  EXPECT_EQ(m.matched(path, false), Verdict::None);
  EXPECT_EQ(m.matched(path.substr(0, path.size() - 1) + "b", false), Verdict::Ignore);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Generated patterns over a small alphabet rich in wildcards, brackets,
// escapes and slashes, each in the .gitignore of its own directory and
// checked against generated paths there: the corners no hand-written table
// thinks of.
TEST(GitignoreGenerated, AgreesWithGit) {
  if (find_git().empty()) GTEST_SKIP() << "git is not installed";
  std::uint64_t state = 20261220;
  auto below = [&state](std::size_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  };
  // Pieces that make patterns likely to match, and raw bytes that make
  // them odd (unclosed brackets, dangling escapes, stray "!").
  const std::vector<std::string> pieces = {
      "a",    "b",     "ab",   "*",   "**",  "?", "/", "/", "*/", "**/", "[ab]", "[!a]",
      "[^b]", "[a-b]", "[]a]", "\\a", "\\*", "[", "]", "!", " ",  "-",   "\\",   "[[:alpha:]]"};
  const std::string name_alphabet = "aaabbb-*";
  constexpr std::size_t PATTERNS = 300;
  constexpr std::size_t PATHS_PER_PATTERN = 8;

  Case c{"generated", {}, {}};
  std::vector<std::string> pattern_texts;
  std::vector<std::vector<std::string>> texts(PATTERNS);
  for (std::size_t i = 0; i < PATTERNS; ++i) {
    std::string pattern;
    if (below(4) == 0) pattern += '!';
    if (below(6) == 0) pattern += '/';
    const std::size_t length = 1 + below(4);
    for (std::size_t k = 0; k < length; ++k) pattern += pieces[below(pieces.size())];
    if (below(6) == 0) pattern += '/';
    pattern_texts.push_back(pattern);
    const std::string dir = "p" + std::to_string(i);
    c.files.push_back({dir, pattern + "\n"});
    std::set<std::string> paths;
    for (std::size_t t = 0; t < PATHS_PER_PATTERN; ++t) {
      std::string path;
      const std::size_t components = 1 + below(3);
      for (std::size_t k = 0; k < components; ++k) {
        if (k > 0) path += '/';
        const std::size_t n = 1 + below(2);
        for (std::size_t j = 0; j < n; ++j) path += name_alphabet[below(name_alphabet.size())];
      }
      paths.insert(path);
    }
    // A path that is another's parent must be a directory.
    for (const std::string& p : paths) {
      bool is_parent = false;
      for (const std::string& q : paths) is_parent |= q.compare(0, p.size() + 1, p + "/") == 0;
      texts[i].push_back(is_parent ? p + "/" : p);
      c.paths.push_back(dir + "/" + texts[i].back());
    }
  }
  Repository repo(c);

  const std::map<std::string, Verdict> git = repo.git_verdicts(queries_for(c.paths).first);
  auto git_of = [&](const std::string& p) {
    const auto it = git.find(p);
    return it == git.end() ? Verdict::None : it->second;
  };

  for (std::size_t i = 0; i < PATTERNS; ++i) {
    const Matcher m = Matcher::parse(pattern_texts[i] + "\n");
    const std::string dir = "p" + std::to_string(i) + "/";
    for (const std::string& text : texts[i]) {
      // Walk down the path as the walk does: the first excluded component
      // ends it; every step must agree with git.
      const std::string path = strip_slash(text);
      for (std::size_t end = path.find('/');; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        const bool is_dir = end != std::string::npos || is_dir_path(text);
        SCOPED_TRACE("pattern '" + pattern_texts[i] + "' path '" + prefix + "'");
        const Verdict ours = m.matched(prefix, is_dir);
        EXPECT_EQ(static_cast<int>(ours), static_cast<int>(git_of(dir + prefix)));
        if (ours == Verdict::Ignore || end == std::string::npos) break;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
