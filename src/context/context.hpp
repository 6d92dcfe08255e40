// The per-note state that travels with a note through its conversion: the
// chain of notes from the exported note down to the note whose events are
// being produced, where the result goes, and the note's frontmatter. Copies
// are deep: a child context never shares storage with its parent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/frontmatter.hpp"

namespace tarnwick {

struct Context {
  // The exported note first, each level of embedding appends the embedded
  // file. Never empty.
  std::vector<std::string> file_tree;
  std::string destination;
  Frontmatter frontmatter;

  // The context of an exported note: one file-tree entry, empty frontmatter.
  Context(std::string source, std::string destination);

  // The note being exported (first file-tree entry).
  const std::string& root_note() const;
  // The note whose text is being converted (last file-tree entry).
  const std::string& current_note() const;
  // The nesting depth: 1 for a note converted by itself.
  std::size_t depth() const { return file_tree.size(); }

  // A copy of this context with `embedded` appended to the file tree.
  Context child_context(std::string_view embedded) const;
};

}  // namespace tarnwick
