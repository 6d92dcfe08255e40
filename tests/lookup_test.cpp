#include "lib/lookup.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

using Files = std::vector<std::string>;

// The entry's position in the list, or -1 for nothing, so that a failure
// shows which entry was picked.
long position(const Files& files, const std::string* found) {
  if (found == nullptr) return -1;
  return static_cast<long>(found - files.data());
}

struct LookupCase {
  std::string_view name;
  Files files;
  long expected;  // position in `files`, -1 for nothing
};

TEST(Lookup, LookupFollowsTheFourTestsInListOrder) {
  const LookupCase cases[] = {
      // The first entry in list order wins.
      {"Note", {"v/Note.md", "v/sub/Note.md"}, 0},
      {"Note", {"v/sub/Note.md", "v/Note.md"}, 0},
      // An earlier lower-cased match beats a later exact one.
      {"note", {"v/a/Note.md", "v/b/note.md"}, 0},
      // A file without extension listed first wins over Note.md.
      {"Note", {"v/Note", "v/Note.md"}, 0},
      {"Note.md", {"v/Note.md"}, 0},
      {"Note.md", {"v/Note.md.md"}, 0},
      {"Note", {"v/Note.txt", "v/Note.MD"}, 1},
      {"NOTE.MD", {"v/note.md"}, 0},
      // Decomposed and precomposed e-acute find each other.
      {"Cafe\u0301", {"v/Caf\u00e9.md"}, 0},
      {"Caf\u00e9", {"v/Cafe\u0301.md"}, 0},
      {"CAF\u00c9", {"v/cafe\u0301.md"}, 0},
      // Whole components only.
      {"sub/Note", {"v/other/Note.md", "v/sub/Note.md"}, 1},
      {"ote", {"v/Note.md"}, -1},
      {"Note", {"v/MyNote.md"}, -1},
      {"b/Note", {"v/ab/Note.md"}, -1},
      // Separators: repeated, trailing, "." inside.
      {"sub//Note", {"v/sub/Note.md"}, 0},
      {"sub/./Note", {"v/sub/Note.md"}, 0},
      {"sub/Note/", {"v/sub/Note"}, 0},
      // Directories above the vault root take part.
      {"v/sub/Note", {"v/sub/Note.md"}, 0},
      {"../v/Note", {"../v/Note.md"}, 0},
      {"../v/Note", {"v/Note.md"}, -1},
      // A root component matches only the whole absolute path.
      {"/v/Note", {"/w/v/Note.md", "/v/Note.md"}, 1},
      {"/v/Note", {"v/Note.md"}, -1},
      {"/Note", {"/v/Note.md"}, -1},
      // Full lower-case mapping: «İ» lowers to «i» and a combining dot.
      {"\u0130stanbul", {"v/i\u0307stanbul.md"}, 0},
      {"STRASSE", {"v/strasse.md"}, 0},
      // A key ending in Σ lowers to a final sigma; the one in «ΟΔΟΣ.md» is
      // followed by a case-ignorable "." and a letter, so it stays σ.
      {"\u039f\u0394\u039f\u03a3", {"v/\u03bf\u03b4\u03bf\u03c3.md"}, -1},
      {"\u03bf\u03b4\u03bf\u03c3", {"v/\u039f\u0394\u039f\u03a3.md"}, 0},
      // Only the exact test finds «ΟΔΟΣ.md» for the key «ΟΔΟΣ»: lower-cased,
      // the key ends in a final sigma and the name does not.
      {"\u039f\u0394\u039f\u03a3", {"v/\u03bf\u03b4\u03bf\u03c3.md", "v/\u039f\u0394\u039f\u03a3.md"}, 1},
      {"d/\u039f\u0394\u039f\u03a3", {"v/e/\u039f\u0394\u039f\u03a3.md", "v/d/\u039f\u0394\u039f\u03a3.md"}, 1},
      // The components every entry starts with take part once for all: an
      // entry that the rest of the key names whole, or one deeper down.
      {"v/a", {"r/v/v/a.md", "r/v/a.md"}, 0},
      {"r/v/a", {"r/v/v/a.md", "r/v/a.md"}, 1},
      {"v/a", {"r/v/a.md", "r/v/v/a.md"}, 0},
      {"x/r/v/a", {"r/v/v/a.md", "r/v/a.md"}, -1},
      {"/r/a", {"/r/a.md", "/r/b/a.md"}, 0},
      {"r/a", {"/r/b/a.md", "/r/a.md"}, 1},
      // A separator ends a final sigma's word and starts a new one, and
      // nothing composes across it: the directories' prepared forms match
      // those of the whole path.
      {"\u039f\u0394\u039f\u03a3/x", {"v/\u039f\u0394\u039f\u03a3/x.md"}, 0},
      {"\u03bf\u03b4\u03bf\u03c3/x", {"v/\u039f\u0394\u039f\u03a3/x.md"}, -1},
      {"\u03bf\u03b4\u03bf\u03c2/x", {"v/\u039f\u0394\u039f\u03a3/x.md"}, 0},
      {"\u03a3\u03b1/x", {"v/\u03c3\u03b1/x.md"}, 0},
      {"e/\u0301x", {"v/e/\u0301x.md", "v/\u00e9x.md"}, 0},
      {"\u00e9x", {"v/e/\u0301x.md"}, -1},
      // Invalid UTF-8 in a path reads as U+FFFD on both sides.
      {"a\xff", {"v/a\xfe.md"}, 0},
      // An empty key names no entry (never the first one of the list).
      {"", {"v/A.md", "v/B.md"}, -1},
      {"x", {}, -1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(position(c.files, lookup_filename_in_vault(c.name, c.files)), c.expected);
    const VaultIndex index(c.files);
    EXPECT_EQ(position(c.files, index.lookup(c.name)), c.expected);
  }
}

// Generated vaults and keys: the index must pick the very entry the scan
// picks, across case, normalisation, extension and directory variants.
TEST(Lookup, IndexAnswersLikeTheScanOnGeneratedVaults) {
  const std::vector<std::string> names = {
      "Note",
      "note",
      "NOTE",
      "Caf\u00e9",
      "Cafe\u0301",
      "CAF\u00c9",
      "Stra\u00dfe",
      "STRASSE",
      "\u03a3\u039f\u03a3",
      "\u03c3\u03bf\u03c2",
      "\u0130x",
      "i\u0307x",
      "a b",
      "x.md",
      "Index",
  };
  const std::vector<std::string> dirs = {"",   "sub/",   "Sub/",  "a/b/",  "a//b/",
                                         "./", "../up/", "x/../", "a/./b/"};
  const std::vector<std::string> extensions = {"", ".md", ".MD", ".png", ".md.md"};
  std::mt19937 random(20251220);
  const auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::vector<std::string> roots = {"v", "/abs/v", "./v", "V"};
  int found = 0;
  int missed = 0;
  for (int vault = 0; vault < 40; ++vault) {
    Files files;
    const std::string& root = pick(roots);
    const int size = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < size; ++i)
      files.push_back(root + "/" + pick(dirs) + pick(names) + pick(extensions));
    const VaultIndex index(files);
    for (int k = 0; k < 200; ++k) {
      std::string key;
      switch (random() % 4) {
        case 0:
          key = pick(names);
          break;
        case 1:
          key = pick(dirs) + pick(names) + pick(extensions);
          break;
        case 2:
          key = root + "/" + pick(dirs) + pick(names);
          break;
        default:
          key = pick(names) + (random() % 2 ? "/" : "");
          break;
      }
      SCOPED_TRACE("vault " + std::to_string(vault) + " key " + key);
      const long scanned = position(files, lookup_filename_in_vault(key, files));
      ASSERT_EQ(position(files, index.lookup(key)), scanned);
      ++(scanned < 0 ? missed : found);
    }
  }
  // The generated keys exercise both outcomes.
  EXPECT_GT(found, 2000);
  EXPECT_GT(missed, 500);
}

// A vault large enough that the index builds its two tables side by side
// answers exactly like the scan too.
TEST(Lookup, LargeIndexAnswersLikeTheScan) {
  Files files;
  for (int i = 0; i < 5000; ++i) {
    const std::string dir = "v/d" + std::to_string(i % 37) + "/";
    files.push_back(dir + (i % 3 == 0 ? "N" : "n") + std::to_string(i % 1700) +
                    (i % 5 == 0 ? "" : ".md"));
  }
  const VaultIndex index(files);
  for (int k = 0; k < 40; ++k) {
    const std::string key = (k % 2 ? "N" : "n") + std::to_string(k * 41 % 1800) +
                            (k % 3 == 0 ? ".md" : "");
    SCOPED_TRACE(key);
    EXPECT_EQ(position(files, index.lookup(key)),
              position(files, lookup_filename_in_vault(key, files)));
  }
}

// Workers share one index read-only; each gets the scan's answers (and the
// thread-sanitizer build sees no race, ICU's lazy set-up included).
TEST(Lookup, IndexSharedByManyThreads) {
  const Files files = {"v/Caf\u00e9.md", "v/a/Note.md", "v/b/note.md", "v/\u00dcber.md", "v/x"};
  const std::vector<std::string> keys = {"cafe\u0301", "NOTE", "b/note", "\u00fcber", "x", "y"};
  std::vector<long> expected;
  for (const std::string& key : keys) {
    expected.push_back(position(files, lookup_filename_in_vault(key, files)));
  }
  const VaultIndex index(files);
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (position(files, index.lookup(keys[k])) != expected[k]) ++wrong[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_EQ(expected, (std::vector<long>{0, 1, 2, 3, 4, -1}));
}

// Deep paths and long keys take the same rules (every step is linear in its
// input, so these stay quick).
TEST(Lookup, DeepPathsAndLongKeys) {
  std::string deep = "v";
  std::string tail;
  for (int i = 0; i < 20000; ++i) {
    deep += "/d" + std::to_string(i);
    if (i >= 10000) tail += "D" + std::to_string(i) + "/";
  }
  const Files files = {"v/other.md", deep + "/Note.md"};
  const VaultIndex index(files);
  const std::string key = tail + "note";
  EXPECT_EQ(position(files, index.lookup(key)), 1);
  EXPECT_EQ(position(files, lookup_filename_in_vault(key, files)), 1);
  EXPECT_EQ(position(files, index.lookup("x" + key)), -1);
}

}  // namespace
}  // namespace tarnwick
