// What a run hands to its sink: the warnings of each note in one call, and
// with keep_going every failure once plus the closing counts, the same set
// whatever the number of workers.
#include <gtest/gtest.h>

#include "lib/exporter.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;

// The source is the full path of the note that holds the reference, so the expected text has to be
// built from the temporary directory at run time.
std::string missing_note(std::string_view reference, std::string_view source) {
  return "Warning: Unable to find referenced note\n\tReference: '" + std::string(reference) +
         "'\n\tSource: '" + std::string(source) + "'\n\n";
}

// Only the first line differs from the text for references, which is enough to tell a missed link
// from a missed embed. The section is left out of the reference: `![[Gone#Part]]` is reported as
// 'Gone'.
std::string missing_embed(std::string_view reference, std::string_view source) {
  return "Warning: Unable to find embedded note\n\tReference: '" + std::string(reference) +
         "'\n\tSource: '" + std::string(source) + "'\n\n";
}

// A vault where many notes warn and a few fail in different ways.
std::vector<FixtureFile> mixed_vault() {
  // Of these six files, four fail: broken frontmatter, a byte that is not UTF-8, a note that
  // embeds itself and one that embeds the broken note. Good.md and pic.png export silently.
  std::vector<FixtureFile> files = {
      {"v/Good.md", "fine\n"},
      {"v/pic.png", "PNG"},
      {"v/Bad yaml.md", "---\nkey: [unclosed\n---\nbody\n"},
      {"v/Latin1.md", "caf\xe9\n"},
      {"v/Loop.md", "![[Loop]]\n"},
      // Embeds a note that cannot be converted: fails, after one warning.
      {"v/Embeds bad.md", "![[Nowhere]] and ![[Bad yaml]]\n"},
  };
  // Each of these notes warns once for its link and once for its embed, so the loop adds 40 files
  // and 80 warnings. The target Gone is shared by all of them, and its warning is still expected
  // from each note.
  for (int i = 0; i < 40; ++i) {
    files.push_back({"v/w" + std::to_string(i) + ".md",
                     "[[Ghost" + std::to_string(i) + "]] then ![[Gone]]\n"});
  }
  return files;
}

// The outcome of one run, kept by value so that it outlives the sink and exporter and can be
// compared with a later run. `summary` is filled only when `ok` is true, `error` only when it is
// false.
struct SinkRun {
  bool ok = false;
  RunSummary summary;
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> failures;  // "source: message"
  std::size_t file_calls = 0;
  harness::Tree out;
};

SinkRun run_into_sink(const harness::TempDir& dir, unsigned workers, bool keep_going) {
  // The same directory serves several runs, so files left by an earlier one must go first, or they
  // would hide a file that this run failed to write.
  harness::remove_tree(dir / "out");
  harness::write_tree(dir.path(), {{"out/", ""}});
  CollectingSink sink;
  Exporter exporter(dir / "v", dir / "out");
  exporter.set_sink(sink);
  exporter.set_keep_going(keep_going);
  exporter.set_worker_count(workers);
  auto result = exporter.run();
  SinkRun run;
  run.ok = result.has_value();
  if (result) {
    run.summary = *result;
    // The closing counts reach the sink exactly once with keep_going and equal the returned ones;
    // without it they are only returned.
    EXPECT_EQ(sink.summaries(), keep_going ? std::vector<RunSummary>{*result}
                                           : std::vector<RunSummary>{});
  } else {
    run.error = result.error().message();
  }
  run.warnings = sink.warnings();
  for (const auto& failure : sink.failures()) {
    // Cutting the root's length plus one for the slash leaves a path such as "v/Loop.md", the same
    // in every temporary directory. The first cause is read without a check, so each failure must
    // carry at least one.
    run.failures.push_back(failure.source.substr(dir.path().size() + 1) + ": " +
                           failure.error.message() + " / " + failure.error.causes().front());
  }
  run.file_calls = sink.file_calls();
  run.out = harness::read_tree(dir / "out");
  return run;
}

TEST(ExportSink, EachNoteHandsOverAllItsWarningsInOneCall) {
  harness::TempDir dir;
  harness::write_tree(dir.path(), {{"v/A.md", "[[Ghost]] ![[Gone]] [[Ghost]]\n"},
                                   {"v/B.md", "![[Gone#Part]]\n"},
                                   {"v/C.md", "no warning\n"}});
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    const SinkRun run = run_into_sink(dir, workers, false);
    ASSERT_TRUE(run.ok) << run.error;
    const std::string a = dir / "v/A.md";
    const std::string b = dir / "v/B.md";
    std::vector<std::string> expected = {missing_note("Ghost", a), missing_embed("Gone", a),
                                         missing_note("Ghost", a), missing_embed("Gone", b)};
    // The sink's warnings are compared in sorted order, which makes the result independent of
    // which worker finishes first. The repeated Ghost link stays in the list twice, so merging
    // equal warnings would fail here.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(run.warnings, expected);
    // A and B speak, C has nothing to say.
    EXPECT_EQ(run.file_calls, 2u);
    EXPECT_EQ(run.summary, (RunSummary{3, 0}));
  }
}

TEST(ExportSink, KeepGoingReportsEveryFailureOnceWhateverTheWorkers) {
  harness::TempDir dir;
  harness::write_tree(dir.path(), mixed_vault());
  std::optional<SinkRun> first;
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    const SinkRun run = run_into_sink(dir, workers, true);
    ASSERT_TRUE(run.ok) << run.error;
    // The vault has 46 files, 6 fixed and 40 generated. Four fail, which leaves 42 exported, the
    // picture included.
    EXPECT_EQ(run.summary, (RunSummary{42, 4}));
    const std::vector<std::string> expected_failures = {
        "v/Bad yaml.md: Failed to export '" + dir / "v/Bad yaml.md" +
            "' / Failed to decode YAML frontmatter in '" + dir / "v/Bad yaml.md" + "'",
        "v/Embeds bad.md: Failed to export '" + dir / "v/Embeds bad.md" +
            "' / Failed to decode YAML frontmatter in '" + dir / "v/Bad yaml.md" + "'",
        "v/Latin1.md: Failed to export '" + dir / "v/Latin1.md" + "' / failed to read from '" +
            dir / "v/Latin1.md" + "'",
        "v/Loop.md: Failed to export '" + dir / "v/Loop.md" + "' / Recursion limit exceeded",
    };
    EXPECT_EQ(run.failures, expected_failures);
    // 40 notes warn twice; the failing embedder warns once before failing.
    EXPECT_EQ(run.warnings.size(), 81u);
    // The 40 warning notes and the 4 failing ones make 44 calls. The failing embedder has both a
    // warning and a failure, so these must arrive together: separate calls would give 45.
    EXPECT_EQ(run.file_calls, 44u);
    // A failing note writes nothing; every other file is there.
    EXPECT_EQ(run.out.size(), 42u);
    EXPECT_EQ(run.out.count("Bad yaml.md") + run.out.count("Latin1.md") +
                  run.out.count("Loop.md") + run.out.count("Embeds bad.md"),
              0u);
    EXPECT_EQ(run.out.at("Good.md"), "fine\n");
    // The first pass, with one worker, becomes the reference; the pass with eight must match it in
    // failures, warnings and written bytes.
    if (first) {
      EXPECT_EQ(run.failures, first->failures);
      EXPECT_EQ(run.warnings, first->warnings);
      EXPECT_EQ(run.out, first->out);
    } else {
      first = run;
    }
  }
}

// Both notes are broken in the same way, and with eight workers either may fail first, so only the
// start of the message is checked.
TEST(ExportSink, WithoutKeepGoingTheFirstFailureEndsTheRun) {
  harness::TempDir dir;
  harness::write_tree(dir.path(), {{"v/A.md", "caf\xe9\n"}, {"v/B.md", "caf\xe9\n"}});
  for (const unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    const SinkRun run = run_into_sink(dir, workers, false);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.error.starts_with("Failed to export")) << run.error;
    // The failure is returned, not handed to the sink.
    EXPECT_TRUE(run.failures.empty());
  }
}

TEST(ExportSink, KeepGoingInSingleFileModeCountsTheOneNote) {
  harness::TempDir dir;
  harness::write_tree(dir.path(), {{"v/A.md", "caf\xe9\n"}, {"v/B.md", "[[Ghost]]\n"}, {"out/", ""}});
  for (const auto& [note, expected] :
       {std::pair{"v/A.md", RunSummary{0, 1}}, std::pair{"v/B.md", RunSummary{1, 0}}}) {
    SCOPED_TRACE(note);
    CollectingSink sink;
    Exporter exporter(dir / note, dir / "out");
    exporter.set_sink(sink);
    exporter.set_keep_going(true);
    auto result = exporter.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, expected);
    EXPECT_EQ(sink.summaries(), std::vector<RunSummary>{expected});
    // The expected counts serve twice: A.md gives one failure and no warning, B.md no failure and
    // one warning, so each total equals the matching field of the summary.
    EXPECT_EQ(sink.failures().size(), expected.failed);
    EXPECT_EQ(sink.warnings().size(), expected.exported);
  }
}

TEST(ExportSink, KeepGoingStillStopsAtARunThatCannotStart) {
  harness::TempDir dir;
  CollectingSink sink;
  Exporter exporter(dir / "missing", dir / "out");
  exporter.set_sink(sink);
  exporter.set_keep_going(true);
  auto result = exporter.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No such file or directory: " + dir / "missing");
  // A missing root is no failure of a single note: it comes back as the run's own error, and no
  // closing counts are sent.
  EXPECT_TRUE(sink.summaries().empty());
}

}  // namespace
}  // namespace tarnwick
