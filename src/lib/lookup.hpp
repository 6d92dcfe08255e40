// The lookup index: finding the vault file a reference's file part names.
//
// The lookup rule is an in-order scan of the vault file list with four tests
// per entry; `lookup_filename_in_vault` is that scan, kept as the reference
// the index is checked against. Conversions use `VaultIndex`, built once per
// run, which gives the same entry by walking a trie of the paths' components
// from their ends, so that resolving one reference costs the same in a vault
// of ten files or of a hundred thousand.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
// run of components of every entry's lower-cased NFC path (and, for the few
// names a final sigma sets apart, of the NFC path itself), mapped to the
// first entry that ends with it; what all entries start with is kept once. Building costs time linear in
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

}  // namespace tarnwick
