// Whole exports with the built program: a note the ignore rules exclude is
// neither written to the destination nor found by references, for each kind
// of rule (the program's ignore file, .gitignore in a repository, the hidden
// rule), and the switches that turn a rule off bring the note back; and the
// order of the walk, which decides between files a reference names alike,
// does not depend on the order in which the vault was made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;
using harness::Tree;

struct Case {
  std::string name;
  std::vector<FixtureFile> vault;  // besides A.md, which refers to [[Secret]]
  std::vector<std::string> options;
  Tree expected;
  std::string expected_err;
};

TEST(WalkerExport, IgnoredNotesAreNeitherExportedNorResolvable) {
  const std::string unresolved = "See *Secret*.\n";
  const Case cases[] = {
      {"program ignore file",
       {{".export-ignore", "private/\n"}, {"private/Secret.md", "s\n"}},
       {},
       {{"A.md", unresolved}},
       "Warning: Unable to find referenced note\n\tReference: 'Secret'\n\tSource: "
       "'VAULT/A.md'\n\n"},
      {"another ignore file name; .export-ignore then counts for nothing",
       {{"rules.txt", "Secret.md\n"}, {".export-ignore", "rules.txt\n"}, {"Secret.md", "s\n"}},
       {"--ignore-file", "rules.txt"},
       {{"A.md", unresolved}, {"rules.txt", "Secret.md\n"}},
       "Warning: Unable to find referenced note\n\tReference: 'Secret'\n\tSource: "
       "'VAULT/A.md'\n\n"},
      {".gitignore in a repository",
       {{".git/", ""}, {".gitignore", "Secret.md\n"}, {"Secret.md", "s\n"}},
       {},
       {{"A.md", unresolved}},
       "Warning: Unable to find referenced note\n\tReference: 'Secret'\n\tSource: "
       "'VAULT/A.md'\n\n"},
      {".gitignore with --no-git",
       {{".git/", ""}, {".gitignore", "Secret.md\n"}, {"Secret.md", "s\n"}},
       {"--no-git"},
       {{"A.md", "See [Secret](Secret.md).\n"}, {"Secret.md", "s\n"}},
       ""},
      {"hidden directory",
       {{".trash/Secret.md", "s\n"}},
       {},
       {{"A.md", unresolved}},
       "Warning: Unable to find referenced note\n\tReference: 'Secret'\n\tSource: "
       "'VAULT/A.md'\n\n"},
      {"hidden directory with --hidden",
       {{".trash/Secret.md", "s\n"}},
       {"--hidden"},
       {{"A.md", "See [Secret](.trash/Secret.md).\n"}, {".trash/Secret.md", "s\n"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    std::vector<FixtureFile> vault = c.vault;
    vault.push_back({"A.md", "See [[Secret]].\n"});
    harness::write_tree(dir / "vault", vault);
    harness::write_tree(dir.path(), {{"out/", ""}, {"home/", ""}});
    harness::RunOptions options;
    options.environment["HOME"] = dir / "home";
    options.environment["XDG_CONFIG_HOME"] = std::nullopt;
    std::vector<std::string> args = c.options;
    args.push_back(dir / "vault");
    args.push_back(dir / "out");
    const harness::RunResult r = harness::run_program(args, options);
    SCOPED_TRACE(harness::describe(r));
    EXPECT_EQ(r.exit_status, 0);
    std::string expected_err = c.expected_err;
    if (const auto at = expected_err.find("VAULT"); at != std::string::npos) {
      expected_err.replace(at, 5, dir / "vault");
    }
    EXPECT_EQ(r.err, expected_err);
    EXPECT_EQ(harness::read_tree(dir / "out"), c.expected);
  }
}

// One ambiguous vault made twice, its files (and so its directories) created
// in opposite orders: the exports are the same bytes, and every reference
// goes to the first candidate in name-byte order ("C" < "a" < "b"; "m" <
// "n"), whichever was created first.
TEST(WalkerExport, SameVaultMadeInAnyOrderExportsTheSameBytes) {
  const std::vector<FixtureFile> vault = {
      {"Home.md", "[[Note]] [[note]] [[Caf\u00e9]]\n\n![[Part]]\n"},
      {"b/Note.md", "b\n"},
      {"a/note.md", "a\n"},
      {"C/NOTE.md", "C\n"},
      {"n/Caf\u00e9.md", "nfc\n"},
      {"m/Cafe\u0301.md", "nfd\n"},
      {"z/Part.md", "from z\n"},
      {"y/part.md", "from y\n"},
  };
  const auto export_made_in = [](const std::vector<FixtureFile>& order) {
    harness::TempDir dir;
    harness::write_tree(dir / "vault", order);
    harness::write_tree(dir.path(), {{"out/", ""}});
    harness::RunOptions options;
    options.working_directory = dir.path();
    const harness::RunResult r = harness::run_program({"vault", "out"}, options);
    EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
    EXPECT_EQ(r.err, "");
    return harness::read_tree(dir / "out");
  };
  const Tree forward = export_made_in(vault);
  const Tree backward = export_made_in({vault.rbegin(), vault.rend()});
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(forward.at("Home.md"),
            "[Note](C/NOTE.md) [note](C/NOTE.md) [Caf\u00e9](m/Cafe%CC%81.md)\n\nfrom y\n");
}

}  // namespace
}  // namespace tarnwick
