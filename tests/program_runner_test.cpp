// The end-to-end harness itself: if it bent arguments, lost output or left
// files behind, every end-to-end test built on it would lie.
#include "support/program_runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::harness {
namespace {

const std::string SH = "/bin/sh";

TEST(ProgramRunner, ArgumentsArriveByteForByte) {
  // Each argument printed between brackets, one per line, by the shell
  // itself (no word splitting happens on "$@").
  const std::vector<std::string> args = {"two words", "",         "*", "$HOME",
                                         "a\"b'c",    "\xff\xfe", "-", "--"};
  // With -c, the word after the script becomes $0. The extra "sh" fills that place; without it the
  // first test argument would be missing from "$@".
  std::vector<std::string> argv = {SH, "-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done",
                                   "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run_process(SH, argv);
  std::string expected;
  // The brackets make an empty argument visible as "[]" and would expose one that was split or
  // merged.
  for (const std::string& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(r.exit_status, 0) << describe(r);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST(ProgramRunner, SeparatesStreamsAndReportsStatus) {
  struct Case {
    std::string script;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"printf out; printf err >&2; exit 3", 3, "out", "err"},
      {"exit 0", 0, "", ""},
      {"printf 'a\\nb\\n' >&2; exit 2", 2, "", "a\nb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const RunResult r = run_process(SH, {SH, "-c", c.script});
    EXPECT_EQ(r.exit_status, c.status);
    // A signal of 0 marks a normal exit, so a script's own status is never confused with a kill.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(ProgramRunner, ReportsADeathBySignal) {
  // $$ is the shell's own process id, so the shell itself dies and leaves no exit status. The
  // runner reports -1 for that.
  const RunResult r = run_process(SH, {SH, "-c", "kill -9 $$"});
  EXPECT_EQ(r.exit_status, -1);
  EXPECT_EQ(r.signal, 9);
}

TEST(ProgramRunner, DrainsBothLargeStreamsWithoutDeadlock) {
  // Far more than a pipe buffer on both streams, interleaved.
  const RunResult r = run_process(
      SH, {SH, "-c",
           "i=0; while [ $i -lt 2000 ]; do "
           "echo 0123456789012345678901234567890123456789012345678901234567890123456789; "
           "echo abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij >&2; "
           "i=$((i+1)); done"});
  EXPECT_EQ(r.exit_status, 0);
  // Each echo writes 70 characters and a newline, so 2000 rounds give 142,000 bytes per stream. A
  // runner that read one stream to its end before the other would block once the second pipe
  // filled.
  EXPECT_EQ(r.out.size(), 2000u * 71u);
  EXPECT_EQ(r.err.size(), 2000u * 71u);
}

TEST(ProgramRunner, WorkingDirectoryEnvironmentAndInput) {
  TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  options.environment["TARNWICK_HARNESS_SET"] = "value with spaces";
  // A null value removes the variable instead of emptying it. The script's ${HOME-unset} tells
  // these apart, since it falls back only when HOME is not set at all.
  options.environment["HOME"] = std::nullopt;
  options.input = "from stdin";
  const RunResult r = run_process(
      SH,
      {SH, "-c",
       "pwd -P; printf '%s\\n' \"$TARNWICK_HARNESS_SET\" \"${HOME-unset}\"; cat; printf x > made"},
      options);
  char real[4096];
  // pwd -P prints the path with symbolic links resolved, so the temporary directory has to be
  // resolved too before comparing.
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r.out, std::string(real) + "\nvalue with spaces\nunset\nfrom stdin");
  // The script wrote to a relative name, so finding the file here confirms the working directory.
  EXPECT_EQ(read_file(dir / "made"), "x");
}

TEST(ProgramRunner, ClearedEnvironmentHoldsOnlyTheGivenVariables) {
  RunOptions options;
  options.clear_environment = true;
  options.environment["ONLY"] = "1";
  // The absolute path avoids any need for PATH. Matching the whole output shows that nothing was
  // inherited.
  const RunResult r = run_process("/usr/bin/env", {"env"}, options);
  EXPECT_EQ(r.out, "ONLY=1\n");
}

TEST(ProgramRunner, AMissingExecutableIsAFailedStartNotAHang) {
  TempDir dir;
  const RunResult r = run_process(dir / "no-such-program", {"x"});
  // 127 is the status shells use for a command that cannot be found. The failure comes back as an
  // ordinary result with its message in err.
  EXPECT_EQ(r.exit_status, 127);
  EXPECT_NE(r.err.find("cannot execute"), std::string::npos);
}

TEST(ProgramRunner, TreesRoundTripWithOddNames) {
  TempDir dir;
  // A name ending in a slash stands for an empty directory. The binary content needs its explicit
  // length of 3, as a plain literal would end at the NUL.
  const std::vector<FixtureFile> files = {
      {"vault/Note.md", "# Note\n"},
      {"vault/deep/er/still/x.bin", std::string("\0\x01\xff", 3)},
      {"vault/with space/ünïcode.md", ""},
      {"vault/\xff\xfe.md", "not utf-8 name"},
      {"vault/empty/", ""},
  };
  write_tree(dir / "vault-root", files);
  const Tree expected = {
      {"vault/Note.md", "# Note\n"},
      {"vault/deep/er/still/x.bin", std::string("\0\x01\xff", 3)},
      {"vault/empty/", ""},
      {"vault/with space/ünïcode.md", ""},
      {"vault/\xff\xfe.md", "not utf-8 name"},
  };
  EXPECT_EQ(read_tree(dir / "vault-root"), expected);
  // A missing root reads as an empty tree, not as an error.
  EXPECT_EQ(read_tree(dir / "missing"), Tree{});
}

TEST(ProgramRunner, SymbolicLinksAreListedNotFollowed) {
  TempDir dir;
  write_tree(dir.path(), {{"target/inside.md", "x"}});
  ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
  // The link appears as its target text. Following it would also list link/inside.md.
  const Tree expected = {{"link", "-> target"}, {"target/inside.md", "x"}};
  EXPECT_EQ(read_tree(dir.path()), expected);
}

TEST(ProgramRunner, TempDirIsRemovedEvenWithLockedSubdirectories) {
  // The path is copied out because the directory object is gone when the check runs.
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    write_tree(path, {{"a/b/c.md", "x"}, {"a/b/d/", ""}});
    // Mode 0 keeps an ordinary user from listing b, and 0500 from deleting entries in a, so
    // cleanup has to restore permissions on its way down.
    ASSERT_EQ(::chmod((dir / "a/b").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "a").c_str(), 0500), 0);
  }
  struct stat st;
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
}  // namespace tarnwick::harness
