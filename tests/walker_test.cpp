// The vault walk over fixture trees: which sources apply where and in which
// precedence, the hidden rule, repository detection, the global excludes
// file found through HOME and XDG_CONFIG_HOME, links, single files, odd
// names, the order of the list and failures.
#include "walker/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/program_runner.hpp"
#include "support/scoped_env.hpp"
#include "support/unprivileged.hpp"
#include "walker/git_sources.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;

// Every walk test runs with HOME in an empty temporary directory and without
// XDG_CONFIG_HOME, so the user's own git configuration never takes part.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", home_.path());
    env_.set("XDG_CONFIG_HOME", std::nullopt);
  }

  // The listed paths below `root`, relative to it, as a set.
  static std::set<std::string> relative_set(const std::vector<std::string>& listed,
                                            const std::string& root) {
    std::set<std::string> out;
    for (const std::string& p : listed) {
      // The compared prefix includes the slash, so `root` must come without a trailing one: with
      // root "/t/v", "/t/v/s/b.md" passes and is stored as "s/b.md", while "/t/vx/b.md" fails.
      EXPECT_EQ(p.compare(0, root.size() + 1, root + "/"), 0) << p;
      out.insert(p.substr(root.size() + 1));
    }
    return out;
  }

  // Walks `root` and reduces the list to relative paths. A failed walk is recorded as a test
  // failure before the empty set is returned, so a case that expects an empty set does not pass by
  // way of an error. The set carries no order; the tests of order look at the list itself.
  std::set<std::string> walk_set(const std::string& root, const WalkSettings& settings = {}) {
    const auto listed = vault_contents(root, settings);
    EXPECT_TRUE(listed.has_value())
        << (listed ? "" : listed.error().path + ": " + listed.error().message);
    return listed ? relative_set(*listed, root) : std::set<std::string>{};
  }

  harness::TempDir home_;
  harness::TempDir dir_;
  // Declared after the two directories, so it is destroyed before them.
  harness::ScopedEnv env_;
};

// Cases fill this by position, so one that changes only the ignore file's name must also spell out
// the two flags before it.
struct PrecedenceCase {
  std::string name;
  std::vector<FixtureFile> tree;
  std::set<std::string> expected;
  bool skip_hidden = true;
  bool use_git_ignore = true;
  std::string ignore_file_name = ".export-ignore";
};

// Together the cases fix the ranking of the sources: the program's ignore file, then .gitignore,
// then info/exclude. Depth counts only within one source. With "x.md" in the top .export-ignore
// and "!x.md" in d/.gitignore, d/x.md stays out, because the program's file has decided before the
// deeper .gitignore is asked.
TEST_F(WalkTest, SourcesAndPrecedence) {
  // Ignore files are themselves entries: the dotted ones are missing from the results through the
  // hidden rule, while "rules" and elsewhere/gitdir/info/exclude are listed like other files. In
  // the linked work tree case, "../.." is taken from main/.git/worktrees/w and leads to main/.git,
  // whose info/exclude drops a.secret; the "c.md" line in the work tree's own info/exclude does
  // not count, so c.md stays.
  const PrecedenceCase cases[] = {
      {"private directories at any depth",
       {{".export-ignore", "private/\n"},
        {"a.md", ""},
        {"private/b.md", ""},
        {"x/private/c.md", ""},
        {"x/privateer.md", ""}},
       {"a.md", "x/privateer.md"}},
      {"a subdirectory's file covers its own tree, anchored there",
       {{"sub/.export-ignore", "/top.md\nany.md\n"},
        {"top.md", ""},
        {"any.md", ""},
        {"sub/top.md", ""},
        {"sub/any.md", ""},
        {"sub/deep/top.md", ""},
        {"sub/deep/any.md", ""}},
       {"top.md", "any.md", "sub/deep/top.md"}},
      {"a deeper negation re-includes",
       {{".export-ignore", "*.pdf\n"},
        {"a.pdf", ""},
        {"d/.export-ignore", "!keep.pdf\n"},
        {"d/keep.pdf", ""},
        {"d/other.pdf", ""},
        {"keep.pdf", ""}},
       {"d/keep.pdf"}},
      {".gitignore outside any repository has no effect",
       {{".gitignore", "*.md\n"}, {"a.md", ""}, {"sub/.gitignore", "*\n"}, {"sub/b.md", ""}},
       {"a.md", "sub/b.md"}},
      {".gitignore inside a repository excludes",
       {{".git/", ""}, {".gitignore", "*.log\n"}, {"a.md", ""}, {"b.log", ""}, {"s/c.log", ""}},
       {"a.md"}},
      {"git rules off: .gitignore, info/exclude have no effect",
       {{".git/info/exclude", "a.md\n"}, {".gitignore", "*.log\n"}, {"a.md", ""}, {"b.log", ""}},
       {"a.md", "b.log"},
       true,
       false},
      {"the program's ignore file wins over .gitignore",
       {{".git/", ""},
        {".gitignore", "*.md\n"},
        {".export-ignore", "!keep.md\n"},
        {"keep.md", ""},
        {"other.md", ""}},
       {"keep.md"}},
      {"the program's file at the top wins over a deeper .gitignore",
       {{".git/", ""}, {"d/.gitignore", "!x.md\n"}, {".export-ignore", "x.md\n"}, {"d/x.md", ""}},
       {}},
      {"info/exclude applies below .gitignore",
       {{".git/info/exclude", "*.secret\n"},
        {"a.secret", ""},
        {"b.secret", ""},
        {".gitignore", "!b.secret\n"},
        {"c.md", ""}},
       {"b.secret", "c.md"}},
      {"info/exclude through a .git file",
       {{".git", "gitdir: elsewhere/gitdir\n"},
        {"elsewhere/gitdir/info/exclude", "*.secret\n"},
        {"a.secret", ""},
        {"c.md", ""}},
       {"c.md", "elsewhere/gitdir/info/exclude"}},
      {"info/exclude of a linked work tree lives in the common git directory",
       {{".git", "gitdir: main/.git/worktrees/w\n"},
        {"main/.git/worktrees/w/commondir", "../..\n"},
        {"main/.git/worktrees/w/info/exclude", "c.md\n"},
        {"main/.git/info/exclude", "*.secret\n"},
        {"a.secret", ""},
        {"c.md", ""}},
       {"c.md"}},
      {"a nested repository starts its own .gitignore chain",
       {{".git/", ""},
        {".gitignore", "*.a\n"},
        {"x.a", ""},
        {"inner/.git/", ""},
        {"inner/y.a", ""},
        {"inner/.gitignore", "*.b\n"},
        {"inner/z.b", ""},
        {"z.b", ""}},
       {"inner/y.a", "z.b"}},
      {"a repository below the root: only its own tree is inside it",
       {{".gitignore", "*.a\n"},
        {"x.a", ""},
        {"repo/.git/", ""},
        {"repo/y.a", ""},
        {"repo/.gitignore", "*.b\n"},
        {"repo/z.b", ""}},
       {"x.a", "repo/y.a"}},
      {"hidden entries are skipped",
       {{".trash/a.md", ""}, {".config.yml", ""}, {"n.md", ""}, {"d/.hidden", ""}},
       {"n.md"}},
      {"hidden entries are listed when asked",
       {{".trash/a.md", ""}, {".config.yml", ""}, {"n.md", ""}, {".export-ignore", "*.yml\n"}},
       {".trash/a.md", "n.md", ".export-ignore"},
       false},
      {"a negated pattern exempts from the hidden rule",
       {{".export-ignore", "!.attachments\n"}, {".attachments/p.png", ""}, {".other/q.png", ""}},
       {".attachments/p.png"}},
      {"a .gitignore negation also exempts from the hidden rule",
       {{".git/", ""}, {".gitignore", "!.keep\n"}, {".keep", ""}, {".drop", ""}},
       {".keep"}},
      {".ignore files have no effect", {{".ignore", "*\n"}, {"a.md", ""}}, {"a.md"}},
      {"another ignore file name replaces .export-ignore",
       {{".export-ignore", "a.md\n"}, {"rules", "b.md\n"}, {"a.md", ""}, {"b.md", ""}},
       {"a.md", "rules"},
       true,
       true,
       "rules"},
      {"invalid lines in the tree are dropped, the rest applies",
       {{".export-ignore", "[oops\nb.md\n"}, {"a.md", ""}, {"b.md", ""}, {"[oops", ""}},
       {"a.md", "[oops"}},
      {"an ignore file that is a directory counts as absent",
       {{".export-ignore/", ""}, {"a.md", ""}},
       {"a.md"}},
      {"empty directories contribute nothing",
       {{"empty/", ""}, {"deep/er/", ""}, {"a.md", ""}},
       {"a.md"}},
      {"directory-only patterns skip directories, not files",
       {{".export-ignore", "out/\n"}, {"out/x.md", ""}, {"sub/out", ""}},
       {"sub/out"}},
  };
  for (const PrecedenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so no ignore file of one case can reach the next.
    harness::TempDir tree;
    harness::write_tree(tree / "v", c.tree);
    WalkSettings settings;
    settings.skip_hidden = c.skip_hidden;
    settings.use_git_ignore = c.use_git_ignore;
    settings.ignore_file_name = c.ignore_file_name;
    EXPECT_EQ(walk_set(tree / "v", settings), c.expected);
  }
}

// The permission tests walk as an unprivileged user: root reads every file.
TEST_F(WalkTest, UnreadableIgnoreFileCountsAsAbsent) {
  harness::write_tree(dir_ / "v", {{".export-ignore", "a.md\n"}, {"a.md", ""}});
  ASSERT_EQ(chmod((dir_ / "v/.export-ignore").c_str(), 0), 0);
  // Only the temporary directory itself needs opening; the ignore file below it keeps mode 0,
  // which is what the test is about.
  harness::make_reachable(dir_.path());
  const std::string root = dir_ / "v";
  // The callback may run in a child process, from which only its string comes back, so the list is
  // flattened to one path per line. A failure is marked with "failed: ", which cannot be mistaken
  // for the expected path.
  const auto listed = harness::as_unprivileged_user([&] {
    const auto files = vault_contents(root, {});
    if (!files) return "failed: " + files.error().message;
    std::string out;
    for (const std::string& f : *files) out += f + "\n";
    return out;
  });
  // The listed a.md is the very name the ignore file would exclude, which shows that its rules
  // were not applied. An empty optional, from a child that could not drop its privileges, compares
  // unequal and fails here too.
  EXPECT_EQ(listed, root + "/a.md\n");
}

// Ignore files above the root count, matched against absolute paths, so an
// anchored pattern there names a place relative to that ancestor; the
// ancestors are those of the root's link-resolved form.
TEST_F(WalkTest, AncestorIgnoreFiles) {
  // "/vault/secret.md" is anchored at outer, so it removes outer/vault/secret.md but not the file
  // of that name in sub; "*.tmp" has no anchor and removes a.tmp.
  harness::write_tree(dir_.path(), {{"outer/.export-ignore", "/vault/secret.md\n*.tmp\n"},
                                    {"outer/vault/secret.md", ""},
                                    {"outer/vault/sub/secret.md", ""},
                                    {"outer/vault/a.tmp", ""},
                                    {"outer/vault/keep.md", ""}});
  const std::set<std::string> expected{"sub/secret.md", "keep.md"};
  EXPECT_EQ(walk_set(dir_ / "outer/vault"), expected);
  // The directory that holds the link has no ignore file, so the same result comes about only if
  // the walk looks above the link's target.
  ASSERT_EQ(symlink((dir_ / "outer/vault").c_str(), (dir_ / "link").c_str()), 0);
  EXPECT_EQ(walk_set(dir_ / "link"), expected);

  // The vault's own file, being deeper, decides before the ancestor's.
  harness::write_file(dir_ / "outer/vault/.export-ignore", "!a.tmp\n");
  // "*.tmp" still stands in the ancestor's file, yet a.tmp is back; the other results are
  // unchanged because the vault's file says nothing about them.
  EXPECT_EQ(walk_set(dir_ / "outer/vault"),
            (std::set<std::string>{"sub/secret.md", "keep.md", "a.tmp"}));
}

// The counterpart of the case in SourcesAndPrecedence where an invalid line inside the tree is
// merely dropped: above the root, the same kind of line, an unclosed "[", ends the walk.
TEST_F(WalkTest, InvalidLineAboveTheRootFailsTheWalk) {
  harness::write_tree(dir_.path(),
                      {{"outer/.export-ignore", "ok\n[broken\n"}, {"outer/vault/a.md", ""}});
  const std::string root = dir_ / "outer/vault";
  const auto listed = vault_contents(root, {});
  ASSERT_FALSE(listed.has_value());
  // The error's path is the root that was asked for; the file and line at fault appear only in the
  // message.
  EXPECT_EQ(listed.error().path, root);
  const std::string cause = listed.error().message;
  EXPECT_NE(cause.find("outer/.export-ignore"), std::string::npos) << cause;
  EXPECT_NE(cause.find("line 2"), std::string::npos) << cause;
}

TEST_F(WalkTest, AncestorGitRules) {
  // The repository top is above the root: its .gitignore and info/exclude
  // apply, and so does a .gitignore between it and the root.
  harness::write_tree(dir_.path(), {{"repo/.git/info/exclude", "*.x\n"},
                                    {"repo/.gitignore", "/vault/top.md\n"},
                                    {"repo/mid/.gitignore", "*.y\n"},
                                    {"repo/mid/vault/a.x", ""},
                                    {"repo/mid/vault/b.y", ""},
                                    {"repo/mid/vault/top.md", ""},
                                    {"repo/vault/top.md", ""},
                                    {"repo/vault/c.md", ""}});
  // a.x falls to info/exclude and b.y to mid/.gitignore. "/vault/top.md" is anchored at repo and
  // so names repo/vault/top.md, not the file below mid: top.md survives here and is missing from
  // the next result.
  EXPECT_EQ(walk_set(dir_ / "repo/mid/vault"), (std::set<std::string>{"top.md"}));
  EXPECT_EQ(walk_set(dir_ / "repo/vault"), (std::set<std::string>{"c.md"}));
  WalkSettings no_git;
  no_git.use_git_ignore = false;
  EXPECT_EQ(walk_set(dir_ / "repo/mid/vault", no_git),
            (std::set<std::string>{"a.x", "b.y", "top.md"}));

  // A root that is a repository top itself does not look above it.
  harness::write_tree(dir_.path(), {{"repo/mid/vault/.git/", ""}});
  // The new .git directory is the only change to the tree, so the return of a.x and b.y shows that
  // the outer repository's rules have stopped applying.
  EXPECT_EQ(walk_set(dir_ / "repo/mid/vault"), (std::set<std::string>{"a.x", "b.y", "top.md"}));
}

struct GlobalCase {
  std::string name;
  std::vector<FixtureFile> home;  // below the home directory
  bool set_xdg;                   // XDG_CONFIG_HOME = <temp>/xdg
  std::vector<FixtureFile> xdg;   // below <temp>/xdg
  std::set<std::string> expected;
};

TEST_F(WalkTest, GlobalExcludesFile) {
  // The .git/ entry makes the vault a repository; without it the global excludes would not apply
  // at all.
  const std::vector<FixtureFile> vault = {{".git/", ""},   {"a.log", ""},     {"b.tmp", ""},
                                          {"top.bak", ""}, {"d/top.bak", ""}, {"c.md", ""}};
  const std::set<std::string> all = {"a.log", "b.tmp", "top.bak", "d/top.bak", "c.md"};
  // In the first named file, "/top.bak" is anchored at the repository's top, so top.bak goes and
  // d/top.bak stays. In the XDG case, ~/.gitconfig names no file, so the search moves on to
  // git/config; the file named there then replaces the default git/ignore, and b.tmp stays
  // although the default lists "*.tmp". The malformed configuration holds a NUL byte, hence the
  // explicit length of 27: built from the bare literal, the string would end at that byte.
  const GlobalCase cases[] = {
      {"no configuration, no default file", {}, false, {}, all},
      {"named in ~/.gitconfig with ~",
       {{".gitconfig", "[user]\n\tname = x\n[core]\n\texcludesFile = ~/my-ignore\n"},
        {"my-ignore", "*.log\n/top.bak\n"}},
       false,
       {},
       {"b.tmp", "d/top.bak", "c.md"}},
      {"quoted value, key in capitals",
       {{".gitconfig", "[core]\nEXCLUDESFILE=\"~/q\"\n"}, {"q", "*.tmp\n"}},
       false,
       {},
       {"a.log", "top.bak", "d/top.bak", "c.md"}},
      {"~/.gitconfig first, then XDG_CONFIG_HOME/git/config",
       {{".gitconfig", "[core]\n\teditor = vi\n"}, {"from-xdg", "*.log\n"}},
       true,
       {{"git/config", "[core]\n  excludesfile = ~/from-xdg\n"}, {"git/ignore", "*.tmp\n"}},
       {"b.tmp", "top.bak", "d/top.bak", "c.md"}},
      {"default XDG_CONFIG_HOME/git/ignore",
       {},
       true,
       {{"git/ignore", "*.tmp\n"}},
       {"a.log", "top.bak", "d/top.bak", "c.md"}},
      {"default ~/.config/git/ignore",
       {{".config/git/ignore", "*.log\n"}},
       false,
       {},
       {"b.tmp", "top.bak", "d/top.bak", "c.md"}},
      {"malformed configuration is ignored",
       {{".gitconfig", std::string("\xff\xfe[core\x00\n = =\nexcludesfile\n", 27)},
        {".config/git/ignore", "*.log\n"}},
       false,
       {},
       {"b.tmp", "top.bak", "d/top.bak", "c.md"}},
      {"a missing named file is ignored",
       {{".gitconfig", "excludesfile = ~/nowhere\n"}},
       false,
       {},
       all},
  };
  for (const GlobalCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir temp;
    harness::write_tree(temp / "home", c.home);
    harness::write_tree(temp / "xdg", c.xdg);
    harness::write_tree(temp / "v", vault);
    // Set per case on top of the fixture's environment, because here HOME must point to a
    // directory with content.
    harness::ScopedEnv env;
    env.set("HOME", temp / "home");
    // The explicit optional is needed because a string and std::nullopt have no common type for
    // the conditional operator.
    env.set("XDG_CONFIG_HOME", c.set_xdg ? std::optional<std::string>(temp / "xdg") : std::nullopt);
    EXPECT_EQ(walk_set(temp / "v"), c.expected);
  }
}

TEST_F(WalkTest, GlobalExcludesOnlyInsideARepositoryAndAfterInfoExclude) {
  // "*.log" comes from the global file alone. It leaves plain/a.log, which is in no repository,
  // and removes repo/drop.log; repo/keep.log is saved because "!keep.log" in info/exclude decides
  // first.
  harness::write_tree(home_.path(), {{".config/git/ignore", "*.log\n"}});
  harness::write_tree(dir_.path(), {{"plain/a.log", ""},
                                    {"repo/.git/info/exclude", "!keep.log\n"},
                                    {"repo/keep.log", ""},
                                    {"repo/drop.log", ""}});
  EXPECT_EQ(walk_set(dir_ / "plain"), (std::set<std::string>{"a.log"}));
  EXPECT_EQ(walk_set(dir_ / "repo"), (std::set<std::string>{"keep.log"}));
  WalkSettings no_git;
  no_git.use_git_ignore = false;
  EXPECT_EQ(walk_set(dir_ / "repo", no_git), (std::set<std::string>{"keep.log", "drop.log"}));
}

TEST(GitSources, ExcludesFileFromConfig) {
  struct Case {
    std::string config;
    std::optional<std::string> expected;
  };
  // With "/h" as the home directory, each "~" in a value is replaced, not just a leading one:
  // "~/a~b" gives "/h/a/hb". A value of two words is passed over and the search goes on to the
  // next line, which gives "/second". The key must match as a whole, so "excludesfiles" yields
  // nothing, and neither does an empty value.
  const Case cases[] = {
      {"[core]\n\texcludesfile = ~/x\n", "/h/x"},
      {"excludesFile=\"~/a~b\"\n", "/h/a/hb"},
      {"  ExcludesFile   =   /abs/path   \n", "/abs/path"},
      {"[core]\nexcludesfile = two words\nexcludesfile = /second\n", "/second"},
      {"excludesfiles = /no\n", std::nullopt},
      {"# excludesfile = /commented\n", std::nullopt},
      {"excludesfile =\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(gitsources::excludes_file_from_config(c.config, "/h"), c.expected);
  }
}

TEST_F(WalkTest, SymbolicLinksAreListedNotFollowed) {
  harness::write_tree(dir_.path(), {{"target/inside.md", ""}, {"v/a.md", ""}, {"v/real/b.md", ""}});
  ASSERT_EQ(symlink((dir_ / "target").c_str(), (dir_ / "v/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("a.md", (dir_ / "v/filelink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "v/broken").c_str()), 0);
  ASSERT_EQ(symlink("real", (dir_ / "v/reallink").c_str()), 0);
  // The trailing slash limits the pattern to directories. A link to a directory is not one for
  // this purpose, so reallink remains in the list.
  harness::write_file(dir_ / "v/.export-ignore", "reallink/\n");
  // Followed links would add dirlink/inside.md and reallink/b.md; a link with no target is listed
  // like the others.
  EXPECT_EQ(walk_set(dir_ / "v"), (std::set<std::string>{"a.md", "real/b.md", "dirlink", "filelink",
                                                         "broken", "reallink"}));
}

TEST_F(WalkTest, EntryFilterSeesPathAndTypeAndPrunes) {
  harness::write_tree(dir_ / "v", {{"a.md", ""}, {"skip/b.md", ""}, {"keep/c.md", ""}});
  ASSERT_EQ(symlink("a.md", (dir_ / "v/link").c_str()), 0);
  // A FIFO is neither file, directory nor link, so it reaches the filter as EntryType::Other; it
  // is still listed.
  ASSERT_EQ(mkfifo((dir_ / "v/fifo").c_str(), 0600), 0);
  std::vector<std::pair<std::string, EntryType>> seen;
  WalkSettings settings;
  settings.entry_filter = [&](const WalkEntry& e) {
    seen.emplace_back(std::string(e.path), e.type);
    // Refusing a directory cuts off everything below it: the filter sees skip itself, but
    // skip/b.md is missing both from `seen` and from the list.
    return e.path != dir_ / "v/skip";
  };
  EXPECT_EQ(walk_set(dir_ / "v", settings),
            (std::set<std::string>{"a.md", "keep/c.md", "link", "fifo"}));
  // Sorted so that this test does not depend on the order of the calls, which other tests cover.
  // The expected entries do not include v, as the root is not offered to the filter.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, EntryType>> expected = {
      {dir_ / "v/a.md", EntryType::File},      {dir_ / "v/fifo", EntryType::Other},
      {dir_ / "v/keep", EntryType::Directory}, {dir_ / "v/keep/c.md", EntryType::File},
      {dir_ / "v/link", EntryType::Symlink},   {dir_ / "v/skip", EntryType::Directory},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(WalkTest, RootIsNeverFiltered) {
  // These rules lie above each root used below and match all of them: "*.md" the two files,
  // ".hidden/" the directory. The file inside is n.txt because "*.md" would still exclude an entry
  // below the root.
  harness::write_tree(dir_.path(), {{".export-ignore", "*.md\n.hidden/\n"},
                                    {"single.md", "x"},
                                    {".hidden/n.txt", ""},
                                    {".lone.md", ""}});
  // A single file is the whole list, even when an ignore file names it.
  for (const std::string name : {"single.md", ".lone.md"}) {
    const auto listed = vault_contents(dir_ / name, {});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, std::vector<std::string>{dir_ / name});
  }
  // A hidden, ignored directory given as the root is walked.
  EXPECT_EQ(walk_set(dir_ / ".hidden"), (std::set<std::string>{"n.txt"}));
}

TEST_F(WalkTest, PathsKeepTheRootAsGiven) {
  harness::write_tree(dir_ / "v", {{"a.md", ""}, {"s/b.md", ""}});
  struct Case {
    std::string root;
    std::string separator;  // what joins the root and the entry's relative path
  };
  // The root's spelling is kept as a prefix without being normalized: "./" and a double slash
  // survive, and a slash is added only where the root does not end in one. So "v//" gives
  // "v//a.md" and "v" gives "v/a.md".
  const Case cases[] = {
      {dir_ / "v", "/"}, {dir_ / "v/", ""}, {dir_ / "./v", "/"}, {dir_ / "v//", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const auto listed = vault_contents(c.root, {});
    ASSERT_TRUE(listed.has_value());
    std::set<std::string> got(listed->begin(), listed->end());
    EXPECT_EQ(got, (std::set<std::string>{c.root + c.separator + "a.md",
                                          c.root + c.separator + "s/b.md"}));
  }
}

TEST_F(WalkTest, OddNamesAreWalkedLikeAnyOther) {
  std::vector<std::string> names = {"with space.md", "new\nline.md", "-dash.md", "--",
                                    "\xC3\xA9t\xC3\xA9.md"};
  // A name that is not UTF-8, where the file system can hold one (APFS
  // refuses it with EILSEQ).
  const std::string not_utf8("bad\xff\xfe.md");
  // The directory must exist before the probe below can create a file in it.
  ASSERT_EQ(mkdir((dir_ / "v").c_str(), 0755), 0);
  // A probe for whether this file system accepts the name. The file is removed again at once, and
  // the name joins the list only when the probe succeeded; write_tree then creates it along with
  // the rest.
  const int fd = open((dir_ / ("v/" + not_utf8)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd >= 0) {
    close(fd);
    unlink((dir_ / ("v/" + not_utf8)).c_str());
    names.push_back(not_utf8);
  } else {
    // EILSEQ is the one accepted reason for leaving the name out; another error fails the test
    // instead of silently narrowing it.
    EXPECT_EQ(errno, EILSEQ) << "creating a file whose name is not UTF-8";
  }
  std::vector<FixtureFile> tree;
  for (const std::string& n : names) {
    tree.push_back({n, "x"});
    // Each odd name is also used as the start of a directory's name, so that the walk has to
    // descend through it and not just list it.
    tree.push_back({n + "-dir/inner.md", "y"});
  }
  harness::write_tree(dir_ / "v", tree);
  std::set<std::string> expected;
  for (const std::string& n : names) {
    expected.insert(n);
    expected.insert(n + "-dir/inner.md");
  }
  EXPECT_EQ(walk_set(dir_ / "v"), expected);
}

// The order is pre-order with each directory's entries sorted by their name
// bytes: read the listings here, sort them, and build the expected sequence.
void sorted_order(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  // ASSERT macros return from the function without a value, so this one is void and hands its
  // result back through `out`.
  ASSERT_NE(d, nullptr);
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat does not follow links, so a link to a directory counts as a plain entry, as it does in
    // the walk.
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
    entries.emplace_back(name, S_ISDIR(st.st_mode));
  }
  closedir(d);
  // std::string compares char values as unsigned bytes, which is the order wanted. Names are
  // unique within a directory, so the flag in the pair never decides.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_dir] : entries) {
    if (is_dir) {
      // Recursing at the directory's own place puts its contents between its neighbours; a
      // directory without entries adds nothing.
      sorted_order(dir + "/" + name, out);
    } else {
      out.push_back(dir + "/" + name);
    }
  }
}

TEST_F(WalkTest, OrderIsByNameBytesDepthFirst) {
  std::vector<FixtureFile> tree;
  for (int i = 0; i < 40; ++i) {
    // 7919 is not a multiple of the prime 97, so the 40 remainders differ and no file is written
    // twice. They come out scattered (0, 62, 27, 89, ...), so the files are not created in sorted
    // order.
    tree.push_back({"n" + std::to_string(i * 7919 % 97) + ".md", ""});
    if (i % 8 == 0)
      tree.push_back({"d" + std::to_string(i) + "/x" + std::to_string(i) + ".md", ""});
  }
  harness::write_tree(dir_ / "v", tree);
  std::vector<std::string> expected;
  sorted_order(dir_ / "v", expected);
  const auto first = vault_contents(dir_ / "v", {});
  const auto second = vault_contents(dir_ / "v", {});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, expected);
  // Walking the unchanged tree twice must give the same sequence.
  EXPECT_EQ(*second, *first);
}

// Names compare as unsigned bytes, not as text: upper case before lower
// case, a space before "-" and ".", UTF-8 and invalid bytes after all of
// ASCII. A directory takes its place among the files by its own name (so
// "a" comes before "a b.md"), and its entries follow it at once. The
// files are created in reverse order, so that a listing in creation order
// would not pass by chance.
TEST_F(WalkTest, NamesSortAsUnsignedBytes) {
  // Sorting whole path strings would give another order: "/" (0x2F) comes after " " (0x20), "-"
  // (0x2D) and "." (0x2E), so "a/inner.md" would follow "a.md". Comparing name by name, the
  // directory "a" is a prefix of the other three and comes first. The backslash (0x5C) falls
  // between "B" (0x42) and "a" (0x61).
  const std::vector<std::string> expected = {
      "B.md",   "\\x.md",   "a/inner.md", "a b.md",       "a-b.md",  "a.md",
      "b/Z.md", "b/a.md", "z.md",       "\xC3\xA9.md", "\xFF.md",
  };
  std::vector<FixtureFile> tree;
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) tree.push_back({*it, ""});
  harness::write_tree(dir_ / "v", tree);
  const auto listed = vault_contents(dir_ / "v", {});
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> relative;
  for (const std::string& p : *listed) relative.push_back(p.substr((dir_ / "v").size() + 1));
  EXPECT_EQ(relative, expected);
}

TEST_F(WalkTest, UnreadableDirectoryFailsForTheRoot) {
  harness::write_tree(dir_ / "v", {{"a.md", ""}, {"locked/b.md", ""}});
  ASSERT_EQ(chmod((dir_ / "v/locked").c_str(), 0), 0);
  harness::make_reachable(dir_.path());
  const std::string root = dir_ / "v";
  // Both returns must have the same type for the lambda's return type to be deduced, hence the
  // explicit std::string around "listed".
  const auto failure = harness::as_unprivileged_user([&] {
    const auto files = vault_contents(root, {});
    if (files) return std::string("listed");
    return files.error().path + "\n" + files.error().message;
  });
  // One unreadable directory fails the whole walk, although a.md could be read. The error's path
  // is the root, and only the message names the locked directory.
  EXPECT_EQ(failure, root + "\nIO error for operation on " + (dir_ / "v/locked") +
                         ": Permission denied (os error 13)");
}

TEST_F(WalkTest, MissingRootFails) {
  const auto listed = vault_contents(dir_ / "missing", {});
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().path, dir_ / "missing");
  EXPECT_EQ(listed.error().message, "IO error for operation on " + (dir_ / "missing") +
                                        ": No such file or directory (os error 2)");
}

// A directory whose path is longer than the system accepts cannot be opened,
// even by root: the walk fails for the root and names the directory.
TEST_F(WalkTest, DirectoryThatCannotBeOpenedFailsForTheRoot) {
  const std::string root = dir_ / "v";
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  // Each name is short enough for a single component, but 30 levels of 201 bytes with their
  // slashes make 6030 bytes, beyond the 4096 that Linux accepts for a path.
  const std::string name(200, 'n');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // fds[i] is the open directory at depth i, with the root at 0. Creating and opening relative to
  // the last one passes a single component per call, so the length limit does not stop the setup
  // itself.
  std::vector<int> fds{fd};
  for (int depth = 0; depth < 30; ++depth) {
    ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0);
    const int next = openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    fds.push_back(next);
  }
  const auto listed = vault_contents(root, {});
  // Clean up from the bottom with the descriptors; the paths are too long.
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    // A directory must be empty to be removed, so the deepest goes first, each through its
    // parent's descriptor. The loop ends before index 0, which has no parent in the list and is
    // closed separately.
    close(fds[i]);
    unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
  // Checked only after the clean-up, because a failing ASSERT returns at once and would leave the
  // deep tree behind.
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().path, root);
  const std::string cause = listed.error().message;
  // rfind with position 0 can match only at the start, so this tests a prefix. The slash after
  // `name` requires the reported directory to lie below the first level.
  EXPECT_EQ(cause.rfind("IO error for operation on " + root + "/" + name + "/", 0), 0u) << cause;
  // The number is built from the constant because the value of ENAMETOOLONG differs between
  // systems.
  EXPECT_NE(cause.find("(os error " + std::to_string(ENAMETOOLONG) + ")"), std::string::npos)
      << cause;
}

}  // namespace
}  // namespace tarnwick
