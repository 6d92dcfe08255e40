// The search is one walk over the blocks of the event list, container by
// container: each block is first asked whether it carries the id itself,
// then searched inside. The matching end of every element start is found
// once up front, so that the walk can step over a whole block in one move.
#include "lib/block_ids.hpp"

#include <cstddef>
#include <vector>

namespace tarnwick {
namespace {

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_valid_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!is_id_char(c)) return false;
  }
  return true;
}

bool is_block_kind(MdElementKind kind) {
  switch (kind) {
    case MdElementKind::Paragraph:
    case MdElementKind::Heading:
    case MdElementKind::BlockQuote:
    case MdElementKind::CodeBlock:
    case MdElementKind::HtmlBlock:
    case MdElementKind::List:
    case MdElementKind::ListItem:
    case MdElementKind::FootnoteDefinition:
    case MdElementKind::Table:
    case MdElementKind::FrontmatterBlock:
      return true;
    default:
      return false;
  }
}

bool is_start(const MdEvent& e, MdElementKind kind) {
  return e.kind == MdEventKind::ElementStart && e.element->kind == kind;
}

bool is_block_start(const MdEvent& e) {
  return e.kind == MdEventKind::ElementStart && is_block_kind(e.element->kind);
}

bool is_line_break(const MdEvent& e) {
  return e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak;
}

class BlockSearch {
 public:
  BlockSearch(const MdEventList& events, std::string_view id) : events_(events), id_(id) {
    // The end of every start; the list is well nested.
    end_of_.assign(events.size(), 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind == MdEventKind::ElementStart) {
        open.push_back(i);
      } else if (events[i].kind == MdEventKind::ElementEnd && !open.empty()) {
        end_of_[open.back()] = i;
        open.pop_back();
      }
    }
    // A start left open (never in a converted note) runs to the end.
    for (const std::size_t i : open) end_of_[i] = events.size() - 1;
  }

  std::optional<MdEventList> find() { return search(0, events_.size()); }

 private:
  // How the last line of the inline run [from, to) ends in the id: the
  // position of the text event holding the marker and how many bytes the
  // marker takes at its end (white space before it included); nothing when
  // the run does not end in « ^id».
  struct Marker {
    std::size_t event;
    std::size_t length;
  };

  std::optional<Marker> trailing_marker(std::size_t from, std::size_t to) const {
    if (to <= from) return std::nullopt;
    const MdEvent& last = events_[to - 1];
    if (last.kind != MdEventKind::Text) return std::nullopt;
    const std::string_view text = last.text.view();
    if (text.size() < id_.size() + 1 || !text.ends_with(id_)) return std::nullopt;
    std::size_t caret = text.size() - id_.size() - 1;
    if (text[caret] != '^') return std::nullopt;
    if (caret == 0) {
      // The id opens its text event: it must open a line of its own.
      if (to - 1 == from || !is_line_break(events_[to - 2])) return std::nullopt;
      return Marker{to - 1, text.size()};
    }
    if (text[caret - 1] != ' ' && text[caret - 1] != '\t') return std::nullopt;
    std::size_t start = caret;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
    return Marker{to - 1, text.size() - start};
  }

  // Appends [from, to] to `out`, the marker taken off its text (and a text
  // left empty dropped with the line break before it).
  void copy_without(MdEventList& out, std::size_t from, std::size_t to, const Marker& marker) const {
    for (std::size_t i = from; i <= to; ++i) {
      if (i != marker.event) {
        out.push_back(events_[i]);
        continue;
      }
      const std::string_view text = events_[i].text.view();
      const std::string_view kept = text.substr(0, text.size() - marker.length);
      if (kept.empty()) {
        if (!out.empty() && is_line_break(out.back())) out.pop_back();
        continue;
      }
      out.push_back(MdEvent::text_event(MdText::owned(kept)));
    }
  }

  // The end of the inline run that opens the block starting at `start`:
  // the first block inside it, or its end.
  std::size_t own_run_end(std::size_t start) const {
    const std::size_t end = end_of_[start];
    for (std::size_t i = start + 1; i < end; ++i) {
      if (is_block_start(events_[i])) return i;
      if (events_[i].kind == MdEventKind::ElementStart) i = end_of_[i];
    }
    return end;
  }

  // A paragraph holding nothing but «^id»: the marker line for the block
  // before it.
  bool is_marker_paragraph(std::size_t start) const {
    const std::size_t end = end_of_[start];
    if (end != start + 2 || events_[start + 1].kind != MdEventKind::Text) return false;
    const std::string_view text = events_[start + 1].text.view();
    return text.size() == id_.size() + 1 && text.front() == '^' && text.substr(1) == id_;
  }

  // A table whose last row holds the id in its first cell and nothing in the
  // others: the index of that row's start.
  std::optional<std::size_t> table_marker_row(std::size_t table) const {
    const std::size_t end = end_of_[table];
    std::size_t last_row = 0;
    for (std::size_t i = table + 1; i < end; i = end_of_[i] + 1) {
      if (events_[i].kind != MdEventKind::ElementStart) return std::nullopt;
      last_row = i;
    }
    if (last_row == 0 || !is_start(events_[last_row], MdElementKind::TableRow)) return std::nullopt;
    bool first = true;
    for (std::size_t cell = last_row + 1; cell < end_of_[last_row]; cell = end_of_[cell] + 1) {
      const std::size_t cell_end = end_of_[cell];
      if (first) {
        if (cell_end != cell + 2 || events_[cell + 1].kind != MdEventKind::Text) return std::nullopt;
        const std::string_view text = events_[cell + 1].text.view();
        if (text.size() != id_.size() + 1 || text.front() != '^' || text.substr(1) != id_) {
          return std::nullopt;
        }
        first = false;
      } else if (cell_end != cell + 1) {
        return std::nullopt;
      }
    }
    if (first) return std::nullopt;
    return last_row;
  }

  MdEventList copy(std::size_t from, std::size_t to) const {
    return MdEventList(events_.begin() + static_cast<std::ptrdiff_t>(from),
                       events_.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  }

  // A list item carrying the id on its own text (or on its first paragraph):
  // the item as a one-item list of the kind of `list`.
  std::optional<MdEventList> as_one_item_list(std::size_t list, std::size_t item) const {
    const std::size_t run_end = own_run_end(item);
    std::optional<Marker> marker = trailing_marker(item + 1, run_end);
    if (!marker && run_end < end_of_[item] && is_start(events_[run_end], MdElementKind::Paragraph) &&
        !is_marker_paragraph(run_end)) {
      marker = trailing_marker(run_end + 1, own_run_end(run_end));
    }
    if (!marker) return std::nullopt;
    MdEventList out;
    out.push_back(events_[list]);
    copy_without(out, item, end_of_[item], *marker);
    out.push_back(events_[end_of_[list]]);
    return out;
  }

  // The block carrying the id among the blocks in [from, to), or inside one.
  std::optional<MdEventList> search(std::size_t from, std::size_t to) {
    std::optional<std::size_t> previous;  // the start of the block before
    for (std::size_t i = from; i < to; ++i) {
      const MdEvent& e = events_[i];
      if (e.kind != MdEventKind::ElementStart) continue;
      const std::size_t end = end_of_[i];
      if (!is_block_kind(e.element->kind)) {
        // Inline elements can hold embedded blocks.
        if (auto found = search(i + 1, end)) return found;
        i = end;
        continue;
      }
      switch (e.element->kind) {
        case MdElementKind::Paragraph:
          if (is_marker_paragraph(i)) {
            if (previous) return copy(*previous, end_of_[*previous]);
            break;
          }
          if (const auto marker = trailing_marker(i + 1, own_run_end(i))) {
            MdEventList out;
            copy_without(out, i, end, *marker);
            return out;
          }
          break;
        case MdElementKind::List:
          for (std::size_t item = i + 1; item < end; item = end_of_[item] + 1) {
            if (!is_start(events_[item], MdElementKind::ListItem)) break;
            if (auto found = as_one_item_list(i, item)) return found;
          }
          break;
        case MdElementKind::Table:
          if (const auto row = table_marker_row(i)) {
            MdEventList out = copy(i, *row - 1);
            out.push_back(events_[end]);
            return out;
          }
          break;
        default:
          break;
      }
      if (e.element->kind != MdElementKind::Table && e.element->kind != MdElementKind::CodeBlock) {
        if (auto found = search(i + 1, end)) return found;
      }
      previous = i;
      i = end;
    }
    return std::nullopt;
  }

  const MdEventList& events_;
  std::string_view id_;
  std::vector<std::size_t> end_of_;
};

}  // namespace

std::optional<std::string_view> block_id_of_section(std::string_view section) {
  if (section.size() < 2 || section.front() != '^') return std::nullopt;
  const std::string_view id = section.substr(1);
  if (!is_valid_id(id)) return std::nullopt;
  return id;
}

std::optional<MdEventList> reduce_to_block(const MdEventList& events, std::string_view id) {
  if (!is_valid_id(id) || events.empty()) return std::nullopt;
  return BlockSearch(events, id).find();
}

}  // namespace tarnwick
