// Link resolution seen from outside: a small vault exported by the real
// program, the whole destination tree and the warnings compared byte for
// byte. Destinations with spaces, parentheses, "?", non-ASCII names and
// sections; references from a note in a subfolder; a reference typed in
// another case and another normalisation; section-only references; an empty
// file part; a text the reference syntax does not match; missing notes. And
// a vault whose folder names hold every character that could end or change a
// destination: each link of the export, read back by the parser and decoded,
// names a file that exists. References whose text holds markup: the text as
// written is the reference, and the export reads back as that link.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/parser.hpp"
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
      "Warning: Unable to read reference\n\tReference: '[[Note#]]'\n\tSource: 'vault/A.md'\n\n",
  };
  EXPECT_EQ(warnings(r.err), expected_warnings);
}

// A run of the program on `files` (below a fresh directory, which holds
// "vault/" and "out/") from that directory, and the tree it wrote.
struct Exported {
  harness::RunResult run;
  Tree out;
};
Exported export_vault(const std::vector<FixtureFile>& files) {
  const TempDir dir;
  harness::write_tree(dir.path(), files);
  harness::RunOptions options;
  options.working_directory = dir.path();
  Exported exported{harness::run_program({"vault", "out"}, options), {}};
  exported.out = harness::read_tree(dir / "out");
  return exported;
}

// `text` with every "%" and two hex digits replaced by that byte.
std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// `relative` taken from the directory `dir` (both below the export's root,
// "/"-separated, "" for the root itself), with ".." climbing one level.
std::string resolve(const std::string& dir, const std::string& relative) {
  std::vector<std::string> parts;
  const auto add = [&parts](const std::string& path) {
    std::size_t from = 0;
    while (from <= path.size()) {
      std::size_t to = path.find('/', from);
      if (to == std::string::npos) to = path.size();
      const std::string part = path.substr(from, to - from);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      from = to + 1;
    }
  };
  add(dir);
  add(relative);
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

// The destinations of the links and images of a note, as the parser reads
// them back.
std::vector<std::string> destinations(const std::string& note) {
  std::vector<std::string> out;
  for (const MdEvent& e : parse_markdown(note, NOTE_PARSER_OPTIONS)) {
    if (e.kind == MdEventKind::ElementStart &&
        (e.element->kind == MdElementKind::Link || e.element->kind == MdElementKind::Image)) {
      out.emplace_back(e.element->destination().view());
    }
  }
  return out;
}

// Folder names with every character that ends or changes a destination, or
// that a reader decodes: "#" (a folder "C# notes"), "<", ">", "\\", "&" and
// entity references, "(" and ")" alone and balanced, space, tab, line ends
// and other control characters, "?", "%", "|" (a table cell), and more
// punctuation besides. Each folder holds a note with a heading and a
// picture, which a note in another folder refers to and embeds in every kind
// of place (paragraph, table cell, emphasis, heading, quote, list, next to
// dollars, backticks and "<"), and a note named with the same characters,
// referred to by its name. Every reference must come out as a link or image
// whose decoded destination is a file of the export.
TEST(LinksExport, EveryLinkResolvesWhateverTheFolderNamesHold) {
  const std::vector<std::string> fragments = {
      "C# notes", "#",   "<",   ">",    "<x>", "\\",  "&",   "&amp;", "&#35;", "&copy",
      "(",        ")",   "()",  ")(",   " ",   "\t",  "\n",  "\r",    "\x01",  "\x7F",
      "?",        "%",   "%41", "|",    "$",   "$x$", "`",   "[",     "]",     "[x]",
      "*",        "_",   "~",   "!",    "\"",  "'",   "{",   "}",     "^",     "+",
      "=",        ";",   ":",   "@",    "\u00e9"};
  std::vector<FixtureFile> files = {{"out/", ""}};
  std::string home = "| a | b |\n|---|---|\n";
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string folder = "vault/d" + fragments[i] + n + "/";
    files.push_back({folder + "N" + n + ".md", "# Head " + n + "\n\nbody\n"});
    files.push_back({folder + "P" + n + ".png", "PNG"});
    home += "| [[N" + n + "]] ![[P" + n + ".png]] | x |\n";
  }
  // File names hold the same characters, but for those that a reference
  // cannot carry ("#", "|" and line ends) and a lone "]", which the display
  // text shows too (a matter of the writer's escapes, not of destinations).
  std::string by_name;
  std::size_t named = 0;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    if (fragments[i].find_first_of("#|\n\r") != std::string::npos || fragments[i] == "]") {
      continue;
    }
    const std::string name = "F" + fragments[i] + std::to_string(i);
    files.push_back({"vault/d" + fragments[i] + std::to_string(i) + "/" + name + ".md", "x\n"});
    by_name += "[[" + name + "]]\n\n";
    ++named;
  }
  home += "\n" + by_name;
  std::size_t references = 2 * fragments.size() + named;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const std::string n = std::to_string(i);
    const std::string forms[] = {
        "[[N" + n + "]] [[N" + n + "#Head " + n + "]] ![[P" + n + ".png]]",
        "$5 [[N" + n + "]] $6",
        "`x [[N" + n + "]] y",
        "<a [[N" + n + "]] >",
        "*[[N" + n + "]]* ~~[[N" + n + "|label]]~~ ~x",
        "# [[N" + n + "]]",
        "> [[N" + n + "]]",
        "- [[N" + n + "]]",
    };
    for (const std::string& form : forms) home += form + "\n\n";
    references += 11;
  }
  files.push_back({"vault/sub/Home.md", home});
  const Exported exported = export_vault(files);
  ASSERT_EQ(exported.run.exit_status, 0) << harness::describe(exported.run);
  EXPECT_EQ(exported.run.err, "");
  const Tree& out = exported.out;
  ASSERT_TRUE(out.count("sub/Home.md"));
  const std::vector<std::string> found = destinations(out.at("sub/Home.md"));
  EXPECT_EQ(found.size(), references);
  for (const std::string& destination : found) {
    SCOPED_TRACE(destination);
    const std::string path = destination.substr(0, destination.find('#'));
    EXPECT_TRUE(out.count(resolve("sub", percent_decode(path))));
  }
}

// A note's inline content as a reader of the export sees it, in one line:
// texts as they are, «[{dest}text]» for a link, «![{dest}text]» for an
// image, «_(x)_», «__(x)__» and «~(x)~» for emphasis, strong emphasis and
// strikethrough, «`x`» for a code span, «$x$» for math, raw HTML as it is,
// «|» before a table cell and « / » after each block.
std::string read_back(const std::string& note) {
  struct Marks {
    MdElementKind kind;
    std::string_view open;
    std::string_view close;
  };
  static constexpr Marks MARKS[] = {
      {MdElementKind::Link, "[", "]"},          {MdElementKind::Image, "![", "]"},
      {MdElementKind::Emphasis, "_(", ")_"},    {MdElementKind::StrongEmphasis, "__(", ")__"},
      {MdElementKind::Strikethrough, "~(", ")~"}, {MdElementKind::TableCell, "|", ""},
      {MdElementKind::CodeBlock, "```", " / "}, {MdElementKind::Paragraph, "", " / "},
      {MdElementKind::Heading, "", " / "},      {MdElementKind::HtmlBlock, "", " / "},
      {MdElementKind::TableRow, "", " / "},     {MdElementKind::TableHeader, "", " / "},
  };
  const auto marks = [](MdElementKind kind) -> const Marks* {
    for (const Marks& m : MARKS) {
      if (m.kind == kind) return &m;
    }
    return nullptr;
  };
  std::string out;
  for (const MdEvent& e : parse_markdown(note, NOTE_PARSER_OPTIONS)) {
    if (e.kind == MdEventKind::ElementStart) {
      if (const Marks* m = marks(e.element->kind)) out += m->open;
      if (e.element->kind == MdElementKind::Link || e.element->kind == MdElementKind::Image) {
        out += "{" + std::string(e.element->destination().view()) + "}";
      }
    } else if (e.kind == MdEventKind::ElementEnd) {
      if (const Marks* m = marks(e.end.kind)) out += m->close;
    } else if (e.kind == MdEventKind::CodeSpan) {
      out += "`" + std::string(e.text.view()) + "`";
    } else if (e.kind == MdEventKind::MathInline) {
      out += "$" + std::string(e.text.view()) + "$";
    } else if (e.kind == MdEventKind::SoftLineBreak) {
      out += " ";
    } else {
      out += e.text.view();  // texts, raw HTML, HTML block lines
    }
  }
  return out;
}

// The text between «[[» and the first «]]» is the reference, as written,
// whatever markup it holds; its display text reads back as plain text. Code,
// math and HTML around a «[[» keep it as they are; a pattern that cannot
// become a reference stays as written, with a warning naming the note.
TEST(LinksExport, ReferencesWhoseTextHoldsMarkup) {
  struct Case {
    std::string note;       // the note's text
    std::string read_back;  // its export, read back (see read_back)
    std::string warning;    // the reference line of the one warning, if any
  };
  const Case cases[] = {
      {"[[Functions#hasTag|`hasTag`]]", "[{Functions.md#hastag}`hasTag`] / ", ""},
      {"[[Note|*label*]] and [[a_b_c]]", "[{Note.md}*label*] and [{a_b_c.md}a_b_c] / ", ""},
      {"[[a*b*c|abc]] and *[[Note|x*]] y*", "[{a*b*c.md}abc] and _([{Note.md}x*] y)_ / ", ""},
      {"[[Note|$x^2$]] and [[a ~~b~~|ab]]", "[{Note.md}$x^2$] and [{a%20~~b~~.md}ab] / ", ""},
      {"[[X|EDT]](.edata)", "[{X.md}EDT](.edata) / ", ""},
      {"[[Note]]\n\n[Note]: /elsewhere", "[{Note.md}Note] / ", ""},
      {"[[a&amp;b|ab]] and [[Note#&lt;x&gt;|x]]", "[{a%26amp;b.md}ab] and [{Note.md#lt-x-gt}x] / ",
       ""},
      {"[[Note#a [1]|see]]] and [[Note|a]]b]]", "[{Note.md#a-1}see]] and [{Note.md}a]b]] / ", ""},
      {"[[Note|a\\b]] and [[Note|<b>x</b>]]", "[{Note.md}a\\b] and [{Note.md}<b>x</b>] / ", ""},
      {"| h |\n|---|\n| [[Note\\|*l*]] |", "|h / |[{Note.md}*l*] / ", ""},
      {"[[Note|a ~~b~~]] and [[Note|a &amp; b]]", "[{Note.md}a ~~b~~] and [{Note.md}a &amp; b] / ",
       ""},
      {"[[Note|a ] b]] and [[Note|trail\\]]", "[{Note.md}a ] b] and [{Note.md}trail\\] / ", ""},
      {"[[Note|`c`]], [[Note|~x~]], [[Note|x](y)]]",
       "[{Note.md}`c`], [{Note.md}~x~], [{Note.md}x](y)] / ", ""},
      {"# [[Note|*h* $x$]]", "[{Note.md}*h* $x$] / ", ""},
      {"![[X|*x*]]", "x / ", ""},
      {"[![[X]] and ![![[X]]", "[x / and ![x / ", ""},
      // Around a «[[» these keep it as written.
      {"`[[Note]]` and $[[Note]]$", "`[[Note]]` and $[[Note]]$ / ", ""},
      {"<span title=\"[[Note]]\">x</span>", "<span title=\"[[Note]]\">x</span> / ", ""},
      {"```\n[[Note]]\n```", "```[[Note]]\n / ", ""},
      {"[[Note\nx]] and [[Note", "[[Note x]] and [[Note / ", ""},
      // Complete patterns that cannot become references.
      {"[[Note#]]", "[[Note#]] / ", "[[Note#]]"},
      {"![[Note|]]", "![[Note|]] / ", "![[Note|]]"},
      {"[[]]", "[[]] / ", "[[]]"},
  };
  std::vector<FixtureFile> files = {
      {"out/", ""},           {"vault/Functions.md", "# hasTag\n"}, {"vault/Note.md", "n\n"},
      {"vault/a_b_c.md", ""}, {"vault/a*b*c.md", ""},               {"vault/X.md", "x\n"},
      {"vault/a&amp;b.md", ""}, {"vault/a ~~b~~.md", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    files.push_back({"vault/case" + std::to_string(i) + ".md", cases[i].note + "\n"});
  }
  const Exported exported = export_vault(files);
  ASSERT_EQ(exported.run.exit_status, 0) << harness::describe(exported.run);
  const Tree& out = exported.out;
  std::vector<std::string> expected_warnings;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.note);
    const std::string name = "case" + std::to_string(i) + ".md";
    ASSERT_TRUE(out.count(name));
    EXPECT_EQ(read_back(out.at(name)), c.read_back) << out.at(name);
    if (!c.warning.empty()) {
      expected_warnings.push_back("Warning: Unable to read reference\n\tReference: '" + c.warning +
                                  "'\n\tSource: 'vault/" + name + "'\n\n");
    }
  }
  std::sort(expected_warnings.begin(), expected_warnings.end());
  EXPECT_EQ(warnings(exported.run.err), expected_warnings);
}

}  // namespace
}  // namespace tarnwick
