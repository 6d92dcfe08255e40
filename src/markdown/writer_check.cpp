#include "markdown/writer_check.hpp"

#include <string>

#include "markdown/event_dump.hpp"

namespace tarnwick::md {

namespace {

bool is_inline_element(MdElementKind k) {
  return k == MdElementKind::Emphasis || k == MdElementKind::StrongEmphasis ||
         k == MdElementKind::Strikethrough || k == MdElementKind::Link ||
         k == MdElementKind::Image;
}

bool is_reference_or_inline(LinkKind k) {
  return k == LinkKind::InlineLink || k == LinkKind::FullReference ||
         k == LinkKind::CollapsedReference || k == LinkKind::ShortcutReference;
}

bool is_inline_block(MdElementKind k) {
  return k == MdElementKind::Paragraph || k == MdElementKind::Heading ||
         k == MdElementKind::TableCell || k == MdElementKind::ListItem;
}

void trim_end(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// The dumped events of a normalised list, grouped by the innermost inline
// block that holds each of them (entry 0: those outside every inline block;
// entry k + 1: those of the k-th inline block, its own start and end
// included), and the kinds of the inline blocks in order.
struct Grouped {
  std::vector<std::vector<std::string>> groups;
  std::vector<MdElementKind> kinds;
};

Grouped group_by_inline_block(const MdEventList& normalised) {
  Grouped g;
  g.groups.emplace_back();
  std::vector<std::size_t> owners{0};  // innermost inline block, as a group index
  std::vector<bool> opened_owner;      // per open element: whether it pushed an owner
  for (const MdEvent& e : normalised) {
    std::string dumped = dump_event(e);
    if (e.kind == MdEventKind::ElementStart) {
      const bool owner = is_inline_block(e.element->kind);
      if (owner) {
        g.kinds.push_back(e.element->kind);
        g.groups.emplace_back();
        owners.push_back(g.groups.size() - 1);
      }
      opened_owner.push_back(owner);
      g.groups[owners.back()].push_back(std::move(dumped));
      continue;
    }
    g.groups[owners.back()].push_back(std::move(dumped));
    if (e.kind == MdEventKind::ElementEnd && !opened_owner.empty()) {
      if (opened_owner.back() && owners.size() > 1) owners.pop_back();
      opened_owner.pop_back();
    }
  }
  return g;
}

}  // namespace

MdEventList normalise_for_round_trip(const MdEventList& events) {
  // Pass 1: breaks in headings become spaces, link kinds and code forms
  // are unified, and adjacent texts (and HTML lines) are joined.
  MdEventList joined;
  joined.reserve(events.size());
  int heading_depth = 0;
  for (const MdEvent& e : events) {
    MdEvent copy = event_to_owned(e);
    if (copy.kind == MdEventKind::ElementStart) {
      MdElement& el = copy.element.edit();
      if (el.kind == MdElementKind::Heading) ++heading_depth;
      if ((el.kind == MdElementKind::Link || el.kind == MdElementKind::Image) &&
          is_reference_or_inline(el.link_kind)) {
        el.link_kind = LinkKind::InlineLink;
        el.set_ref_label(MdText());
      }
      if (el.kind == MdElementKind::CodeBlock && el.form == CodeBlockForm::Indented) {
        el.form = CodeBlockForm::Fenced;
        el.set_info_string(MdText());
      }
    }
    if (copy.kind == MdEventKind::ElementEnd && copy.end.kind == MdElementKind::Heading) {
      --heading_depth;
    }
    if (heading_depth > 0 &&
        (copy.kind == MdEventKind::SoftLineBreak || copy.kind == MdEventKind::HardLineBreak)) {
      copy = MdEvent::text_event(MdText::owned(" "));
    }
    const bool joins = (copy.kind == MdEventKind::Text || copy.kind == MdEventKind::HtmlBlockText) &&
                       !joined.empty() && joined.back().kind == copy.kind;
    if (joins) {
      joined.back().text =
          MdText::owned(std::string(joined.back().text.view()) + std::string(copy.text.view()));
      continue;
    }
    joined.push_back(std::move(copy));
  }
  // A code block's text and an HTML block's lines end with a line feed.
  for (std::size_t i = 0; i + 1 < joined.size(); ++i) {
    const bool code = joined[i].kind == MdEventKind::Text &&
                      joined[i + 1].kind == MdEventKind::ElementEnd &&
                      joined[i + 1].end.kind == MdElementKind::CodeBlock;
    const bool html = joined[i].kind == MdEventKind::HtmlBlockText &&
                      joined[i + 1].kind == MdEventKind::ElementEnd &&
                      joined[i + 1].end.kind == MdElementKind::HtmlBlock;
    if ((code || html) && !joined[i].text.view().ends_with('\n')) {
      joined[i].text = MdText::owned(std::string(joined[i].text.view()) + "\n");
    }
  }
  // Pass 2: blanks the reader strips go; texts left empty go with them.
  MdEventList out;
  out.reserve(joined.size());
  // What the previous event started, read before it is moved out.
  MdElementKind after_start = MdElementKind::FrontmatterBlock;
  bool after_a_start = false;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    MdEvent& e = joined[i];
    const bool in_code = after_a_start && after_start == MdElementKind::CodeBlock;
    const bool first_of_heading_or_cell =
        after_a_start &&
        (after_start == MdElementKind::Heading || after_start == MdElementKind::TableCell);
    after_a_start = e.kind == MdEventKind::ElementStart;
    if (after_a_start) after_start = e.element->kind;
    if (e.kind == MdEventKind::Text && !in_code) {
      std::string t(e.text.view());
      if (i + 1 < joined.size()) {
        const MdEvent& next = joined[i + 1];
        if (next.kind == MdEventKind::SoftLineBreak || next.kind == MdEventKind::HardLineBreak ||
            (next.kind == MdEventKind::ElementEnd && !is_inline_element(next.end.kind))) {
          trim_end(t);
        }
      } else {
        trim_end(t);
      }
      if (first_of_heading_or_cell) {
        const std::size_t first = t.find_first_not_of(" \t");
        t.erase(0, first == std::string::npos ? t.size() : first);
      }
      if (t.empty()) continue;
      e.text = MdText::owned(t);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::vector<BlockDifference>> inline_blocks_that_differ(const MdEventList& want,
                                                                      const MdEventList& got) {
  const Grouped a = group_by_inline_block(normalise_for_round_trip(want));
  const Grouped b = group_by_inline_block(normalise_for_round_trip(got));
  if (a.kinds != b.kinds || a.groups.front() != b.groups.front()) return std::nullopt;
  std::vector<BlockDifference> differ;
  for (std::size_t k = 1; k < a.groups.size(); ++k) {
    const std::vector<std::string>& x = a.groups[k];
    const std::vector<std::string>& y = b.groups[k];
    if (x == y) continue;
    std::size_t same = 0;
    while (same < x.size() && same < y.size() && x[same] == y[same]) ++same;
    differ.push_back({k - 1, same});
  }
  return differ;
}

}  // namespace tarnwick::md
