// The writer's round-trip property on every corpus the project has: each
// CommonMark example, each case of the note event files, each note of the
// example vault and of a generated vault. A note's events, written and
// parsed again, must be the same events up to the normalisations listed in
// support/round_trip.hpp, so that what the export writes reads as what the
// note said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/round_trip.hpp"
#include "support/test_data.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

struct Note {
  std::string name;
  std::string text;
};

// Every ".md" file below `root`, in name order so that failures read the
// same on every machine.
std::vector<Note> notes_below(const std::string& root) {
  std::vector<Note> notes;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".md") {
      notes.push_back({fs::relative(it->path(), root).string(),
                       testing::read_file(it->path().string())});
    }
  }
  std::sort(notes.begin(), notes.end(),
            [](const Note& a, const Note& b) { return a.name < b.name; });
  return notes;
}

// Checks every note and reports each one that fails; returns how many were
// checked so that a corpus that silently went missing shows.
std::size_t expect_round_trips(const std::vector<Note>& notes) {
  for (const Note& note : notes) {
    const std::string failure = testing::note_round_trip_failure(note.text);
    EXPECT_TRUE(failure.empty()) << note.name << "\nnote:\n" << note.text << "\n" << failure;
  }
  return notes.size();
}

TEST(WriterProperty, EveryCommonMarkExample) {
  const std::string dir = TARNWICK_TEST_DATA_DIR;
  std::vector<Note> notes;
  for (const testing::SpecExample& e :
       testing::parse_spec_examples(testing::read_file(dir + "/commonmark/spec-0.31.2.txt"))) {
    notes.push_back({"example " + std::to_string(e.number), e.markdown});
  }
  EXPECT_EQ(expect_round_trips(notes), 652u);
}

TEST(WriterProperty, EveryNoteEventCase) {
  std::vector<Note> notes;
  for (const fs::directory_entry& file :
       fs::directory_iterator(std::string(TARNWICK_TEST_DATA_DIR) + "/events")) {
    if (file.path().extension() != ".jsonl") continue;
    for (const std::string& line : testing::split_lines(testing::read_file(file.path().string()))) {
      Note note;
      if (!testing::json_string_member(line, "name", note.name)) continue;  // CommonMark lines
      ASSERT_TRUE(testing::json_string_member(line, "markdown", note.text)) << line;
      notes.push_back(std::move(note));
    }
  }
  EXPECT_GE(expect_round_trips(notes), 201u);
}

// The notes of a findings file in the writer's test data, one JSON object
// per line: {"name":..,"markdown":..}.
std::vector<Note> read_findings(const std::string& file) {
  std::vector<Note> notes;
  const std::string path = std::string(TARNWICK_TEST_DATA_DIR) + "/writer/" + file;
  for (const std::string& line : testing::split_lines(testing::read_file(path))) {
    Note note;
    const bool read = testing::json_string_member(line, "name", note.name) &&
                      testing::json_string_member(line, "markdown", note.text);
    EXPECT_TRUE(read) << path << ": " << line;
    if (read) notes.push_back(std::move(note));
  }
  return notes;
}

// Notes on which the property once failed (most of them found by the
// writer's fuzz target, one for each kind of fault), one JSON object per
// line: {"name":..,"markdown":..}. Among them: delimiter runs of emphasis
// and strikethrough that touch each other or literal "*", "_" and "~",
// HTML blocks in and after lists, empty footnote definitions, hard breaks
// after an opening token, raw HTML over two lines in a heading.
TEST(WriterProperty, EveryRecordedFinding) {
  const std::vector<Note> notes = read_findings("round-trip-findings.jsonl");
  EXPECT_GE(expect_round_trips(notes), 49u);
}

TEST(WriterProperty, EveryNoteOfTheExampleVault) {
  EXPECT_GE(expect_round_trips(notes_below(TARNWICK_EXAMPLE_VAULT)), 10u);
}

TEST(WriterProperty, EveryNoteOfAGeneratedVault) {
  EXPECT_GE(expect_round_trips(notes_below(TARNWICK_GENERATED_VAULT)), 100u);
}

}  // namespace
}  // namespace tarnwick
