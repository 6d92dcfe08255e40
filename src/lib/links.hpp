// Link resolution: finding the vault file a reference names, and turning a
// reference into an inline link with a relative, percent-encoded destination
// and a slug anchor (or, when nothing matches, emphasised text and a warning).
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

// The reference lookup by a plain in-order scan of the vault file list: the
// first entry whose NFC path ends (component-wise) with the NFC key, with
// the key plus ".md", or either of these after lower-casing both. Null when
// nothing matches.
const std::string* lookup_filename_in_vault(std::string_view name,
                                            const std::vector<std::string>& vault_files);

// The same lookup answered from an index built once per run, so that a
// lookup costs time independent of the vault's size. The index refers to
// `vault_files`, which must outlive it.
class VaultIndex {
 public:
  explicit VaultIndex(const std::vector<std::string>& vault_files);
  ~VaultIndex();
  VaultIndex(VaultIndex&&) noexcept;
  VaultIndex& operator=(VaultIndex&&) noexcept;

  const std::string* lookup(std::string_view name) const;
  const std::vector<std::string>& files() const { return *files_; }

 private:
  struct Impl;
  const std::vector<std::string>* files_;
  std::unique_ptr<Impl> impl_;
};

// The relative path from the directory `base` to `target` (no file-system
// access); nothing when it cannot be formed.
std::optional<std::string> relative_path(std::string_view target, std::string_view base);

// `text` with every byte of the link escape set (controls, space, "%", "(",
// ")", "?", DEL and every non-ASCII byte) written as "%XX".
std::string percent_encode_link(std::string_view text);

// The three events that stand for `reference` in the note of `context`: an
// inline link to the target, or (with the warning on standard error) an
// emphasised display text when nothing matches.
MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index);

}  // namespace tarnwick
