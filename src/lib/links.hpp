// Link resolution: turning a reference into an inline link with a relative,
// percent-encoded destination and a slug anchor (or, when nothing matches,
// emphasised text and a warning). The vault file a reference names is found
// with the lookup index (lib/lookup.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "lib/lookup.hpp"
#include "lib/anchors.hpp"
#include "lib/slug.hpp"
#include "markdown/events.hpp"
#include "references/references.hpp"

namespace tarnwick {

// The relative path from the directory `base` to `target`, by components, no
// file-system access: «vault/x/B.md» from «vault/y/z» is «../../x/B.md». An
// absolute target against a relative base is the target unchanged. Nothing
// when no relative path can be formed (a relative target against an absolute
// base, or a ".." in the base where the two paths part).
std::optional<std::string> relative_path(std::string_view target, std::string_view base);

// `text` with every byte of the link escape set written as "%" and two
// upper-case hex digits: 0x00 to 0x20, 0x7F, every byte from 0x80, and
// "#", "$", "%", "&", "(", ")", "<", ">", "?", backslash, backtick and "|".
// All other bytes, "/" among them, are copied. The result reads back as the
// same destination wherever a link can stand, and names the same path once
// decoded.
std::string percent_encode_link(std::string_view text);

// The text of a warning about a reference: "Warning: ", `problem`, then the
// reference text and the note it stands in on tab-indented lines, and an
// empty line. Both are shown printable (control characters escaped), so a
// note cannot write control sequences to a terminal through a warning.
std::string reference_warning(std::string_view problem, std::string_view reference,
                              std::string_view source);

// How links are written, beyond the fixed rules.
struct LinkStyle {
  // Replaces the ".md" at the end of links to notes; nothing keeps it.
  std::optional<std::string> note_extension;
  // Whose rule makes a section's anchor.
  SlugStyle slug_style = SlugStyle::Export;
};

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
//
// `style` changes how links to notes are written: with a note extension,
// the ".md" that ends a link to a note is replaced by it ("" drops it);
// links to other files keep their names. A section's anchor follows the
// style's slug rule; with `anchors`, it is the anchor of the target's
// heading the section names (numbered as the generator numbers repeated
// headings, and for a heading path «A#B» the anchor of B), and the section
// text's own slug when no heading matches.
MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index, const LinkStyle& style = {},
                             const AnchorCache* anchors = nullptr);

}  // namespace tarnwick
