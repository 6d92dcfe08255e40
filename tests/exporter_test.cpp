// The export run and the export of one file, driven through the Exporter:
// destination mapping, single-file and directory mode, copies, failures and
// modification times.
#include "lib/exporter.hpp"

#include <algorithm>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/linked_notes.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;

// A temporary directory with the small conveniences these tests use.
class TempTree {
 public:
  const std::string& root() const { return dir_.path(); }
  // Takes a path relative to the temporary root; the empty string stands for the root itself.
  std::string path(const std::string& relative) const { return dir_ / relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    harness::write_file(path(relative), bytes);
  }
  void write_all(const std::vector<FixtureFile>& files) const {
    harness::write_tree(root(), files);
  }
  // A fixture name ending in a slash makes a directory, and missing parents are made with it, as
  // "vault/empty/dir" relies on.
  void mkdir(const std::string& relative) const {
    harness::write_tree(root(), {{relative + "/", ""}});
  }
  harness::Tree read(const std::string& relative) const { return harness::read_tree(path(relative)); }

 private:
  harness::TempDir dir_;
};

// An absent file turns into the text "<missing>", so a failed comparison shows it plainly and the
// test need not unwrap an optional.
std::string contents(const std::string& path) {
  return harness::read_file(path).value_or("<missing>");
}

// A flat copy of a run's result. On success the message and causes are empty, so a test can
// compare them without looking at `ok` first.
struct RunOutcome {
  bool ok;
  std::string message;             // the error's message
  std::vector<std::string> causes;  // the error's causes
};

// Builds a new exporter for each call, so no setting carries over from one run to the next.
// `configure` runs after construction and before the run; it may be left out, and the check is
// needed because calling an empty std::function throws.
RunOutcome run_export(const std::string& root, const std::string& destination,
               const std::function<void(Exporter&)>& configure = {}) {
  Exporter exporter(root, destination);
  if (configure) configure(exporter);
  auto result = exporter.run();
  if (result) return {true, "", {}};
  return {false, result.error().message(), result.error().causes()};
}

TEST(ExportRun, CopiesEveryFileToItsPlaceUnderTheDestination) {
  TempTree t;
  // The length 10 is given because the bytes contain a NUL: built from the pointer alone, the
  // string would stop after 8 bytes and the test would no longer cover binary content.
  t.write_all({{"vault/picture.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10)},
               {"vault/sub/deeper/doc.pdf", "%PDF-1.4 data"},
               {"vault/Upper.MD", "# not a note\n"},
               {"vault/sub/.md", "dot first"}});
  t.mkdir("out");
  ::chmod(t.path("vault/sub/deeper/doc.pdf").c_str(), 0640);
  ::chmod(t.path("vault/picture.png").c_str(), 0755);

  ASSERT_TRUE(run_export(t.path("vault"), t.path("out")).ok);

  // `sub/.md` is missing from this list because its name starts with a dot.
  std::map<std::string, std::string> expected = {
      {"picture.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10)},
      {"sub/deeper/doc.pdf", "%PDF-1.4 data"},
      {"Upper.MD", "# not a note\n"}};
  // Hidden files are not listed by default; with skip_hidden off they are.
  EXPECT_EQ(t.read("out"), expected);
  struct stat st;
  ASSERT_EQ(::stat(t.path("out/sub/deeper/doc.pdf").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0640 and 0755 differ from each
  // other, so one fixed mode for all copies could not pass both checks.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(t.path("out/picture.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(ExportRun, StartPathSelectsASubtreeAndMapsRelativeToIt) {
  TempTree t;
  t.write_all({{"vault/top.txt", "top"}, {"vault/sub/a.txt", "a"}, {"vault/sub/x/b.txt", "b"}});
  t.mkdir("out");
  const std::string vault = t.path("vault");
  ASSERT_TRUE(run_export(vault, t.path("out"), [&](Exporter& e) {
                e.set_start_at(vault + "/sub");
              }).ok);
  // Paths are cut at the start path and not at the vault: vault/sub/x/b.txt arrives as x/b.txt,
  // without the sub/ part, and top.txt is left out.
  EXPECT_EQ(t.read("out"), (std::map<std::string, std::string>{{"a.txt", "a"}, {"x/b.txt", "b"}}));
}

// The start path is compared in resolved form: every spelling of a place
// inside the vault selects what lies below it, one outside the vault is
// refused, and one that selects nothing says so.
TEST(ExportRun, StartPathIsResolvedAgainstTheVault) {
  TempTree t;
  t.write_all({{"vault/top.txt", "top"}, {"vault/sub/a.txt", "a"}, {"elsewhere/e.txt", "e"}});
  t.mkdir("vault/empty");
  // The link lies beside the vault and points into it. Compared as text, its path would seem to be
  // outside, so this case passes only if links are resolved first.
  ASSERT_EQ(::symlink(t.path("vault/sub").c_str(), t.path("alias").c_str()), 0);
  const std::string vault = t.path("vault");
  // The beginning shared by the two cases that select nothing; each adds its path and the closing
  // quote. A missing place inside the vault is treated like an empty one: a warning, and the run
  // still succeeds.
  const std::string nothing = "Warning: The start path selects no file to export\n\tStart path: '";
  struct Case {
    std::string start;
    std::map<std::string, std::string> out;
    std::string warning;  // "" when none
    std::string failure;  // "" when the run succeeds
  };
  const Case cases[] = {
      {vault + "/sub", {{"a.txt", "a"}}, "", ""},
      {vault + "/./../vault/sub/", {{"a.txt", "a"}}, "", ""},
      {t.path("alias"), {{"a.txt", "a"}}, "", ""},  // a link to a place inside
      {vault + "/.", {{"sub/a.txt", "a"}, {"top.txt", "top"}}, "", ""},
      {vault + "/missing", {}, nothing + vault + "/missing'\n\n", ""},
      {vault + "/empty", {}, nothing + vault + "/empty'\n\n", ""},
      {t.path("elsewhere"),
       {},
       "",
       "The start path '" + t.path("elsewhere") + "' is not inside the vault '" + vault + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The destination is emptied for each case, since a.txt from an earlier case would otherwise
    // make a run that writes nothing look wrong.
    harness::remove_tree(t.path("out"));
    t.mkdir("out");
    CollectingSink sink;
    const RunOutcome r = run_export(vault, t.path("out"), [&](Exporter& e) {
      e.set_start_at(c.start);
      e.set_sink(sink);
    });
    // One table covers success and failure: an empty `failure` stands for a run that succeeds, and
    // the message is then expected to be empty as well.
    EXPECT_EQ(r.ok, c.failure.empty());
    EXPECT_EQ(r.message, c.failure);
    EXPECT_EQ(t.read("out"), c.out);
    EXPECT_EQ(sink.warnings(),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

TEST(ExportRun, MissingPathsFailBeforeAnythingIsWritten) {
  TempTree t;
  t.write_all({{"vault/a.txt", "a"}, {"file.txt", "x"}});
  struct Case {
    std::string root, destination, message;
  };
  // In the first case neither the root nor the destination exists, and the message names the root,
  // so the root is checked first. In the second only the destination directory is missing: it has
  // to exist beforehand and is not created by the run.
  const std::vector<Case> cases = {
      {t.path("nope"), t.path("out"), "No such file or directory: " + t.path("nope")},
      {t.path("vault"), t.path("out"), "No such file or directory: " + t.path("out")},
      // Single-file mode: the destination's parent must exist.
      {t.path("file.txt"), t.path("missing/dir/f.txt"),
       "No such file or directory: " + t.path("missing/dir")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunOutcome r = run_export(c.root, c.destination);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.causes.empty());
  }
  // The whole temporary tree is read here because `out` was never made, so the file is looked for
  // from the root down.
  EXPECT_EQ(t.read("").count("out/a.txt"), 0u);
}

// The walk's own failure reaches the caller once wrapped: the walk error
// names the root, and its one cause is the walker's message.
TEST(ExportRun, AWalkFailureIsReportedForTheRootWithTheWalkersMessage) {
  TempTree t;
  t.write_all({{"outer/.export-ignore", "ok\n[broken\n"}, {"outer/vault/a.md", "a\n"}});
  t.mkdir("out");
  const RunOutcome r = run_export(t.path("outer/vault"), t.path("out"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Encountered an error while trying to walk '" + t.path("outer/vault") + "'");
  ASSERT_EQ(r.causes.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows the
  // line number is left open, as it is the explanation of the bad pattern.
  EXPECT_EQ(r.causes[0].rfind(
                "invalid ignore pattern in " + t.path("outer/.export-ignore") + " on line 2: ", 0),
            0u)
      << r.causes[0];
  EXPECT_TRUE(t.read("out").empty());
}

TEST(ExportRun, SingleFileGoesIntoADirectoryOrToTheDestinationPath) {
  TempTree t;
  t.write_all({{"vault/sub/a.txt", "a"}, {"vault/b.txt", "b"}});
  t.mkdir("out");
  // Source is a file, destination a directory: the file keeps its name.
  ASSERT_TRUE(run_export(t.path("vault/sub/a.txt"), t.path("out")).ok);
  EXPECT_EQ(contents(t.path("out/a.txt")), "a");
  // Source a file, destination a new path whose parent exists.
  ASSERT_TRUE(run_export(t.path("vault/b.txt"), t.path("out/renamed.txt")).ok);
  EXPECT_EQ(contents(t.path("out/renamed.txt")), "b");
  // A start path that is a file inside the vault selects single-file mode.
  t.mkdir("out2");
  const std::string vault = t.path("vault");
  ASSERT_TRUE(run_export(vault, t.path("out2"), [&](Exporter& e) {
                e.set_start_at(vault + "/sub/a.txt");
              }).ok);
  // The file lands directly in the destination under its own name; the folder sub/ that held it in
  // the vault is not repeated.
  EXPECT_EQ(t.read("out2"), (std::map<std::string, std::string>{{"a.txt", "a"}}));
}

TEST(ExportRun, BareDestinationFileNameMeansTheWorkingDirectory) {
  TempTree t;
  t.write_all({{"a.txt", "a"}});
  char previous[4096];
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the outcome is checked. A failing ASSERT returns at once, and asserting earlier would leave
  // later tests in the temporary directory.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(t.root().c_str()), 0);
  // "copy.txt" has no directory part. The check that the destination's parent exists must take
  // that as the working directory and not as an empty path, which could not be found.
  const RunOutcome r = run_export("a.txt", "copy.txt");
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(contents(t.path("copy.txt")), "a");
}

TEST(ExportRun, StartPathWithoutAFileNameFailsCleanly) {
  TempTree t;
  t.write_all({{"a.txt", "a"}});
  t.mkdir("out");
  const RunOutcome r = run_export(t.path("a.txt"), t.path("out"),
                           [&](Exporter& e) { e.set_start_at(t.root() + "/.."); });
  // The path in the message is the one that was given, with its "/.." still in it, although the
  // comparison with the vault uses the resolved form.
  EXPECT_FALSE(r.ok);
  // The vault is the one file: anything else lies outside it.
  EXPECT_EQ(r.message, "The start path '" + t.root() + "/..' is not inside the vault '" +
                           t.path("a.txt") + "'");
}

TEST(ExportRun, SpecialFilesAndLinksToDirectoriesFailAsWriteErrors) {
  TempTree t;
  t.write_all(
      {{"fifo-vault/a.txt", "a"}, {"link-vault/b.txt", "b"}, {"link-vault/target/x.txt", "x"}});
  // Opening a pipe for reading normally waits until a writer appears, and none ever does here. If
  // the exporter tried to read it that way, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(t.path("fifo-vault/pipe").c_str(), 0644), 0);
  // A link to a directory inside the vault (one leading outside is left out).
  ASSERT_EQ(::symlink("target", t.path("link-vault/dir").c_str()), 0);
  t.mkdir("out1");
  t.mkdir("out2");
  struct Case {
    std::string vault, out, file;
  };
  // Each vault also holds ordinary files, so the expected message shows that the run's error names
  // the one entry that cannot be copied.
  for (const Case& c : {Case{"fifo-vault", "out1", "pipe"}, Case{"link-vault", "out2", "dir"}}) {
    SCOPED_TRACE(c.file);
    const RunOutcome r = run_export(t.path(c.vault), t.path(c.out));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Failed to export '" + t.path(c.vault + "/" + c.file) + "'");
    // The causes run from the outside in: first the destination that could not be written, then
    // the reason, which lies in the source's type.
    EXPECT_EQ(r.causes, (std::vector<std::string>{
                            "failed to write to '" + t.path(c.out + "/" + c.file) + "'",
                            "the source path is neither a regular file nor a symlink to a "
                            "regular file"}));
  }
}

TEST(ExportRun, DestinationUnderARegularFileFailsWithTheSystemError) {
  TempTree t;
  // `out/sub` is a regular file where the export needs a directory for a.txt, so that directory
  // can neither be made nor entered.
  t.write_all({{"vault/sub/a.txt", "a"}, {"out/sub", "I am a file"}});
  const RunOutcome r = run_export(t.path("vault"), t.path("out"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Failed to export '" + t.path("vault/sub/a.txt") + "'");
  ASSERT_EQ(r.causes.size(), 2u);
  EXPECT_EQ(r.causes[0], "failed to write to '" + t.path("out/sub/a.txt") + "'");
  EXPECT_EQ(r.causes[1], "Not a directory (os error 20)");
  // The file in the way must keep its content: the run reports the conflict and does not replace
  // the file with a directory.
  EXPECT_EQ(contents(t.path("out/sub")), "I am a file");
}

TEST(ExportRun, OverwritesExistingFilesWithoutTrailingBytes) {
  TempTree t;
  // The old content is longer on purpose. Written over it without truncation, "short" would leave
  // the file reading "shorth longer old content".
  t.write_all({{"vault/a.txt", "short"}, {"out/a.txt", "a much longer old content"}});
  ASSERT_TRUE(run_export(t.path("vault"), t.path("out")).ok);
  EXPECT_EQ(contents(t.path("out/a.txt")), "short");
}

TEST(ExportRun, PreservesModificationTimesToTheNanosecond) {
  TempTree t;
  t.write_all({{"vault/a.txt", "a"}, {"vault/sub/b.bin", "b"}});
  t.mkdir("out");
  // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
  // modification time. Only the second is changed for the next file.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("vault/a.txt").c_str(), times, 0), 0);
  // Both nanosecond values have non-zero last digits, so a copy that kept only microseconds would
  // turn 987654321 into 987654000 and fail.
  times[1] = {1600000000, 987654321};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("vault/sub/b.bin").c_str(), times, 0), 0);
  ASSERT_TRUE(run_export(t.path("vault"), t.path("out"),
                         [](Exporter& e) { e.set_preserve_mtime(true); })
                  .ok);
  struct Case {
    std::string file;
    long long sec;
    long nsec;
  };
  for (const Case& c : {Case{"out/a.txt", 1234567890, 123456789},
                        Case{"out/sub/b.bin", 1600000000, 987654321}}) {
    SCOPED_TRACE(c.file);
    struct stat st;
    ASSERT_EQ(::stat(t.path(c.file).c_str(), &st), 0);
#if defined(__APPLE__)
    // The platforms name the nanosecond-precise field of `struct stat` differently; the checks are
    // otherwise the same.
    EXPECT_EQ(st.st_mtimespec.tv_sec, c.sec);
    EXPECT_EQ(st.st_mtimespec.tv_nsec, c.nsec);
#else
    EXPECT_EQ(st.st_mtim.tv_sec, c.sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nsec);
#endif
  }
}

TEST(ExportRun, EmptyVaultSucceedsAndWritesNothing) {
  TempTree t;
  // The vault has nested directories but no file. With no start path set, finding nothing to
  // export counts as plain success.
  t.mkdir("vault/empty/dir");
  t.mkdir("out");
  ASSERT_TRUE(run_export(t.path("vault"), t.path("out")).ok);
  EXPECT_TRUE(t.read("out").empty());
}

TEST(ExportRun, OneWorkerAndManyWorkersWriteTheSameTree) {
  TempTree t;
  // The files are spread over d0 to d6, so workers share destination directories and may need the
  // same one at the same moment. Sizes go from 0 bytes for f0 to 2587 for f199, which includes the
  // empty file.
  for (int i = 0; i < 200; ++i) {
    t.write("vault/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt",
            std::string(static_cast<std::size_t>(i) * 13, 'x'));
  }
  constexpr int kNotes = 60;
  t.write_all(harness::linked_notes("vault/", kNotes));
  t.mkdir("one");
  t.mkdir("many");
  for (const auto& [dir, count] : {std::pair{"one", 1u}, std::pair{"many", 8u}}) {
    // Lambdas cannot capture a structured binding before C++20; an ordinary variable can be
    // captured under any standard.
    const unsigned workers = count;
    const RunOutcome r =
        run_export(t.path("vault"), t.path(dir), [&](Exporter& e) { e.set_worker_count(workers); });
    ASSERT_TRUE(r.ok) << r.message << ": " << (r.causes.empty() ? "" : r.causes.front());
  }
  const harness::Tree one = t.read("one");
  // Compares names and bytes of both trees, so a lost file or output mixed between workers shows
  // up as a difference.
  EXPECT_EQ(one, t.read("many"));
  // 200 plain files, 60 notes and 50 more files from the linked set make 310. The exact number
  // guards against both runs losing the same files, which the comparison above could not see.
  EXPECT_EQ(one.size(), 200u + kNotes + (kNotes - 10));
  // The notes were converted, not copied.
  const std::string& note = one.at("d0/Note 0.md");
  // Note 0 lies in d0 and Note 1 in d1, so the link has to climb one level; the space in the name
  // is written as %20.
  EXPECT_NE(note.find("[Note 1](../d1/Note%201.md)"), std::string::npos) << note;
  EXPECT_NE(note.find("Text of Note 50 with"), std::string::npos) << note;
  EXPECT_EQ(note.find("[["), std::string::npos) << note;
}

TEST(ExportRun, SeveralFailuresReportExactlyOne) {
  TempTree t;
  t.mkdir("vault");
  // Every entry is a pipe, so each one that a worker takes up fails, and several can fail at
  // nearly the same time.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "vault/p" + std::to_string(i);
    ASSERT_EQ(::mkfifo(t.path("").append("/").append(name).c_str(), 0644), 0) << name;
  }
  t.mkdir("out");
  const RunOutcome r = run_export(t.path("vault"), t.path("out"), [](Exporter& e) {
    e.set_worker_count(4);
  });
  EXPECT_FALSE(r.ok);
  // Which pipe is reported depends on the timing of the four workers, so the message is compared
  // only up to the "p" that all the names share.
  EXPECT_EQ(r.message.rfind("Failed to export '" + t.path("vault/p"), 0), 0u) << r.message;
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A file listed by the walk but gone when its turn comes fails clearly and
// leaves the files exported before it whole.
TEST(ExportRun, AFileThatVanishesAfterTheWalkFailsItsExport) {
  struct Case {
    std::string file;
    std::vector<std::string> causes;
  };
  // The table is built before any temporary directory exists, so the paths contain the marker
  // {vault}, which is filled in once the root of the case is known.
  const Case cases[] = {
      {"gone.md", {"failed to read from '{vault}/gone.md'", "No such file or directory (os error 2)"}},
      // The source is the problem, not the destination.
      {"gone.png",
       {"failed to read from '{vault}/gone.png'", "No such file or directory (os error 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempTree t;
    t.write_all({{"vault/" + c.file, "soon gone"}, {"out/", ""}});
    const std::string vault = t.path("vault");
    const RunOutcome r = run_export(vault, t.path("out"), [&](Exporter& e) {
      WalkSettings settings;
      // The filter sees the entry during the walk, deletes the file and still accepts it. The
      // entry therefore stays in the list with no file behind it, which gives the same result on
      // each run without relying on timing.
      settings.entry_filter = [&](const WalkEntry& entry) {
        ::unlink(std::string(entry.path).c_str());
        return true;
      };
      e.set_walk_settings(settings);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Failed to export '" + vault + "/" + c.file + "'");
    std::vector<std::string> expected;
    // Each cause is taken by value because the marker is replaced in place. Only the first
    // occurrence is replaced, and a cause without a marker, such as the system error, passes
    // through unchanged.
    for (std::string cause : c.causes) {
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{vault}", vault}, {"{out}", t.path("out")}}) {
        const auto at = cause.find(key);
        if (at != std::string::npos) cause.replace(at, key.size(), value);
      }
      expected.push_back(cause);
    }
    EXPECT_EQ(r.causes, expected);
  }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A note whose final events the writer rejects (here a postprocessor leaves
// a heading end without its start) fails its export with the reason, and no
// destination file is left behind.
TEST(ExportRun, ANoteTheWriterRejectsFailsWithoutWritingAFile) {
  TempTree t;
  t.write_all({{"vault/x.md", "text\n"}, {"out/", ""}});
  // A lone paragraph parses to three events, start, text and end, numbered 0 to 2. The added
  // heading end becomes number 3 of 4, which is the position the error reports.
  const Postprocessor unbalance = [](Context&, MdEventList& events) {
    events.push_back(MdEvent::end_of(MdElement::heading(2).end()));
    return PostprocessOutcome::Continue;
  };
  const RunOutcome r = run_export(t.path("vault"), t.path("out"),
                                  [&](Exporter& e) { e.add_note_postprocessor(unbalance); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Failed to export '" + t.path("vault/x.md") + "'");
  EXPECT_EQ(r.causes, (std::vector<std::string>{
                          "failed to write to '" + t.path("out/x.md") + "'",
                          "the converted note cannot be written as Markdown: a heading ends "
                          "while no heading is open (event 3 of 4, counting from 0)"}));
  // The missing file matters as much as the message: a note rejected at the writing step must not
  // leave an empty or partial file that looks exported.
  EXPECT_TRUE(t.read("out").empty());
}

// Postprocessor outcomes: StopChain keeps the note and skips the rest of the
// chain; SkipNote writes nothing; changes to the context's destination and
// frontmatter are what gets written.
TEST(ExportRun, NotePostprocessorChainOutcomes) {
  TempTree t;
  t.write_all({{"vault/a.md", "a\n"}, {"vault/b.md", "b\n"}, {"out/", ""}});
  // For a.md this moves the output into a directory that does not exist yet, adds a frontmatter
  // key and ends the chain. For b.md it changes nothing and lets the chain go on.
  const Postprocessor retarget = [&](Context& context, MdEventList&) {
    if (context.root_note().ends_with("a.md")) {
      context.destination = t.path("out/renamed/a.md");
      context.frontmatter.insert(YamlValue::string("added"), YamlValue::boolean(true));
      return PostprocessOutcome::StopChain;
    }
    return PostprocessOutcome::Continue;
  };
  const Postprocessor skip_all = [](Context&, MdEventList&) {
    return PostprocessOutcome::SkipNote;
  };
  ASSERT_TRUE(run_export(t.path("vault"), t.path("out"), [&](Exporter& e) {
                // The order of the two calls is what is tested. a.md stops at the first and never
                // reaches the second, while b.md goes on to the second and is dropped; the other
                // way round, both notes would be skipped.
                e.add_note_postprocessor(retarget);
                e.add_note_postprocessor(skip_all);
              }).ok);
  // A note that had no frontmatter gets a whole block for the added key, followed by a blank line
  // before the body.
  EXPECT_EQ(t.read("out"), (harness::Tree{{"renamed/a.md", "---\nadded: true\n---\n\na\n"}}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// On a destination that stores names differing only in case, or only in
// Unicode normalisation, as one file, two such vault files are refused
// before anything is written, and the report names both.
TEST(ExportRun, NamesTheDestinationStoresAsOneFileFailBeforeAnyWrite) {
  struct Case {
    std::string first, second;
    NameRules rules;
    std::string reason;
  };
  // The first pair differs in the case of a folder name, so the clash has to be found on the whole
  // path and not just the file name. The second pair spells the same accented letter in two ways,
  // with case still told apart, and the reason then mentions normalisation alone.
  const Case cases[] = {
      {"Notes/x.md", "notes/x.md", NameRules{true, true}, "in case or Unicode normalisation"},
      {"caf\xC3\xA9.png", "cafe\xCC\x81.png", NameRules{false, true}, "in Unicode normalisation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TempTree t;
    t.write_all({{"vault/" + c.first, "1\n"}, {"vault/" + c.second, "2\n"}, {"vault/z.txt", "z"}});
    t.mkdir("out");
    Exporter exporter(t.path("vault"), t.path("out"));
    // The rules are handed to the exporter directly, so the clash does not depend on how the file
    // system under the destination really treats names.
    exporter.set_destination_name_rules(c.rules);
    auto result = exporter.run();
    ASSERT_FALSE(result);
    const std::string message = result.error().message();
    // The walk's order decides which of the two comes first.
    EXPECT_TRUE(message == "'" + t.path("vault/" + c.first) + "' and '" +
                               t.path("vault/" + c.second) + "' would be written to the same file" ||
                message == "'" + t.path("vault/" + c.second) + "' and '" +
                               t.path("vault/" + c.first) + "' would be written to the same file")
        << message;
    ASSERT_EQ(result.error().causes().size(), 1u);
    EXPECT_NE(result.error().causes()[0].find("does not tell apart names that differ only " +
                                              c.reason),
              std::string::npos)
        << result.error().causes()[0];
    // z.txt clashes with nothing and is still absent, which shows that the names are compared
    // before the first write.
    EXPECT_TRUE(t.read("out").empty());

    // Going on past failures: neither file of the pair is written, both are
    // reported, and every other file is exported.
    CollectingSink sink;
    Exporter going_on(t.path("vault"), t.path("out"));
    going_on.set_destination_name_rules(c.rules);
    going_on.set_keep_going(true);
    going_on.set_sink(sink);
    auto summary = going_on.run();
    ASSERT_TRUE(summary);
    // Both files of the pair count as failed and neither is chosen over the other, so of three
    // files only z.txt is exported.
    EXPECT_EQ(*summary, (RunSummary{1, 2}));
    const auto failures = sink.failures();
    ASSERT_EQ(failures.size(), 2u);
    std::vector<std::string> sources = {failures[0].source, failures[1].source};
    // The failures may arrive in either order, so both lists are sorted before they are compared.
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> expected = {t.path("vault/" + c.first), t.path("vault/" + c.second)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sources, expected);
    // The message is the one from the first run, with both names in the same order, so the two
    // modes describe a clash in the same words.
    EXPECT_EQ(failures[0].error.message(), message);
    EXPECT_EQ(t.read("out"), (harness::Tree{{"z.txt", "z"}}));
  }
}

}  // namespace
}  // namespace tarnwick
