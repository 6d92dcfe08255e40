// The shell completions the build writes: the bash function is run as bash
// runs it on Tab, the fish commands through fish's own `complete -C`, and
// the zsh function is checked by zsh's parser. What they offer must be
// exactly the option parser's own table.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "main/options.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

const std::string kDir = TARNWICK_COMPLETIONS_DIR;

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

// What bash's completion function offers for the command line `words`, the
// last of which is the word being completed, run in `directory`.
std::set<std::string> bash_offers(const std::vector<std::string>& words,
                                  const std::string& directory) {
  std::vector<std::string> args = {
      "bash", "--norc", "--noprofile", "-c",
      "source \"$1\" && cd \"$2\" && shift 2 && COMP_WORDS=(\"$@\") && "
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )) && _tarnwick_export && "
      "printf '%s\\n' \"${COMPREPLY[@]}\"",
      "bash", kDir + "/tarnwick-export", directory};
  args.insert(args.end(), words.begin(), words.end());
  const harness::RunResult r = harness::run_process("/bin/bash", args);
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  return lines_of(r.out);
}

TEST(Completions, BashOffersWhatTheParserAccepts) {
  harness::TempDir dir;
  harness::write_tree(dir.path(), {{"vault/Note.md", ""}, {"notes.md", ""}, {"-odd.md", ""}});

  std::set<std::string> long_options;
  std::set<std::string> all_options;
  for (const OptionSpelling& o : option_spellings()) {
    long_options.insert("--" + std::string(o.long_name));
    all_options.insert("--" + std::string(o.long_name));
    if (!o.short_name.empty()) all_options.insert("-" + std::string(o.short_name));
  }
  ASSERT_TRUE(long_options.count("--frontmatter"));
  ASSERT_TRUE(all_options.count("-h"));

  struct Case {
    std::vector<std::string> words;  // after the program name
    std::set<std::string> offered;
  };
  const std::vector<Case> cases = {
      {{"--"}, long_options},
      {{"-"}, all_options},
      {{"--fr"}, {"--frontmatter"}},
      {{"--no-r"}, {"--no-recursive-embeds"}},
      {{"--frontmatter", ""}, {"auto", "always", "never"}},
      {{"--frontmatter", "a"}, {"auto", "always"}},
      // "--frontmatter=n", split at "=" as bash does by default, and whole.
      {{"--frontmatter", "=", "n"}, {"never"}},
      {{"--frontmatter", "="}, {"auto", "always", "never"}},
      {{"--frontmatter=n"}, {"--frontmatter=never"}},
      // The positional arguments and a path value: files and directories.
      {{""}, {"vault", "notes.md", "-odd.md"}},
      {{"v"}, {"vault"}},
      {{"vault", "n"}, {"notes.md"}},
      {{"--hidden", "vault/"}, {"vault/Note.md"}},
      {{"--start-at", "v"}, {"vault"}},
      // Free text: nothing to offer.
      {{"--skip-tags", ""}, {}},
      {{"--only-tags", "n"}, {}},
      // After "--" a word starting with "-" is a path.
      {{"--", "-"}, {"-odd.md"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"tarnwick-export"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string trace;
    for (const std::string& w : words) trace += "[" + w + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(bash_offers(words, dir.path()), c.offered);
  }
}

TEST(Completions, FishOffersTheOptionsAndTheFrontmatterWords) {
  struct Case {
    std::string line;
    std::set<std::string> offered;  // the candidates, without their descriptions
  };
  const std::vector<Case> cases = {
      {"tarnwick-export --fr", {"--frontmatter"}},
      {"tarnwick-export --frontmatter ", {"auto", "always", "never"}},
      {"tarnwick-export --hard", {"--hard-linebreaks"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const harness::RunResult r = harness::run_process(
        "/usr/bin/env", {"env", "fish", "--no-config", "-c",
                         "source $argv[1]; complete -C $argv[2]", kDir + "/tarnwick-export.fish",
                         c.line});
    ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
    std::set<std::string> offered;
    for (const std::string& line : lines_of(r.out)) offered.insert(line.substr(0, line.find('\t')));
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(Completions, ZshFunctionParsesAndNamesEveryOption) {
  const std::string file = kDir + "/_tarnwick-export";
  const harness::RunResult r =
      harness::run_process("/usr/bin/env", {"env", "zsh", "--no-rcs", "-n", file});
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  const std::optional<std::string> text = harness::read_file(file);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("#compdef tarnwick-export\n"));
  for (const OptionSpelling& o : option_spellings()) {
    EXPECT_NE(text->find("--" + std::string(o.long_name) + (o.value == ValueKind::None ? "[" : "=[")),
              std::string::npos)
        << o.long_name;
  }
  EXPECT_NE(text->find(":(auto always never)'"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
