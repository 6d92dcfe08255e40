// A fixture vault of notes that reach into each other, for the tests that
// compare exports made with different numbers of workers: every note has
// frontmatter with a tag, references to notes in other folders and to their
// sections; the first ones embed a section of one of the last ten (which
// embed nothing) and an attachment.
#pragma once

#include <string>
#include <vector>

#include "support/program_runner.hpp"

namespace tarnwick::harness {

// `count` (at least 11) notes "dN/Note I.md" below `prefix`, N = I mod 5,
// and the attachments "attachments/aI.txt" the first count - 10 embed.
// "Note 0" links to "Note 1" as [Note 1](../d1/Note%201.md) and embeds
// "Note C-10"'s section "Part two" ("Text of Note C-10 with ...").
std::vector<FixtureFile> linked_notes(const std::string& prefix, int count);

}  // namespace tarnwick::harness
