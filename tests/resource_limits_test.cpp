// The bounds that keep a hostile note from taking unbounded time or memory:
// block nesting depth and the content repeated through embeds. Past a bound
// the note fails with the usual report naming it, and nothing is written for
// it; below the bound the export goes on. Also the embed cache: a note
// embedded many times is converted once per exported note, yet every use
// reads and warns exactly as a fresh conversion would.
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

harness::RunResult export_vault(const harness::TempDir& dir, std::vector<FixtureFile> vault,
                                std::vector<std::string> args) {
  std::vector<FixtureFile> files = {{"out/", ""}};
  for (FixtureFile& f : vault) files.push_back({"vault/" + f.path, std::move(f.bytes)});
  harness::write_tree(dir.path(), files);
  harness::RunOptions options;
  options.working_directory = dir.path();
  options.environment["TARNWICK_WORKERS"] = "1";
  args.insert(args.end(), {"vault", "out"});
  return harness::run_program(args, options);
}

std::string report_head(std::string_view note, std::string_view cause) {
  return "Error: Failed to export '" + std::string(note) + "'\n\nCaused by:\n    " +
         std::string(cause) + "\n\nLocation:\n    ";
}

TEST(BlockNestingLimit, DeeperThanTheLimitFailsTheNoteNamingIt) {
  const std::string too_deep =
      "nests block quotes, list items and footnotes deeper than the limit of 32 levels";
  struct Case {
    const char* name;
    std::vector<FixtureFile> vault;
    const char* failing;  // the note named in the report; null when the export succeeds
  };
  const Case cases[] = {
      {"32 quotes", {{"A.md", repeat("> ", 32) + "x\n"}}, nullptr},
      {"33 quotes", {{"A.md", repeat("> ", 33) + "x\n"}}, "vault/A.md"},
      {"33 list items", {{"A.md", repeat("- ", 33) + "x\n"}}, "vault/A.md"},
      {"quotes and items mixed", {{"A.md", repeat("> - ", 17) + "x\n"}}, "vault/A.md"},
      // Built to blow up: the written text would grow with the square of
      // the depth.
      {"100,000 list items", {{"A.md", repeat("- ", 100000) + "x\n"}}, "vault/A.md"},
      {"100,000 quotes", {{"A.md", repeat("> ", 100000) + "x\n"}}, "vault/A.md"},
      // Each note alone stays below the limit; embedded, the depths add up.
      {"embedded depth adds up",
       {{"A.md", repeat("> ", 20) + "![[B]]\n"}, {"B.md", repeat("> ", 20) + "b\n"}},
       "vault/A.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    std::vector<FixtureFile> vault = c.vault;
    vault.push_back({"fine.md", "ok\n"});
    const harness::RunResult result = export_vault(dir, vault, {});
    SCOPED_TRACE(harness::describe(result));
    if (c.failing == nullptr) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(harness::read_file(dir / "out/A.md").has_value());
      continue;
    }
    EXPECT_EQ(result.exit_status, 1);
    const std::string head = report_head("vault/A.md", "'" + std::string(c.failing) + "' " + too_deep);
    EXPECT_EQ(result.err.rfind(head, 0), 0u);
    EXPECT_FALSE(harness::read_file(dir / "out/A.md").has_value());
  }
}

// N1 embeds N2 ten times, N2 embeds N3 ten times, and so on: a few hundred
// bytes that would expand to ten million copies of the last note.
std::vector<FixtureFile> fan_out_vault() {
  std::vector<FixtureFile> vault;
  for (int level = 1; level <= 8; ++level) {
    const std::string next = "![[N" + std::to_string(level + 1) + "]] ";
    vault.push_back({"N" + std::to_string(level) + ".md",
                     level < 8 ? "# Level\n\n" + repeat(next, 10) + "\n" : "leaf *text*\n"});
  }
  return vault;
}

TEST(EmbedRepeatLimit, FanningOutEmbedsFailTheNoteWithTheEmbedChain) {
  for (const bool recursive : {true, false}) {
    SCOPED_TRACE(recursive ? "recursive embeds" : "--no-recursive-embeds");
    harness::TempDir dir;
    std::vector<std::string> args = {"--start-at", "vault/N1.md"};
    if (!recursive) args.push_back("--no-recursive-embeds");
    const harness::RunResult result = export_vault(dir, fan_out_vault(), args);
    SCOPED_TRACE(harness::describe(result));
    EXPECT_EQ(result.exit_status, 1);
    const std::string head = report_head(
        "vault/N1.md",
        "The embeds of 'vault/N1.md' repeat more than the limit of 200000 events; embed chain: "
        "'vault/N1.md' -> 'vault/N2.md' -> 'vault/N3.md' -> 'vault/N4.md'");
    EXPECT_EQ(result.err.rfind(head, 0), 0u);
    EXPECT_FALSE(harness::read_file(dir / "out/N1.md").has_value());
  }
  // Three levels stay far below the limit and convert in full.
  harness::TempDir dir;
  const harness::RunResult result =
      export_vault(dir, fan_out_vault(), {"--start-at", "vault/N6.md"});
  SCOPED_TRACE(harness::describe(result));
  EXPECT_EQ(result.exit_status, 0);
  const auto out = harness::read_file(dir / "out/N6.md");
  ASSERT_TRUE(out.has_value());
  std::size_t leaves = 0;
  for (std::size_t at = out->find("leaf *text*"); at != std::string::npos;
       at = out->find("leaf *text*", at + 1)) {
    ++leaves;
  }
  EXPECT_EQ(leaves, 100u);
}

// A note embedded several times: every use is converted as a fresh
// conversion would be, warnings included, and a note reached through two
// different chains of embeds is converted for each chain (without recursion
// the loop test depends on the notes above it).
TEST(EmbedCache, EveryUseReadsAndWarnsLikeAFreshConversion) {
  harness::TempDir dir;
  const harness::RunResult result =
      export_vault(dir,
                   {{"A.md", "A ![[B]] and ![[C]] ![[B]]\n"},
                    {"B.md", "B ![[C]] [[Nope]]\n"},
                    {"C.md", "C ![[B]]\n"}},
                   {"--no-recursive-embeds", "--start-at", "vault/A.md"});
  SCOPED_TRACE(harness::describe(result));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(harness::read_file(dir / "out/A.md"),
            "A B C \xE2\x86\x92 [B](B.md)\n\n *Nope*\n\n and C B \xE2\x86\x92 [C](C.md) "
            "*Nope*\n\n B C \xE2\x86\x92 [B](B.md)\n\n *Nope*\n");
  EXPECT_EQ(result.err, repeat("Warning: Unable to find referenced note\n\tReference: "
                               "'Nope'\n\tSource: 'vault/B.md'\n\n",
                               3));
}

}  // namespace
}  // namespace tarnwick
