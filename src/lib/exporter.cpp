// Placeholder until the export run lands.
#include "lib/exporter.hpp"

namespace tarnwick {

Exporter::Exporter(std::string root, std::string destination)
    : root_(std::move(root)), destination_(std::move(destination)), start_at_(root_) {}

Exporter::~Exporter() = default;

ExportResult<void> Exporter::run() { return {}; }

ExportResult<void> Exporter::export_note(const std::string&, const std::string&) const {
  return {};
}

ExportResult<ConvertedNote> Exporter::parse_tarnwick_note(const std::string&,
                                                          const Context&) const {
  return ConvertedNote{};
}

MdEventList Exporter::make_link_to_file(const TarnwickNoteReference& reference,
                                        const Context& context) const {
  return make_link_events(reference, context, vault_index());
}

ExportResult<MdEventList> Exporter::embed_file(const TarnwickNoteReference&,
                                               const Context&) const {
  return MdEventList{};
}

const VaultIndex& Exporter::vault_index() const { return *vault_index_; }

}  // namespace tarnwick
