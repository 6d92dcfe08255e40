// Link resolution seen from outside: a small vault exported by the real
// program, the whole destination tree and the warnings compared byte for
// byte. Destinations with spaces, parentheses, "?", non-ASCII names and
// sections; references from a note in a subfolder; a reference typed in
// another case and another normalisation; section-only references; an empty
// file part; a text the reference syntax does not match; missing notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;
using harness::TempDir;
using harness::Tree;

// The warnings one by one (each ends with an empty line), sorted: notes are
// exported in parallel, so their warnings come in no fixed order.
std::vector<std::string> warnings(const std::string& err) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find("\n\n", pos);
    end = end == std::string::npos ? err.size() : end + 2;
    out.push_back(err.substr(pos, end - pos));
    pos = end;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LinksExport, ReferencesBecomeRelativeEncodedLinks) {
  const TempDir dir;
  harness::write_tree(
      dir.path(),
      {
          {"vault/A.md",
           "# A\n\nSee [[B#Intro|here]], [[sub/Note]], [[My File (1)]], [[Cafe\xcc\x81?]], "
           "[[#Local Part]] and [[Ghost#Part]].\n\nThen [[NOTE#Deep \u2014 Dive]], [[ #Top]], "
           "[[Note#]] and [[pic.png|diagram]].\n"},
          {"vault/B.md", "# Intro\n\nB text.\n"},
          {"vault/sub/Note.md", "# Top\n\nBack to [[A#A]], [[#Top]], [[b]] and [[Nowhere]].\n"},
          {"vault/My File (1).md", "x\n"},
          {"vault/Caf\u00e9?.md", "c\n"},
          {"vault/pic.png", "PNG"},
          {"out/", ""},
      });
  harness::RunOptions options;
  options.working_directory = dir.path();
  const harness::RunResult r = harness::run_program({"vault", "out"}, options);
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(r.out, "");

  const Tree expected = {
      {"A.md",
       "# A\n\nSee [here](B.md#intro), [sub/Note](sub/Note.md), "
       "[My File (1)](My%20File%20%281%29.md), [Cafe\xcc\x81?](Caf%C3%A9%3F.md), "
       "[Local Part](A.md#local-part) and *Ghost > Part*.\n\n"
       "Then [NOTE > Deep \u2014 Dive](sub/Note.md#deep-dive), [ > Top](A.md#top), "
       "\\[\\[Note#\\]\\] and [diagram](pic.png).\n"},
      {"B.md", "# Intro\n\nB text.\n"},
      {"Caf\u00e9?.md", "c\n"},
      {"My File (1).md", "x\n"},
      {"pic.png", "PNG"},
      {"sub/Note.md",
       "# Top\n\nBack to [A > A](../A.md#a), [Top](Note.md#top), [b](../B.md) and *Nowhere*.\n"},
  };
  EXPECT_EQ(harness::read_tree(dir / "out"), expected);
  const std::vector<std::string> expected_warnings = {
      "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n\tSource: 'vault/A.md'\n\n",
      "Warning: Unable to find referenced note\n\tReference: 'Nowhere'\n\tSource: "
      "'vault/sub/Note.md'\n\n",
  };
  EXPECT_EQ(warnings(r.err), expected_warnings);
}

}  // namespace
}  // namespace tarnwick
