// Compact builders for event lists in tests: each returns the events of one
// construct, so that a whole note reads as one nested expression, e.g.
// para({t("a "), em({t("b")})}).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick::build_events {

using Ev = MdEventList;
using Parts = std::initializer_list<Ev>;

// The parts one after the other.
Ev cat(Parts parts);
// The element's start, the parts, and the element's matching end.
Ev wrap(const MdElement& element, Parts parts);

Ev t(std::string_view text);  // Text (borrowed)
Ev code(std::string_view content);
Ev math(std::string_view content);
Ev math_display(std::string_view content);
Ev raw(std::string_view html);
Ev fnref(std::string_view label);
Ev soft();
Ev hard();
Ev rule();
Ev task(bool checked);

Ev para(Parts parts);
Ev heading(std::uint8_t level, Parts parts);
Ev quote(Parts parts);
Ev callout(CalloutKind kind, Parts parts);
Ev fenced(std::string_view info, std::vector<std::string_view> texts);
Ev indented(std::vector<std::string_view> texts);
Ev html(std::vector<std::string_view> lines);
Ev bullets(Parts items);
Ev ordered(std::uint64_t start, Parts items);
Ev item(Parts parts);
Ev footnote(std::string_view label, Parts parts);
Ev table(std::vector<ColumnAlignment> alignments, Parts header_cells, Parts rows);
Ev row(Parts cells);
Ev cell(Parts parts);
Ev em(Parts parts);
Ev strong(Parts parts);
Ev strike(Parts parts);
Ev link(LinkKind kind, std::string_view destination, std::string_view title,
        std::string_view ref_label, Parts parts);
Ev inline_link(std::string_view destination, Parts parts);
Ev image(LinkKind kind, std::string_view destination, std::string_view title,
         std::string_view ref_label, Parts parts);

// Single events for sequences that are deliberately not well nested.
MdEvent start(const MdElement& element);
MdEvent end(MdElementKind kind);

}  // namespace tarnwick::build_events
