// Whole exports of small fixture vaults through the built program: the
// exported notes byte for byte, the copied files, the warnings on standard
// error and the exit status. Each case holds at most one note that warns, so
// that standard error does not depend on the order of the parallel export.
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;
using harness::Tree;

struct Case {
  const char* name;
  std::vector<FixtureFile> vault;   // below vault/
  std::vector<std::string> args;    // options after "vault out"
  int status;
  Tree out;                         // expected tree below out/
  std::string err;                  // expected standard error
};

const std::string PNG("\x89PNG\r\n\x1a\n-picture-", 18);
const std::string PDF = "%PDF-1.4\n-document-\n";

std::vector<Case> cases() {
  return {
      {"ReferencesBecomeRelativeEncodedLinksWithSlugs",
       {{"A.md",
         "# Home\n\nSee [[B]], [[B#Some Heading]], [[B#Some Heading|see here]] and "
         "[[sub/My File (1)]].\nBack to [[#Home]].\n"},
        {"B.md", "text\n"},
        {"sub/My File (1).md", "x\n"},
        {"sub/deeper/C.md", "Up: [[A]] and [[Café?]]\n"},
        {"Café?.md", "cafe\n"}},
       {},
       0,
       {{"A.md",
         "# Home\n\nSee [B](B.md), [B > Some Heading](B.md#some-heading), [see "
         "here](B.md#some-heading) and [sub/My File (1)](sub/My%20File%20%281%29.md).\nBack to "
         "[Home](A.md#home).\n"},
        {"B.md", "text\n"},
        {"sub/My File (1).md", "x\n"},
        {"sub/deeper/C.md", "Up: [A](../../A.md) and [Café?](../../Caf%C3%A9%3F.md)\n"},
        {"Café?.md", "cafe\n"}},
       ""},
      {"MissingReferenceIsEmphasisedWithAWarning",
       {{"A.md", "Go to [[Ghost#Part]] now.\n"}},
       {},
       0,
       {{"A.md", "Go to *Ghost > Part* now.\n"}},
       "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n\tSource: "
       "'vault/A.md'\n\n"},
      {"BrokenPatternsStayAsWritten",
       {{"A.md", "[[]] and [[B] x\nand [x[[B]] and `[[B]]` and [[Note#]]\n"}, {"B.md", "b\n"}},
       {},
       0,
       {{"A.md", "\\[\\[\\]\\] and \\[\\[B\\] x\nand \\[x[B](B.md) and `[[B]]` and "
                 "\\[\\[Note#\\]\\]\n"},
        {"B.md", "b\n"}},
       "Warning: Unable to read reference\n\tReference: '[[]]'\n\tSource: 'vault/A.md'\n\n"
       "Warning: Unable to read reference\n\tReference: '[[Note#]]'\n\tSource: "
       "'vault/A.md'\n\n"},
      {"EmbedsOfSectionsPicturesFilesAndMissingNotes",
       {{"A.md", "![[B#Intro]]\n\n![[pic.png|diagram]] and ![[doc.pdf]]\n\nSee ![[Missing]] here.\n"},
        {"B.md",
         "---\ntitle: B\n---\n## Intro\n\nIntro text.\n\n### Detail\n\nDetail text.\n\n## "
         "Next\n\nNext text.\n"},
        {"pic.png", PNG},
        {"doc.pdf", PDF}},
       {},
       0,
       {{"A.md",
         "## Intro\n\nIntro text.\n\n### Detail\n\nDetail text.\n\n![diagram](pic.png) and "
         "[doc.pdf](doc.pdf)\n\nSee  here.\n"},
        {"B.md",
         "---\ntitle: B\n---\n\n## Intro\n\nIntro text.\n\n### Detail\n\nDetail text.\n\n## "
         "Next\n\nNext text.\n"},
        {"pic.png", PNG},
        {"doc.pdf", PDF}},
       "Warning: Unable to find embedded note\n\tReference: 'Missing'\n\tSource: "
       "'vault/A.md'\n\n"},
      // A section cut keeps the definitions of the footnotes it references
      // (labels compared as the reader compares them, definitions that
      // reference further footnotes bring those too) and nothing else, under
      // labels of their own so that the embedding note's "1" stays its own.
      {"SectionEmbedBringsItsFootnotes",
       {{"A.md", "![[B#Intro]]\n\nHost[^1].\n\n[^1]: Host note.\n"},
        {"B.md",
         "## Intro\n\nSee[^1] and[^n].\n\n## Next\n\nOther[^2].\n\n[^1]: One, see[^3].\n"
         "[^2]: Two.\n[^3]: Three.\n[^N]: En.\n"}},
       {},
       0,
       {{"A.md",
         "## Intro\n\nSee[^1-b] and[^N-b].\n\n[^1-b]: One, see[^3-b].\n\n[^N-b]: En.\n\n"
         "[^3-b]: Three.\n\nHost[^1].\n\n[^1]: Host note.\n"},
        {"B.md",
         "## Intro\n\nSee[^1] and[^n].\n\n## Next\n\nOther[^2].\n\n[^1]: One, see[^3].\n\n"
         "[^2]: Two.\n\n[^3]: Three.\n\n[^N]: En.\n"}},
       ""},
      // A whole embedded note, and a section cut that holds its own
      // definitions, label their footnotes apart too: the host's "1" and
      // the embedded note's "1" would otherwise be one footnote to the
      // reader, the first definition for every reference.
      {"EmbeddedFootnotesKeepApartFromTheHosts",
       {{"A.md", "Host[^1].\n\n![[B]]\n\n![[C#Intro]]\n\n[^1]: Host note.\n"},
        {"B.md", "B says[^1] and[^x][^y].\n\n[^1]: B one.\n[^X]: B x, see[^1].\n"},
        {"C.md", "## Intro\n\nC says[^1].\n\n[^1]: C one.\n"}},
       {},
       0,
       {{"A.md",
         "Host[^1].\n\nB says[^1-b] and[^X-b]\\[^y\\].\n\n[^1-b]: B one.\n\n[^X-b]: B x, "
         "see[^1-b].\n\n## Intro\n\nC says[^1-c].\n\n[^1-c]: C one.\n\n[^1]: Host note.\n"},
        {"B.md", "B says[^1] and[^x]\\[^y\\].\n\n[^1]: B one.\n\n[^X]: B x, see[^1].\n"},
        {"C.md", "## Intro\n\nC says[^1].\n\n[^1]: C one.\n"}},
       ""},
      // Two notes of the same name in different folders make the same
      // suffix; the second one into a note takes the next free one. The same
      // note twice keeps its labels. A same-named note nested one level
      // deeper is apart already (its labels carry the outer note's suffix),
      // unless a note's own suffix happens to make those labels too.
      {"SameNamedEmbedsKeepTheirFootnotesApart",
       {{"A.md", "![[a/B]]\n\n![[b/B]]\n\n![[a/B#^p]]\n\n![[X]]\n\n![[B X]]\n\n![[b/B]]\n"},
        {"a/B.md", "A's B[^1].\n^p\n\n[^1]: From a.\n"},
        {"b/B.md", "B's B[^1] and[^2].\n\n[^1]: From b.\n[^2]: Two.\n"},
        {"b/B 2.md", "B 2[^1].\n\n[^1]: From b2.\n"},
        {"X.md", "![[b/B]] ![[b/B 2]]\n"},
        {"B X.md", "BX[^1].\n\n[^1]: From bx.\n"}},
       {},
       0,
       {{"A.md",
         "A's B[^1-b].\n^p\n\n[^1-b]: From a.\n\nB's B[^1-b-2] and[^2-b-2].\n\n[^1-b-2]: "
         "From b.\n\n[^2-b-2]: Two.\n\nA's B[^1-b].\n\n[^1-b]: From a.\n\nB's "
         "B[^1-b-x] and[^2-b-x].\n\n[^1-b-x]: From b.\n\n[^2-b-x]: Two.\n\n B "
         "2[^1-b-2-x].\n\n[^1-b-2-x]: From b2.\n\nBX[^1-b-x-2].\n\n[^1-b-x-2]: From bx.\n\n"
         "B's B[^1-b-2] and[^2-b-2].\n\n[^1-b-2]: From b.\n\n[^2-b-2]: Two.\n"},
        {"a/B.md", "A's B[^1].\n^p\n\n[^1]: From a.\n"},
        {"b/B.md", "B's B[^1] and[^2].\n\n[^1]: From b.\n\n[^2]: Two.\n"},
        {"b/B 2.md", "B 2[^1].\n\n[^1]: From b2.\n"},
        {"X.md",
         "B's B[^1-b] and[^2-b].\n\n[^1-b]: From b.\n\n[^2-b]: Two.\n\n B 2[^1-b-2]."
         "\n\n[^1-b-2]: From b2.\n"},
        {"B X.md", "BX[^1].\n\n[^1]: From bx.\n"}},
       ""},
      {"SelfEmbedWithoutRecursionIsALink",
       {{"A.md", "Self: ![[A]]\n"}},
       {"--no-recursive-embeds"},
       0,
       {{"A.md", "Self: \xE2\x86\x92 [A](A.md)\n"}},
       ""},
      {"MutualEmbedsWithoutRecursionStopAtTheLoop",
       {{"A.md", "A says ![[B]]\n"}, {"B.md", "B says ![[A]]\n"}},
       {"--no-recursive-embeds"},
       0,
       {{"A.md", "A says B says \xE2\x86\x92 [A](A.md)\n"},
        {"B.md", "B says A says \xE2\x86\x92 [B](B.md)\n"}},
       ""},
      {"SectionOnlyReferenceInsideAnEmbedPointsToTheEmbeddedNote",
       {{"A.md", "![[sub/B]]\n"}, {"sub/B.md", "See [[#Intro]]\n"}},
       {},
       0,
       {{"A.md", "See [Intro](sub/B.md#intro)\n"}, {"sub/B.md", "See [Intro](B.md#intro)\n"}},
       ""},
      {"FrontmatterIsWrittenBackWhenPresent",
       {{"tagged.md", "---\ntags: [private, idea]\n---\nBody\n"},
        {"plain.md", "Plain\n"},
        {"pub.md", "---\ntags:\n  - publish\ntitle: 'Pub'\n---\nPub body\n"}},
       {},
       0,
       {{"tagged.md", "---\ntags:\n- private\n- idea\n---\n\nBody\n"},
        {"plain.md", "Plain\n"},
        {"pub.md", "---\ntags:\n- publish\ntitle: Pub\n---\n\nPub body\n"}},
       ""},
      // "---" then a blank line opens frontmatter when the lines up to the
      // closing line decode as a YAML mapping; the tag filter sees its tags
      // and an embed leaves it out. Anything else stays Markdown.
      {"FrontmatterAfterABlankLine",
       {{"sketch.md", "---\n\ntags: [drawing]\n---\n# Sketch\n"},
        {"kept.md", "---\n\ntags: [idea]\nkind: 'note'\n\n...\nKept body\n"},
        {"host.md", "![[kept]]\n"},
        {"prose.md", "---\n\nJust prose\n---\n"},
        {"broken.md", "---\n\na: [\n---\nx\n"},
        {"empty.md", "---\n\n---\n"}},
       {"--skip-tags", "drawing"},
       0,
       {{"kept.md", "---\ntags:\n- idea\nkind: note\n---\n\nKept body\n"},
        {"host.md", "Kept body\n"},
        {"prose.md", "---\n\n## Just prose\n"},
        {"broken.md", "---\n\n## a: \\[\n\nx\n"},
        {"empty.md", "---\n\n---\n"}},
       ""},
      {"FrontmatterAlways",
       {{"plain.md", "Plain\n"}},
       {"--frontmatter", "always"},
       0,
       {{"plain.md", "---\n---\n\nPlain\n"}},
       ""},
      {"FrontmatterNever",
       {{"tagged.md", "---\ntags: [private]\n---\nBody\n"}},
       {"--frontmatter=never"},
       0,
       {{"tagged.md", "Body\n"}},
       ""},
      {"SkipTagsWritesNoFileForSkippedNotes",
       {{"tagged.md", "---\ntags: [private, idea]\n---\nBody\n"},
        {"cased.md", "---\ntags: [Private]\n---\nCased\n"},
        {"single.md", "---\ntags: private\n---\nSingle\n"},
        {"plain.md", "Plain\n"}},
       {"--skip-tags", "private", "--preserve-mtime"},
       0,
       // A single string is the one tag: "tags: private" is skipped too.
       {{"cased.md", "---\ntags:\n- Private\n---\n\nCased\n"}, {"plain.md", "Plain\n"}},
       ""},
      // A note's name and its reference texts reach the terminal only
      // escaped: neither can set a window title or clear the screen.
      {"ControlCharactersInWarningsAreEscaped",
       {{"A\x1b]0;t\x07.md", "[[Mi\x1bss]]\n"}},
       {},
       0,
       {{"A\x1b]0;t\x07.md", "*Mi\x1bss*\n"}},
       "Warning: Unable to find referenced note\n\tReference: 'Mi\\u{1b}ss'\n\tSource: "
       "'vault/A\\u{1b}]0;t\\u{7}.md'\n\n"},
      // The skip list also keeps a skipped note out of the notes that embed
      // it (with a warning); the only list does not apply to embedded notes.
      {"SkipTagsLeavesSkippedNotesOutOfEmbeds",
       {{"Public.md", "---\ntags: [publish]\n---\nA ![[Secret]] ![[Snippet]] ![[Wrapper]]\n"},
        {"Secret.md", "---\ntags: [private]\n---\nthe secret\n"},
        {"Snippet.md", "snippet\n"},
        {"Wrapper.md", "---\ntags: private\n---\nwrapped\n"}},
       {"--skip-tags", "private", "--only-tags", "publish"},
       0,
       {{"Public.md", "---\ntags:\n- publish\n---\n\nA  snippet\n\n \n"}},
       "Warning: Leaving out embedded note that is skipped\n\tReference: 'Secret'\n\tSource: "
       "'vault/Public.md'\n\nWarning: Leaving out embedded note that is skipped\n\tReference: "
       "'Wrapper'\n\tSource: 'vault/Public.md'\n\n"},
      {"OnlyTagsKeepsTaggedNotes",
       {{"pub.md", "---\ntags: [publish, x]\n---\nPub\n"},
        {"both.md", "---\ntags: [publish, secret]\n---\nBoth\n"},
        {"number.md", "---\ntags: [2024]\n---\nNumber\n"},
        {"plain.md", "Plain\n"}},
       {"--only-tags", "publish", "--only-tags", "2024", "--skip-tags", "secret"},
       0,
       {{"pub.md", "---\ntags:\n- publish\n- x\n---\n\nPub\n"}},
       ""},
      {"ScannerJoinsOnlyWholeBracketTexts",
       {{"A.md",
         "[[B]][[B]] and [[B][[B]] and [[[B]]] and [[My *B*|my b]] and [[B|*l*]]\n"
         "&lbrack;&lbrack;B&rbrack;&rbrack; &#91;&#91;B&#93;&#93; `[[B]]`\n[[B\n\nnext [[B\n"},
        {"B.md", "b\n"},
        {"My *B*.md", "m\n"}},
       {},
       0,
       {{"A.md",
         "[B](B.md)[B](B.md) and *B\\]\\[\\[B* and *\\[B*\\] and [my b](My%20*B*.md) and "
         "[\\*l*](B.md)\n[B](B.md) \\[\\[B\\]\\] `[[B]]`\n"
         "\\[\\[B\n\nnext \\[\\[B\n"},
        {"B.md", "b\n"},
        {"My *B*.md", "m\n"}},
       "Warning: Unable to find referenced note\n\tReference: 'B][[B'\n\tSource: "
       "'vault/A.md'\n\n"
       "Warning: Unable to find referenced note\n\tReference: '[B'\n\tSource: "
       "'vault/A.md'\n\n"},
      {"ReferencesInsideCodeStayAsWritten",
       {{"A.md", "`````\n[[B]] ![[B]]\n````\n`````\n\n    [[B]]\n"}, {"B.md", "b\n"}},
       {},
       0,
       {{"A.md", "\n`````\n[[B]] ![[B]]\n````\n`````\n\n    [[B]]\n    \n"}, {"B.md", "b\n"}},
       ""},
      {"EmbedWithHeadingsInsideAHeadingIsPlacedAfterIt",
       {{"A.md", "## See ![[B]] here\n\n# Then ![[B]]\n\ntext\n\n# Twice ![[B]]![[B]] end\n"},
        {"B.md", "# B title\n\nB body\n"}},
       {},
       0,
       {{"A.md",
         "## See \n\n# B title\n\nB body\n\n##  here\n\n# Then \n\n# B title\n\nB "
         "body\n\ntext\n\n# Twice \n\n# B title\n\nB body\n\n# B title\n\nB body\n\n#  end\n"},
        {"B.md", "# B title\n\nB body\n"}},
       ""},
      {"SectionHeadingWithMarkupIsKeptWhole",
       {{"A.md", "![[B#Intro]]\n"}, {"B.md", "Lead\n\n## *Intro*\n\nbody\n\n## Next\n\nnext\n"}},
       {},
       0,
       {{"A.md", "## *Intro*\n\nbody\n"},
        {"B.md", "Lead\n\n## *Intro*\n\nbody\n\n## Next\n\nnext\n"}},
       ""},
      // Block content that an embed brings into a table cell stays on the
      // cell's row: one table with the same cells, the blocks flattened.
      {"EmbedInsideATableCellKeepsTheRow",
       {{"A.md", "| a | b |\n|---|---|\n| ![[B]] | x |\n| y | pre ![[C]] post |\n"},
        {"B.md", "B says.\n"},
        {"C.md", "# C head\n\nC | one\nand two.\n\n- item\n\n```\ncode|x\n```\n"}},
       {},
       0,
       {{"A.md",
         "|a|b|\n|-|-|\n|B says.|x|\n|y|pre C head C \\| one and two. item `code\\|x` post|\n"},
        {"B.md", "B says.\n"},
        {"C.md", "# C head\n\nC | one\nand two.\n\n* item\n\n````\ncode|x\n````\n"}},
       ""},
      {"HardLineBreaksIncludeEmbeddedContent",
       {{"A.md", "a\nb ![[B]]\n\n```\ncode\nlines\n```\n"}, {"B.md", "c\nd\n"}},
       {"--hard-linebreaks"},
       0,
       {{"A.md", "a  \nb c  \nd\n\n````\ncode\nlines\n````\n"}, {"B.md", "c  \nd\n"}},
       ""},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConversionExport : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionExport, ExportsAsExpected) {
  const Case& c = GetParam();
  harness::TempDir dir;
  std::vector<FixtureFile> files;
  for (const FixtureFile& f : c.vault) files.push_back({"vault/" + f.path, f.bytes});
  files.push_back({"out/", ""});
  harness::write_tree(dir.path(), files);
  std::vector<std::string> args = {"vault", "out"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  harness::RunOptions options;
  options.working_directory = dir.path();
  const harness::RunResult result = harness::run_program(args, options);
  SCOPED_TRACE(harness::describe(result));
  EXPECT_EQ(result.exit_status, c.status);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(harness::read_tree(dir / "out"), c.out);
  // The source vault is never changed.
  Tree source;
  for (const FixtureFile& f : c.vault) source[f.path] = f.bytes;
  EXPECT_EQ(harness::read_tree(dir / "vault"), source);
}

INSTANTIATE_TEST_SUITE_P(Vaults, ConversionExport, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A note long enough that the parser hands it to the scanner in several
// pieces: references and embeds in every piece convert, and the frontmatter
// at the top is still read.
TEST(LongNote, ReferencesConvertInEveryPiece) {
  std::string note = "---\ntags: [a]\n---\n";
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    note += "p" + std::to_string(i) + " [[B]] and ![[C]]\n\n";
    expected += (i == 0 ? "p" : "\n\np") + std::to_string(i) + " [B](B.md) and c";
  }
  harness::TempDir dir;
  harness::write_tree(dir.path(), {{"vault/A.md", note},
                                   {"vault/B.md", "b\n"},
                                   {"vault/C.md", "c\n"},
                                   {"out/", ""}});
  harness::RunOptions options;
  options.working_directory = dir.path();
  const harness::RunResult result = harness::run_program({"vault", "out"}, options);
  SCOPED_TRACE(harness::describe(result));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const auto written = harness::read_file(dir / "out/A.md");
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(*written == "---\ntags:\n- a\n---\n\n" + expected + "\n")
      << written->substr(0, 200);
}

// The nesting limit: a chain of ten notes converts; the eleventh level fails
// the export of the first note with the whole chain in the report.
TEST(EmbedNesting, TenLevelsConvertAndElevenFailWithTheFileTree) {
  for (const int length : {10, 11}) {
    SCOPED_TRACE(length);
    harness::TempDir dir;
    std::vector<FixtureFile> files = {{"out/", ""}};
    for (int i = 1; i <= length; ++i) {
      const std::string body = i < length ? "L" + std::to_string(i) + " ![[N" +
                                                std::to_string(i + 1) + "]]\n"
                                          : "end\n";
      files.push_back({"vault/N" + std::to_string(i) + ".md", body});
    }
    harness::write_tree(dir.path(), files);
    harness::RunOptions options;
    options.working_directory = dir.path();
    const harness::RunResult result = harness::run_program({"vault", "out"}, options);
    SCOPED_TRACE(harness::describe(result));
    if (length == 10) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(harness::read_file(dir / "out/N1.md"), "L1 L2 L3 L4 L5 L6 L7 L8 L9 end\n");
      continue;
    }
    EXPECT_EQ(result.exit_status, 1);
    std::string tree;
    for (int i = 1; i <= 11; ++i) {
      tree += std::string(2 + 2 * (i - 1), ' ') + "-> vault/N" + std::to_string(i) + ".md\n";
    }
    const std::string head = "Error: 'vault/N1.md' exceeds the maximum nesting limit of embeds\n\nLocation:\n    ";
    EXPECT_EQ(result.err.rfind(head, 0), 0u);
    // A chain of distinct notes is no loop: --no-recursive-embeds would not
    // help, so no hint names it.
    const std::string tail = "\n\nFile tree:\n" + tree;
    ASSERT_GE(result.err.size(), tail.size());
    EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail);
    EXPECT_FALSE(harness::read_file(dir / "out/N1.md").has_value());
  }
}

// A failing note: the report's message and causes (the location is the
// program entry's own), exit status 1, and warnings printed before it.
TEST(ConversionFailure, ReportsTheNoteAndItsCauses) {
  struct FailCase {
    const char* name;
    std::vector<FixtureFile> vault;
    std::string err_start;
  };
  const FailCase cases[] = {
      {"not UTF-8",
       {{"bad.md", "caf\xE9\n"}},
       "Error: Failed to export 'vault/bad.md'\n\nCaused by:\n   0: failed to read from "
       "'vault/bad.md'\n   1: stream did not contain valid UTF-8\n\nLocation:\n    "},
      {"invalid frontmatter after an embed warning",
       {{"A.md", "---\n- a list\n---\n![[Missing]]\n"}},
       "Warning: Unable to find embedded note\n\tReference: 'Missing'\n\tSource: "
       "'vault/A.md'\n\nError: Failed to export 'vault/A.md'\n\nCaused by:\n   0: Failed to "
       "decode YAML frontmatter in 'vault/A.md'\n   1: invalid type: sequence, expected a YAML "
       "mapping"},
      {"an embedded note's frontmatter fails its embedding note",
       {{"A.md", "![[B]]\n"}, {"B.md", "---\ntitle: x\ntitle: y\n---\nb\n"}},
       "Error: Failed to export 'vault/"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    std::vector<FixtureFile> files = {{"out/", ""}};
    for (const FixtureFile& f : c.vault) files.push_back({"vault/" + f.path, f.bytes});
    harness::write_tree(dir.path(), files);
    harness::RunOptions options;
    options.working_directory = dir.path();
    options.environment["TARNWICK_WORKERS"] = "1";
    const harness::RunResult result = harness::run_program({"vault", "out"}, options);
    SCOPED_TRACE(harness::describe(result));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.rfind(c.err_start, 0), 0u);
    EXPECT_NE(result.err.find("\n\nLocation:\n    "), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwick
