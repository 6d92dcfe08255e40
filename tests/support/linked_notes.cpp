/*
 * Builds the files in memory, one loop step per note, with the attachment placed before the note
 * that embeds it.
 */
#include "support/linked_notes.hpp"

namespace tarnwick::harness {

std::vector<FixtureFile> linked_notes(const std::string& prefix, int count) {
  // The number wraps around, so the last notes link back to the first: of 20 notes, Note 19 links
  // to Note 0, Note 6 and Note 10.
  const auto name = [count](int i) { return "Note " + std::to_string(i % count); };
  // Notes from here on embed nothing, which keeps embeds from forming a chain.
  const int embedding = count - 10;
  std::vector<FixtureFile> files;
  for (int i = 0; i < count; ++i) {
    std::string embeds;
    if (i < embedding) {
      const std::string attachment = "a" + std::to_string(i) + ".txt";
      embeds = "![[" + name(embedding + i % 10) + "#Part two]]\n\n![[" + attachment + "]]\n\n";
      files.push_back({prefix + "attachments/" + attachment, "attachment " + std::to_string(i)});
    }
    files.push_back({prefix + "d" + std::to_string(i % 5) + "/" + name(i) + ".md",
                     "---\ntitle: " + name(i) + "\ntags: [t" + std::to_string(i % 3) + "]\n---\n# " +
                         name(i) + "\n\nSee [[" + name(i + 1) + "]] and [[" + name(i + 7) +
                         "#Part two|part two]].\n\n" + embeds + "## Part two\n\nText of " +
                         name(i) + " with [[" + name(i + 11) + "]].\n"});
  }
  return files;
}

}  // namespace tarnwick::harness
