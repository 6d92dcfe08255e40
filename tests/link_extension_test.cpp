// --link-extension through the built program: links to notes end in the
// given extension (or none), anchors and percent-encoding stay, links to
// other files and the output file names do not change.
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

// One vault is exported once per option value. "Upper.MD" counts as an ordinary file because of
// its upper-case ending, so its link keeps that ending in each case.
TEST(LinkExtension, RewritesOnlyLinksToNotes) {
  harness::TempDir dir;
  harness::write_tree(dir.path(),
                      {{"vault/A.md",
                        "[[B]] [[B#Some Part]] [[sub/My File]] [[#Top]] [[pic.png]] [[doc.pdf]] "
                        "[[Upper.MD]] ![[pic.png]] ![[A]]\n\n# Top\n"},
                       {"vault/B.md", "b\n"},
                       {"vault/sub/My File.md", "[[B]]\n"},
                       {"vault/pic.png", "png"},
                       {"vault/doc.pdf", "pdf"},
                       {"vault/Upper.MD", "not a note"}});
  // `a` is the expected text of A.md and `nested` that of "sub/My File.md", whose link climbs out
  // of its folder before the extension is put on.
  struct Case {
    std::vector<std::string> option;
    std::string a;
    std::string nested;
  };
  // [[#Top]] names no file, yet its link spells out A's own name and so takes the extension too,
  // before the anchor: "A.html#top". The "=" form passes an empty value, which leaves the bare
  // name, "A#top".
  const Case cases[] = {
      {{},
       "[B](B.md) [B > Some Part](B.md#some-part) [sub/My File](sub/My%20File.md) [Top](A.md#top) "
       "[pic.png](pic.png) [doc.pdf](doc.pdf) [Upper.MD](Upper.MD) ![pic.png](pic.png) \xE2\x86\x92 "
       "[A](A.md)\n\n# Top\n",
       "[B](../B.md)\n"},
      {{"--link-extension", ".html"},
       "[B](B.html) [B > Some Part](B.html#some-part) [sub/My File](sub/My%20File.html) "
       "[Top](A.html#top) [pic.png](pic.png) [doc.pdf](doc.pdf) [Upper.MD](Upper.MD) "
       "![pic.png](pic.png) \xE2\x86\x92 [A](A.html)\n\n# Top\n",
       "[B](../B.html)\n"},
      {{"--link-extension="},
       "[B](B) [B > Some Part](B#some-part) [sub/My File](sub/My%20File) [Top](A#top) "
       "[pic.png](pic.png) [doc.pdf](doc.pdf) [Upper.MD](Upper.MD) ![pic.png](pic.png) \xE2\x86\x92 "
       "[A](A)\n\n# Top\n",
       "[B](../B)\n"},
      // The extension is text like any other: escaped where a link needs it.
      {{"--link-extension", "/"},
       "[B](B/) [B > Some Part](B/#some-part) [sub/My File](sub/My%20File/) [Top](A/#top) "
       "[pic.png](pic.png) [doc.pdf](doc.pdf) [Upper.MD](Upper.MD) ![pic.png](pic.png) \xE2\x86\x92 "
       "[A](A/)\n\n# Top\n",
       "[B](../B/)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.option));
    // The output directory starts empty for each case, so the file count below cannot include
    // leftovers from the case before.
    harness::remove_tree(dir / "out");
    harness::write_tree(dir.path(), {{"out/", ""}});
    std::vector<std::string> args = c.option;
    // A.md embeds itself. With this option the inner embed becomes an arrow and a link to the note
    // instead of a nesting failure, which lets the test check the extension on that link as well.
    args.insert(args.end(), {"--no-recursive-embeds", "vault", "out"});
    harness::RunOptions options;
    options.working_directory = dir.path();
    const harness::RunResult r = harness::run_program(args, options);
    // Stops the test here on failure, since the lookups below need a finished export.
    ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
    const harness::Tree out = harness::read_tree(dir / "out");
    EXPECT_EQ(out.at("A.md"), c.a);
    EXPECT_EQ(out.at("sub/My File.md"), c.nested);
    // File names never change.
    EXPECT_EQ(out.size(), 6u);
    // Each name adds at most one, so 3 means all are present: B.md keeps its name even where the
    // links say "B.html" or "B/".
    EXPECT_EQ(out.count("B.md") + out.count("Upper.MD") + out.count("pic.png"), 3u);
  }
}

}  // namespace
}  // namespace tarnwick
