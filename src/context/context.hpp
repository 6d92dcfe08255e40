// The per-note state that travels with a note through its conversion: the
// chain of notes from the exported note down to the note whose events are
// being produced, where the result goes, and the note's frontmatter. Copies
// are deep: a child context never shares storage with its parent, except the
// list of warnings, which belongs to the export of the note.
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
  // Where the warnings of the exported note's conversion are gathered, in
  // the order they arise. The export of the note owns the list; every child
  // context points to the same one. A context built without a list (null)
  // drops its warnings.
  std::vector<std::string>* warnings = nullptr;

  // The context of an exported note: one file-tree entry, empty frontmatter.
  Context(std::string source, std::string destination);

  // The note being exported (first file-tree entry).
  const std::string& root_note() const;
  // The note whose text is being converted (last file-tree entry).
  const std::string& current_note() const;
  // The nesting depth: 1 for a note converted by itself.
  std::size_t depth() const { return file_tree.size(); }

  // A copy of this context with `embedded` appended to the file tree; it
  // gathers its warnings in the same list.
  Context child_context(std::string_view embedded) const;

  // Adds one warning (a whole message, ending with an empty line) to the
  // list of the exported note.
  void warn(std::string message) const;
};

}  // namespace tarnwick
