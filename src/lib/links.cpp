// Placeholder until link resolution lands.
#include "lib/links.hpp"

namespace tarnwick {

const std::string* lookup_filename_in_vault(std::string_view name,
                                            const std::vector<std::string>& vault_files) {
  (void)name;
  (void)vault_files;
  return nullptr;
}

struct VaultIndex::Impl {};

VaultIndex::VaultIndex(const std::vector<std::string>& vault_files)
    : files_(&vault_files), impl_(std::make_unique<Impl>()) {}
VaultIndex::~VaultIndex() = default;
VaultIndex::VaultIndex(VaultIndex&&) noexcept = default;
VaultIndex& VaultIndex::operator=(VaultIndex&&) noexcept = default;

const std::string* VaultIndex::lookup(std::string_view name) const {
  return lookup_filename_in_vault(name, *files_);
}

std::optional<std::string> relative_path(std::string_view target, std::string_view base) {
  (void)base;
  return std::string(target);
}

std::string percent_encode_link(std::string_view text) { return std::string(text); }

MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index) {
  (void)context;
  (void)index;
  MdEventList out;
  out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Emphasis)));
  out.push_back(MdEvent::text_event(MdText::owned(reference.display_text())));
  out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Emphasis).end()));
  return out;
}

}  // namespace tarnwick
