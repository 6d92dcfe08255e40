#include "lib/links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Files = std::vector<std::string>;

// Deep paths and long headings take the same rules (every step is linear in
// its input, so these stay quick).
TEST(Links, DeepPathsAndLongHeadings) {
  std::string deep = "v";
  for (int i = 0; i < 20000; ++i) deep += "/d" + std::to_string(i);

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

// Paths of plain parts (as the walk makes them) take a shorter way; a
// doubled separator sends the same paths the general way, and both agree.
TEST(Links, RelativePathsOfPlainPartsAgreeWithTheGeneralWay) {
  const std::vector<std::string> paths = {"", "v", "v/a", "v/a/b.md", "v/ab/b.md", "v/a/c/d.md",
                                          "w/a", "/v", "/v/a/b.md", "/w/b.md", "v/a b/\u00e9.md"};
  const auto respelt = [](const std::string& path) {
    const std::size_t slash = path.find('/', 1);
    return slash == std::string::npos ? path : path.substr(0, slash) + "/" + path.substr(slash);
  };
  for (const std::string& target : paths) {
    for (const std::string& base : paths) {
      // An absolute target from a relative base comes back as spelt.
      if (target.starts_with('/') != base.starts_with('/')) continue;
      SCOPED_TRACE(target + " from " + base);
      EXPECT_EQ(relative_path(target, base), relative_path(respelt(target), respelt(base)));
    }
  }
  EXPECT_EQ(relative_path("v/a/c/d.md", "v/ab"), "../a/c/d.md");
  EXPECT_EQ(relative_path("v/a", "v/a/c/d"), "../..");
}

TEST(Links, PercentEncodingEscapesExactlyTheLinkSet) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string in(1, static_cast<char>(b));
    const bool escaped = b <= 0x20 || b >= 0x7F ||
                         std::string_view("#$%&()<>?\\`|").find(static_cast<char>(b)) !=
                             std::string_view::npos;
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
  // Every "#" of a path is part of a name; "[", "]", "+" and "/" pass.
  EXPECT_EQ(percent_encode_link("C# notes/a/[b]#<c>&d+e|f\\g"),
            "C%23%20notes/a/[b]%23%3Cc%3E%26d+e%7Cf%5Cg");
}

// A link event list in one line: «[text](destination)» or «*text*».
std::string brief(const MdEventList& events) {
  if (events.size() != 3 || events[1].kind != MdEventKind::Text) return "not three events";
  for (const MdEvent& e : events) {
    if (!e.text.empty() && !e.text.is_owned()) return "borrowed text";
    if (!e.element->destination().empty() && !e.element->destination().is_owned()) return "borrowed";
  }
  const std::string text(events[1].text.view());
  const MdEvent& start = events[0];
  const MdEvent& end = events[2];
  if (start.kind != MdEventKind::ElementStart || end.kind != MdEventKind::ElementEnd ||
      end.end != start.element->end()) {
    return "not an element";
  }
  if (start.element->kind == MdElementKind::Emphasis) return "*" + text + "*";
  if (start.element->kind != MdElementKind::Link) return "other element";
  if (start.element->link_kind != LinkKind::InlineLink || !start.element->title().empty() ||
      !start.element->ref_label().empty()) {
    return "not a plain inline link";
  }
  return "[" + text + "](" + std::string(start.element->destination().view()) + ")";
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

// What make_link_events gives for `text` in the note chain `file_tree`
// (root note first): the events in brief and what it warned.
struct LinkOutcome {
  std::string events;
  std::vector<std::string> warnings;
};

LinkOutcome link_for(std::string_view text, const std::vector<std::string>& file_tree,
                     const VaultIndex& index) {
  const auto reference = TarnwickNoteReference::from_str(text);
  if (!reference) return {"not a reference", {}};
  std::vector<std::string> warnings;
  Context context(file_tree.front(), "out/A.md");
  context.warnings = &warnings;
  for (std::size_t i = 1; i < file_tree.size(); ++i) context = context.child_context(file_tree[i]);
  const MdEventList events = make_link_events(*reference, context, index);
  return {brief(events), std::move(warnings)};
}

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
    const LinkOutcome got = link_for(c.reference, c.file_tree, index);
    EXPECT_TRUE(got.warnings.empty());
    EXPECT_EQ(got.events, c.expected);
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
    const LinkOutcome got = link_for(c.reference, c.file_tree, index);
    EXPECT_EQ(got.warnings, std::vector<std::string>{std::string(c.warning)});
    EXPECT_EQ(got.events, c.expected);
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
