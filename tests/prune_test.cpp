// --prune and --dry-run through the built program: the manifest, what a
// re-export removes and what it never touches, hostile manifests, and a dry
// run that lists instead of writing.
#include "lib/prune.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::RunResult;
using harness::Tree;

TEST(Manifest, ReadsBackWhatItWroteAndDropsUnsafeEntries) {
  // The last name contains a newline. It survives because entries end in a NUL, not at a line end.
  const std::vector<std::string> paths = {"A.md", "sub/B c.md", "line\nfeed.md"};
  EXPECT_EQ(parse_manifest(manifest_text(paths)), paths);
  // No value means that the text is not a manifest at all, which differs from a manifest listing
  // no files.
  EXPECT_EQ(parse_manifest(""), std::nullopt);
  EXPECT_EQ(parse_manifest("something else\nA.md"), std::nullopt);
  // A manifest of no files is just the header line, so it can prefix entries written by hand.
  const std::string header = manifest_text({});
  // The explicit length keeps the embedded NULs. The entries try a parent step, an absolute path,
  // inner ".." and "." components, an empty name, a double slash and a trailing slash. The last
  // piece has no closing NUL and is dropped as incomplete, which leaves ok.md.
  const std::string hostile = header + std::string("../up.md\0/abs.md\0a/../b.md\0./c.md\0\0a//b.md\0"
                                                   "dir/\0ok.md\0cut short",
                                                   62);
  EXPECT_EQ(parse_manifest(hostile), (std::vector<std::string>{"ok.md"}));
}

// Each test gets its own temporary directory holding vault and out. The program runs inside it, so
// the paths it prints are short and relative.
class Prune : public ::testing::Test {
 protected:
  // Appends the two paths after the options, so run({"--prune"}) passes --prune vault out.
  RunResult run(std::vector<std::string> args, const std::string& source = "vault",
                const std::string& destination = "out") {
    harness::RunOptions options;
    options.working_directory = dir_.path();
    args.push_back(source);
    args.push_back(destination);
    return harness::run_program(args, options);
  }
  Tree out() const { return harness::read_tree(dir_ / "out"); }
  std::string manifest() const {
    std::string text = harness::read_file(dir_ / "out/.tarnwick-export-manifest").value_or("<none>");
    for (char& c : text) {
      if (c == '\0') c = '|';
    }
    return text;
  }

  harness::TempDir dir_;
};

TEST_F(Prune, ReExportsRemoveWhatIsNoLongerWrittenAndNothingElse) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"},
                                    {"vault/old/B.md", "b\n"},
                                    {"vault/old/deeper/p.png", "png"},
                                    {"vault/kept/C.md", "c\n"},
                                    {"out/CNAME", "example.org\n"},
                                    {"out/.git/HEAD", "ref\n"},
                                    {"out/stray.md", "by hand\n"}});
  // The first run finds no manifest and removes nothing.
  RunResult r = run({"--prune"});
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  // Only files the export wrote are recorded. CNAME, .git/HEAD and stray.md are absent, and that
  // protects them from later runs.
  EXPECT_EQ(manifest(),
            "tarnwick-export manifest 1\nA.md|kept/C.md|old/B.md|old/deeper/p.png|");
  // A file placed by hand inside a directory the export made keeps it.
  harness::write_file(dir_ / "out/kept/notes.txt", "mine");

  // Takes away three sources that the first run exported: old/B.md, old/deeper/p.png and
  // kept/C.md.
  harness::remove_tree(dir_ / "vault/old");
  harness::remove_tree(dir_ / "vault/kept/C.md");
  harness::write_file(dir_ / "vault/New.md", "new\n");
  r = run({"--prune"});
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(r.out, "");
  // Empty directories would show up as entries ending in a slash, so the absence of old/ proves
  // that the emptied directories went too. The manifest length is 27 bytes of header, 5 for A.md
  // and 7 for New.md, each with its NUL: 39.
  const Tree expected = {{".git/HEAD", "ref\n"},
                         {".tarnwick-export-manifest",
                          std::string("tarnwick-export manifest 1\nA.md\0New.md\0", 39)},
                         {"A.md", "a\n"},
                         {"CNAME", "example.org\n"},
                         {"New.md", "new\n"},
                         {"kept/notes.txt", "mine"},
                         {"stray.md", "by hand\n"}};
  EXPECT_EQ(out(), expected) << harness::describe(out());
}

TEST_F(Prune, WithoutTheOptionNothingIsRemovedOrRecorded) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"}, {"out/old.md", "old\n"}});
  const RunResult r = run({});
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  // Comparing the whole tree shows both that old.md stayed and that no manifest appeared.
  EXPECT_EQ(out(), (Tree{{"A.md", "a\n"}, {"old.md", "old\n"}}));
}

TEST_F(Prune, AHostileManifestRemovesNothingOutsideItsFiles) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"},
                                    {"outside.md", "outside\n"},
                                    {"elsewhere/x.md", "x\n"},
                                    {"out/dir.md/inner", "a directory, not a file\n"}});
  // The first link leads to a directory outside out, so the entry link/x.md looks harmless as text
  // but reaches elsewhere/x.md.
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (dir_ / "out/link").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "outside.md").c_str(), (dir_ / "out/file-link.md").c_str()), 0);
  const std::string absolute = dir_ / "outside.md";
  // Dropping the leading slash turns the absolute path into a relative one below out. The other
  // entries climb out with "..", pass through the linked directory and name a directory instead of
  // a file.
  std::string text = manifest_text({"../outside.md", absolute.substr(1), "link/x.md", "dir.md"});
  // An absolute entry, written as such.
  text += absolute + std::string(1, '\0');
  text += std::string("file-link.md") + std::string(1, '\0');
  harness::write_file(dir_ / "out/.tarnwick-export-manifest", text);
  const RunResult r = run({"--prune"});
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(harness::read_file(dir_ / "outside.md"), "outside\n");
  EXPECT_EQ(harness::read_file(dir_ / "elsewhere/x.md"), "x\n");
  EXPECT_EQ(harness::read_file(dir_ / "out/dir.md/inner"), "a directory, not a file\n");
  // A link in place of a listed file is not a file the export wrote.
  EXPECT_EQ(out().count("file-link.md"), 1u);
}

TEST_F(Prune, AFileThatNoLongerExportsKeepsItsOldOutputUnderKeepGoing) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"}, {"vault/B.md", "b\n"}, {"out/", ""}});
  ASSERT_EQ(run({"--prune"}).exit_status, 0);
  // The byte E9 followed by a newline is not valid UTF-8, so B.md now fails to export while its
  // source still exists. A.md is different: its source is gone, which makes its output due for
  // removal.
  harness::write_file(dir_ / "vault/B.md", "caf\xe9\n");
  harness::remove_tree(dir_ / "vault/A.md");

  // Without --keep-going the failure ends the run: nothing is removed.
  RunResult r = run({"--prune"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(out().count("A.md"), 1u);
  // The failed run leaves the old manifest in place, so A.md is still known to a later run.
  EXPECT_EQ(manifest(), "tarnwick-export manifest 1\nA.md|B.md|");

  r = run({"--prune", "--keep-going"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.err.ends_with("0 files exported, 1 failed\n")) << r.err;
  // A.md is gone, while B.md keeps its earlier output and stays listed, so a later run can still
  // remove it. The length is 27 bytes of header plus 5 for B.md and its NUL: 32.
  EXPECT_EQ(out(), (Tree{{".tarnwick-export-manifest",
                          std::string("tarnwick-export manifest 1\nB.md\0", 32)},
                         {"B.md", "b\n"}}));
}

TEST_F(Prune, ABrokenManifestStopsTheRunBeforeAnythingIsWritten) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"},
                                    {"out/.tarnwick-export-manifest", "not a manifest\n"}});
  const RunResult r = run({"--prune"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("the file is not an export manifest"), std::string::npos) << r.err;
  // A.md would have been the first file written. Its absence shows that the manifest is checked
  // before any output.
  EXPECT_EQ(out().count("A.md"), 0u);
}

TEST_F(Prune, TheManifestIsNeverExportedFromADestinationInsideTheVault) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"}, {"vault/site/", ""}});
  // Two rounds are needed: the first leaves a manifest inside the vault, and only the second could
  // pick it up as a source. The --hidden option is passed because the manifest's name starts with
  // a dot.
  for (int round = 0; round < 2; ++round) {
    const RunResult r = run({"--prune", "--hidden"}, "vault", "vault/site");
    ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  }
  for (const auto& [path, bytes] : harness::read_tree(dir_ / "vault/site")) {
    // The manifest may exist only at the top of the destination. A copy such as
    // site/.tarnwick-export-manifest below it would fail here.
    EXPECT_TRUE(path == ".tarnwick-export-manifest" ||
                path.find(".tarnwick-export-manifest") == std::string::npos)
        << path;
  }
}

TEST_F(Prune, ADryRunListsAndChangesNothing) {
  harness::write_tree(dir_.path(), {{"vault/A.md", "[[Ghost]]\n"},
                                    {"vault/sub/B.md", "b\n"},
                                    {"vault/Skip.md", "---\ntags: [private]\n---\n"},
                                    {"vault/p.png", "png"},
                                    {"out/", ""}});
  // A real run first, so that the dry run has a manifest and old outputs to compare against.
  ASSERT_EQ(run({"--prune"}).exit_status, 0);
  harness::remove_tree(dir_ / "vault/sub");
  harness::remove_tree(dir_ / "vault/p.png");
  harness::write_file(dir_ / "vault/New.md", "new\n");
  // The snapshot covers vault and out together, so a change to either would be noticed.
  const Tree before = harness::read_tree(dir_.path());

  RunResult r = run({"--prune", "--dry-run", "--skip-tags", "private"});
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  // Writes come first, then removals in byte order, which puts the capital S before p and s.
  // Skip.md still exists in the vault but is listed for removal because its tag now excludes it.
  EXPECT_EQ(r.out, "out/A.md\nout/New.md\nremove out/Skip.md\nremove out/p.png\nremove out/sub/B.md\n");
  // Warnings are reported as in a real run.
  EXPECT_EQ(r.err,
            "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n\tSource: "
            "'vault/A.md'\n\n");
  EXPECT_EQ(harness::read_tree(dir_.path()), before);

  // Without --prune only the writes; failures still fail.
  harness::write_file(dir_ / "vault/Bad.md", "caf\xe9\n");
  r = run({"--dry-run", "--keep-going"});
  EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
  // No tag is skipped this time, so Skip.md is back among the writes. Bad.md is missing because it
  // failed, and without --prune there are no remove lines.
  EXPECT_EQ(r.out, "out/A.md\nout/New.md\nout/Skip.md\n");
  EXPECT_NE(r.err.find("Error: Failed to export 'vault/Bad.md'"), std::string::npos) << r.err;
  // Bad.md was added after the snapshot, so it has to go before the trees can match again.
  harness::remove_tree(dir_ / "vault/Bad.md");
  EXPECT_EQ(harness::read_tree(dir_.path()), before);
}

}  // namespace
}  // namespace tarnwick
