#include "lib/links.hpp"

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

TEST(Links, LookupFollowsTheFourTestsInListOrder) {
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
TEST(Links, IndexAnswersLikeTheScanOnGeneratedVaults) {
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
TEST(Links, LargeIndexAnswersLikeTheScan) {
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
TEST(Links, IndexSharedByManyThreads) {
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
TEST(Links, DeepPathsAndLongKeys) {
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

  const auto up = relative_path("v/other.md", deep);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->size(), 20000u * 3 + std::string("other.md").size());
  const auto down = relative_path(deep + "/Note.md", "v");
  ASSERT_TRUE(down);
  EXPECT_TRUE(*down == deep.substr(2) + "/Note.md");

  std::string heading;
  for (int i = 0; i < 50000; ++i) heading += "\u4e2d?";
  const std::string slug = section_slug(heading);
  EXPECT_EQ(slug.size(), 50000u * 6 - 1);
  EXPECT_EQ(slug.substr(0, 12), "zhong-zhong-");
}

TEST(Links, RelativePaths) {
  struct Case {
    std::string_view target;
    std::string_view base;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"vault/sub/B.md", "vault", "sub/B.md"},
      {"vault/B.md", "vault/sub", "../B.md"},
      {"vault/x/B.md", "vault/y/z", "../../x/B.md"},
      {"vault/A.md", "vault", "A.md"},
      {"A.md", "", "A.md"},
      {"./v/A.md", "./v", "A.md"},
      {"v/A.md", ".", "v/A.md"},
      {"/v/x/B.md", "/v", "x/B.md"},
      {"/v/B.md", "/w", "../v/B.md"},
      {"/v/B.md", "v", "/v/B.md"},
      {"v/B.md", "/v", std::nullopt},
      {"v/B.md", "v/../w", std::nullopt},
      {"v//sub///B.md", "v/", "sub/B.md"},
      {"v", "v/a/b", "../.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " from " + std::string(c.base));
    EXPECT_EQ(relative_path(c.target, c.base), c.expected);
  }
}

TEST(Links, PercentEncodingEscapesExactlyTheLinkSet) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool escaped = b <= 0x20 || b == '%' || b == '(' || b == ')' || b == '?' || b >= 0x7F;
    if (escaped) {
      static constexpr char HEX[] = "0123456789ABCDEF";
      const std::string expected = {'%', HEX[b >> 4], HEX[b & 15]};
      EXPECT_EQ(percent_encode_link(in), expected);
    } else {
      EXPECT_EQ(percent_encode_link(in), in);
    }
  }
  EXPECT_EQ(percent_encode_link("b/My File (1).md"), "b/My%20File%20%281%29.md");
  EXPECT_EQ(percent_encode_link("Caf\u00e9?.md"), "Caf%C3%A9%3F.md");
  EXPECT_EQ(percent_encode_link("a/[b]#<c>&d+e"), "a/[b]#<c>&d+e");
}

// A link event list in one line: «[text](destination)» or «*text*».
std::string brief(const MdEventList& events) {
  if (events.size() != 3 || events[1].kind != MdEventKind::Text) return "not three events";
  for (const MdEvent& e : events) {
    if (!e.text.empty() && !e.text.is_owned()) return "borrowed text";
    if (!e.element.destination.empty() && !e.element.destination.is_owned()) return "borrowed";
  }
  const std::string text(events[1].text.view());
  const MdEvent& start = events[0];
  const MdEvent& end = events[2];
  if (start.kind != MdEventKind::ElementStart || end.kind != MdEventKind::ElementEnd ||
      end.end != start.element.end()) {
    return "not an element";
  }
  if (start.element.kind == MdElementKind::Emphasis) return "*" + text + "*";
  if (start.element.kind != MdElementKind::Link) return "other element";
  if (start.element.link_kind != LinkKind::InlineLink || !start.element.title.empty() ||
      !start.element.ref_label.empty()) {
    return "not a plain inline link";
  }
  return "[" + text + "](" + std::string(start.element.destination.view()) + ")";
}

struct LinkCase {
  std::string_view reference;
  std::vector<std::string> file_tree;  // root note first
  std::string_view expected;
};

const Files LINK_VAULT = {
    "v/A.md",     "v/a/A.md",  "v/b/My File (1).md", "v/Caf\u00e9?.md", "v/Note.md",
    "v/sub/B.md", "v/pic.png", "v/x/y/Deep.md",      "/abs/v/Abs.md",
};

TEST(Links, MakeLinkEventsDestinationsAndTexts) {
  const LinkCase cases[] = {
      {"My File (1)", {"v/a/A.md"}, "[My File (1)](../b/My%20File%20%281%29.md)"},
      {"Caf\u00e9?", {"v/A.md"}, "[Caf\u00e9?](Caf%C3%A9%3F.md)"},
      {"Note#Some Heading", {"v/A.md"}, "[Note > Some Heading](Note.md#some-heading)"},
      {"Note#Some Heading|see here", {"v/A.md"}, "[see here](Note.md#some-heading)"},
      {"Note|see here", {"v/A.md"}, "[see here](Note.md)"},
      // A section-only reference points into the current note, also from an
      // embedded one, always relative to the root note's directory.
      {"#Intro", {"v/A.md"}, "[Intro](A.md#intro)"},
      {"#Intro", {"v/A.md", "v/sub/B.md"}, "[Intro](sub/B.md#intro)"},
      {"Deep", {"v/x/y/Deep.md", "v/sub/B.md"}, "[Deep](Deep.md)"},
      {"Note", {"v/sub/B.md", "v/x/y/Deep.md"}, "[Note](../Note.md)"},
      // An empty file part also means the current note.
      {" #Intro", {"v/A.md", "v/sub/B.md"}, "[ > Intro](sub/B.md#intro)"},
      {"\u00a0|label", {"v/sub/B.md"}, "[label](B.md)"},
      // A slug that comes out empty leaves a bare "#"; the slug is not
      // encoded, the path is.
      {"Note#!!!", {"v/A.md"}, "[Note > !!!](Note.md#)"},
      {"Note#\u00dcber", {"v/A.md"}, "[Note > \u00dcber](Note.md#uber)"},
      {"pic.png|diagram", {"v/A.md"}, "[diagram](pic.png)"},
      // Absolute target, relative root note: the target as it is.
      {"Abs", {"v/A.md"}, "[Abs](/abs/v/Abs.md)"},
      // A root note given by bare name has the empty path as its directory.
      {"#Intro", {"A.md"}, "[Intro](A.md#intro)"},
  };
  const VaultIndex index(LINK_VAULT);
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.reference));
    const auto reference = TarnwickNoteReference::from_str(c.reference);
    ASSERT_TRUE(reference);
    std::vector<std::string> warnings;
    Context context(c.file_tree.front(), "out/A.md");
    context.warnings = &warnings;
    for (std::size_t i = 1; i < c.file_tree.size(); ++i)
      context = context.child_context(c.file_tree[i]);
    const MdEventList events = make_link_events(*reference, context, index);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(brief(events), c.expected);
  }
}

TEST(Links, MissingTargetIsEmphasisedWithOneWarning) {
  struct Case {
    std::string_view reference;
    std::vector<std::string> file_tree;
    std::string_view expected;
    std::string_view warning;
  };
  const Case cases[] = {
      {"Ghost#Part",
       {"v/A.md"},
       "*Ghost > Part*",
       "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n\tSource: 'v/A.md'\n\n"},
      // The source is the current note, shown with U+FFFD for invalid bytes;
      // the reference is the trimmed file part.
      {" Ghost |see",
       {"v/A.md", "v/sub/B\xff.md"},
       "*see*",
       "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n\tSource: "
       "'v/sub/B\xef\xbf\xbd.md'\n\n"},
      {"ote",
       {"v/A.md"},
       "*ote*",
       "Warning: Unable to find referenced note\n\tReference: 'ote'\n\tSource: 'v/A.md'\n\n"},
  };
  const VaultIndex index(LINK_VAULT);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reference));
    const auto reference = TarnwickNoteReference::from_str(c.reference);
    ASSERT_TRUE(reference);
    std::vector<std::string> warnings;
    Context context(c.file_tree.front(), "out/A.md");
    context.warnings = &warnings;
    for (std::size_t i = 1; i < c.file_tree.size(); ++i)
      context = context.child_context(c.file_tree[i]);
    const MdEventList events = make_link_events(*reference, context, index);
    EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.warning)});
    EXPECT_EQ(brief(events), c.expected);
  }
}

TEST(LinksDeathTest, PathsWithoutARelativeLinkStopTheProgram) {
  const VaultIndex index(LINK_VAULT);
  const auto section_only = TarnwickNoteReference::from_str("#Intro");
  const auto to_note = TarnwickNoteReference::from_str("Note");
  ASSERT_TRUE(section_only && to_note);
  EXPECT_DEATH((void)make_link_events(*section_only, Context("/", "out"), index),
               "tarnwick content files should always have a parent");
  EXPECT_DEATH((void)make_link_events(*to_note, Context("/abs/A.md", "out"), index),
               "should be able to build relative path when target file is found in vault");
}

}  // namespace
}  // namespace tarnwick
