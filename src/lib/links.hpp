// Link resolution: finding the vault file a reference names, and turning a
// reference into an inline link with a relative, percent-encoded destination
// and a slug anchor (or, when nothing matches, emphasised text and a warning).
//
// The lookup rule is an in-order scan of the vault file list with four tests
// per entry; `lookup_filename_in_vault` is that scan, kept as the reference
// the index is checked against. Conversions use `VaultIndex`, built once per
// run, which gives the same entry by walking a trie of the paths' components
// from their ends, so that resolving one reference costs the same in a vault
// of ten files or of a hundred thousand.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "lib/slug.hpp"
#include "markdown/events.hpp"
#include "references/references.hpp"

namespace tarnwick {

// The vault entry a reference's file part names, by a plain in-order scan:
// the first entry whose path (as NFC text) ends, component by component, with
// the NFC key, or with the key plus ".md", or either of these after the full
// default lower-case mapping of both. Returns the entry itself (a pointer into
// `vault_files`), or null when nothing matches. A key without components (the
// empty text) matches nothing: it never picks an arbitrary first entry.
// Costs time linear in the list; use VaultIndex for conversions.
const std::string* lookup_filename_in_vault(std::string_view name,
                                            const std::vector<std::string>& vault_files);

// The same lookup answered from an index built once per run: every trailing
// run of components of every entry's NFC path and of its lower-cased form,
// mapped to the first entry that ends with it. Building costs time linear in
// the total length of the paths; a lookup costs time linear in the key and
// independent of the vault's size; the answer is exactly the
// entry lookup_filename_in_vault finds. The index refers to `vault_files`,
// which must outlive it and stay unchanged; it is read-only after
// construction and may be shared by any number of threads.
class VaultIndex {
 public:
  explicit VaultIndex(const std::vector<std::string>& vault_files);
  ~VaultIndex();
  VaultIndex(VaultIndex&&) noexcept;
  VaultIndex& operator=(VaultIndex&&) noexcept;

  // The entry `name` names, or null when none does (see above).
  const std::string* lookup(std::string_view name) const;
  const std::vector<std::string>& files() const { return *files_; }

 private:
  struct Impl;
  const std::vector<std::string>* files_;
  std::unique_ptr<Impl> impl_;
};

// The relative path from the directory `base` to `target`, by components, no
// file-system access: «vault/x/B.md» from «vault/y/z» is «../../x/B.md». An
// absolute target against a relative base is the target unchanged. Nothing
// when no relative path can be formed (a relative target against an absolute
// base, or a ".." in the base where the two paths part).
std::optional<std::string> relative_path(std::string_view target, std::string_view base);

// `text` with every byte of the link escape set (0x00 to 0x20, "%", "(", ")",
// "?", 0x7F and every byte from 0x80) written as "%" and two upper-case hex
// digits; all other bytes, "/" and "#" among them, are copied.
std::string percent_encode_link(std::string_view text);

// The three owned events that stand for `reference` in the note of `context`:
// a Link (inline, destination = the target's path relative to the root note's
// directory, percent-encoded, then "#" and the section's slug when there is a
// section), the display text, the Link's end. The target is the vault entry
// for the reference's file part, or the current note when the file part is
// absent or empty. When the file part names no vault entry, adds the
// "Unable to find referenced note" warning to the context's warnings and
// returns the display text emphasised instead. Never fails; a root note
// without a parent, or a target with no relative path from it, stops the
// program (neither arises from the paths of one walk).
MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index);

}  // namespace tarnwick
