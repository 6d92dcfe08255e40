#include "markdown/writer_check.hpp"

#include <string>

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

// Emphasis, strong emphasis and strikethrough read the same as the HTML
// elements they stand for: both are taken as the raw tag, a leaf, so that
// an unmatched tag in a note cannot upset the nesting of the rest.
const MdEvent* as_tag(const MdEvent& e) {
  static const MdEvent TAGS[] = {
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("<em>")),
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("</em>")),
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("<strong>")),
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("</strong>")),
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("<del>")),
      MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("</del>")),
  };
  const bool start = e.kind == MdEventKind::ElementStart;
  if (!start && e.kind != MdEventKind::ElementEnd) return nullptr;
  const std::size_t end = start ? 0 : 1;
  switch (start ? e.element->kind : e.end.kind) {
    case MdElementKind::Emphasis:
      return &TAGS[end];
    case MdElementKind::StrongEmphasis:
      return &TAGS[2 + end];
    case MdElementKind::Strikethrough:
      return &TAGS[4 + end];
    default:
      return nullptr;
  }
}

void trim_end(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

}  // namespace

MdEventList normalise_for_round_trip(const MdEventList& events) {
  // Pass 1: breaks in headings become spaces, link kinds and code forms
  // are unified, and adjacent texts (and HTML lines) are joined.
  MdEventList joined;
  joined.reserve(events.size());
  int heading_depth = 0;
  for (const MdEvent& e : events) {
    const MdEvent* tag = as_tag(e);
    MdEvent copy = event_to_owned(tag != nullptr ? *tag : e);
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

namespace {

// The comparison below walks the normalised events without building them:
// a normalised event is the event it comes from, with a text of its own
// where texts were joined, trimmed or given a line feed (a view into the
// event itself, or a stretch of the stream's joined texts).
struct Normalised {
  const MdEvent* event = nullptr;
  MdEventKind kind = MdEventKind::Text;
  bool joined = false;  // the text is joined_[at, at + size)
  std::size_t at = 0;
  std::size_t size = 0;
  std::string_view text;  // of Text and HtmlBlockText, once the stream is done
};

// The normalised events of a list, in order, and the inline block that
// holds each of them (group 0: events outside every inline block; group
// k + 1: those of the k-th inline block, its own start and end included).
class NormalisedStream {
 public:
  explicit NormalisedStream(const MdEventList& events) {
    normalise(events);
    group();
  }

  std::vector<Normalised> items;
  std::vector<std::size_t> groups;   // per item
  std::vector<MdElementKind> kinds;  // of the inline blocks, in order
  // The items of each group in order: order[first[g]] to order[first[g + 1]].
  std::vector<std::size_t> order;
  std::vector<std::size_t> first;

 private:
  std::string joined_;

  static bool is_break(const MdEvent& e) {
    return e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak;
  }

  void normalise(const MdEventList& events) {
    items.reserve(events.size());
    int heading_depth = 0;
    // What the previous event of the joined stream started, whether it is
    // kept or not.
    bool after_a_start = false;
    MdElementKind after_start = MdElementKind::FrontmatterBlock;
    const std::size_t n = events.size();
    std::size_t r = 0;
    while (r < n) {
      const MdEvent& e = events[r];
      if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Heading) {
        ++heading_depth;
      }
      if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Heading) {
        --heading_depth;
      }
      // A break in a heading is a space, and joins the texts around it.
      auto as_text = [&](const MdEvent& x) { return x.kind == MdEventKind::Text || (heading_depth > 0 && is_break(x)); };
      const bool text = as_text(e);
      if (const MdEvent* tag = as_tag(e)) {
        items.push_back({tag, MdEventKind::RawHtml, false, 0, 0, {}});
        after_a_start = false;
        ++r;
        continue;
      }
      if (!text && e.kind != MdEventKind::HtmlBlockText) {
        items.push_back({&e, e.kind, false, 0, 0, {}});
        after_a_start = e.kind == MdEventKind::ElementStart;
        if (after_a_start) after_start = e.element->kind;
        ++r;
        continue;
      }
      // A run of texts (or of an HTML block's lines) is one text.
      const MdEventKind kind = text ? MdEventKind::Text : MdEventKind::HtmlBlockText;
      auto piece = [](const MdEvent& x) {
        return x.kind == MdEventKind::Text || x.kind == MdEventKind::HtmlBlockText
                   ? x.text.view()
                   : std::string_view(" ");
      };
      std::size_t end = r + 1;
      while (end < n && (text ? as_text(events[end]) : events[end].kind == MdEventKind::HtmlBlockText)) ++end;
      Normalised item{&e, kind, false, 0, 0, piece(e)};
      auto to_joined = [&] {
        if (item.joined) return;
        item.joined = true;
        item.at = joined_.size();
        joined_.append(item.text);
        item.size = item.text.size();
      };
      for (std::size_t j = r + 1; j < end; ++j) {
        to_joined();
        const std::string_view more = piece(events[j]);
        joined_.append(more);
        item.size += more.size();
      }
      auto current = [&] {
        return item.joined ? std::string_view(joined_).substr(item.at, item.size) : item.text;
      };
      const MdEvent* next = end < n ? &events[end] : nullptr;
      // A code block's text and an HTML block's lines end with a line feed.
      const bool code = text && next != nullptr && next->kind == MdEventKind::ElementEnd &&
                        next->end.kind == MdElementKind::CodeBlock;
      const bool html = !text && next != nullptr && next->kind == MdEventKind::ElementEnd &&
                        next->end.kind == MdElementKind::HtmlBlock;
      if ((code || html) && !current().ends_with('\n')) {
        to_joined();
        joined_.push_back('\n');
        ++item.size;
      }
      // Blanks the reader strips go; texts left empty go with them.
      const bool keep = !text || trim(item, next, after_a_start && after_start == MdElementKind::CodeBlock,
                                     after_a_start && (after_start == MdElementKind::Heading ||
                                                       after_start == MdElementKind::TableCell));
      if (keep) items.push_back(item);
      after_a_start = false;
      r = end;
    }
    for (Normalised& item : items) {
      if (item.joined) item.text = std::string_view(joined_).substr(item.at, item.size);
    }
  }

  // Trims a text as the reader would; false when nothing is left.
  bool trim(Normalised& item, const MdEvent* next, bool in_code, bool first_of_heading_or_cell) {
    if (in_code) return true;
    std::string_view t = item.joined ? std::string_view(joined_).substr(item.at, item.size) : item.text;
    if (next == nullptr || is_break(*next) ||
        (next->kind == MdEventKind::ElementEnd && !is_inline_element(next->end.kind))) {
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    }
    std::size_t dropped_front = 0;
    if (first_of_heading_or_cell) {
      while (dropped_front < t.size() && (t[dropped_front] == ' ' || t[dropped_front] == '\t')) ++dropped_front;
      t.remove_prefix(dropped_front);
    }
    if (t.empty()) return false;
    if (item.joined) {
      item.at += dropped_front;
      item.size = t.size();
    } else {
      item.text = t;
    }
    return true;
  }

  void group() {
    groups.reserve(items.size());
    std::size_t count = 1;
    std::vector<std::size_t> owners{0};
    std::vector<bool> opened_owner;
    for (const Normalised& item : items) {
      if (item.kind == MdEventKind::ElementStart) {
        const bool owner = is_inline_block(item.event->element->kind);
        if (owner) {
          kinds.push_back(item.event->element->kind);
          owners.push_back(count++);
        }
        opened_owner.push_back(owner);
        groups.push_back(owners.back());
        continue;
      }
      groups.push_back(owners.back());
      if (item.kind == MdEventKind::ElementEnd && !opened_owner.empty()) {
        if (opened_owner.back() && owners.size() > 1) owners.pop_back();
        opened_owner.pop_back();
      }
    }
    first.assign(count + 1, 0);
    for (const std::size_t g : groups) ++first[g + 1];
    for (std::size_t g = 0; g < count; ++g) first[g + 1] += first[g];
    order.resize(items.size());
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < items.size(); ++i) order[next[groups[i]]++] = i;
  }
};

// Whether two normalised events dump the same.
bool same(const Normalised& a, const Normalised& b) {
  if (a.kind != b.kind) return false;
  const MdEvent& x = *a.event;
  const MdEvent& y = *b.event;
  switch (a.kind) {
    case MdEventKind::Text:
    case MdEventKind::HtmlBlockText:
      return a.text == b.text;
    case MdEventKind::CodeSpan:
    case MdEventKind::MathInline:
    case MdEventKind::MathDisplay:
    case MdEventKind::RawHtml:
    case MdEventKind::FootnoteRef:
      return x.text.view() == y.text.view();
    case MdEventKind::TaskMarker:
      return x.checked == y.checked;
    case MdEventKind::ElementStart: {
      const MdElement& p = *x.element;
      const MdElement& q = *y.element;
      if (p.kind != q.kind) return false;
      switch (p.kind) {
        case MdElementKind::Heading:
          return p.level == q.level;
        case MdElementKind::BlockQuote:
          return p.callout == q.callout;
        case MdElementKind::CodeBlock: {
          // An indented code block is a fenced one without an info string.
          const auto info = [](const MdElement& c) {
            return c.form == CodeBlockForm::Indented ? std::string_view() : c.info_string().view();
          };
          return info(p) == info(q);
        }
        case MdElementKind::List:
          return p.start() == q.start();
        case MdElementKind::FootnoteDefinition:
          return p.label().view() == q.label().view();
        case MdElementKind::Table:
          return p.alignments() == q.alignments();
        case MdElementKind::Link:
        case MdElementKind::Image: {
          const auto kind = [](const MdElement& l) {
            return is_reference_or_inline(l.link_kind) ? LinkKind::InlineLink : l.link_kind;
          };
          const auto label = [](const MdElement& l) {
            return is_reference_or_inline(l.link_kind) ? std::string_view() : l.ref_label().view();
          };
          return kind(p) == kind(q) && p.destination().view() == q.destination().view() &&
                 p.title().view() == q.title().view() && label(p) == label(q);
        }
        case MdElementKind::FrontmatterBlock:
          return p.delimiter == q.delimiter;
        default:
          return true;
      }
    }
    case MdEventKind::ElementEnd: {
      const MdElementEnd& p = x.end;
      const MdElementEnd& q = y.end;
      if (p.kind != q.kind) return false;
      switch (p.kind) {
        case MdElementKind::Heading:
          return p.level == q.level;
        case MdElementKind::BlockQuote:
          return p.callout == q.callout;
        case MdElementKind::List:
          return p.ordered == q.ordered;
        case MdElementKind::FrontmatterBlock:
          return p.delimiter == q.delimiter;
        default:
          return true;
      }
    }
    default:
      return true;
  }
}

}  // namespace

std::optional<std::vector<BlockDifference>> inline_blocks_that_differ(const MdEventList& want,
                                                                      const MdEventList& got) {
  const NormalisedStream a(want);
  const NormalisedStream b(got);
  if (a.kinds != b.kinds) return std::nullopt;
  // The items of group g of a stream, and how many agree from the start.
  auto agreeing = [&](std::size_t g, bool& equal) {
    const std::size_t na = a.first[g + 1] - a.first[g];
    const std::size_t nb = b.first[g + 1] - b.first[g];
    std::size_t k = 0;
    while (k < na && k < nb &&
           same(a.items[a.order[a.first[g] + k]], b.items[b.order[b.first[g] + k]])) {
      ++k;
    }
    equal = k == na && k == nb;
    return k;
  };
  bool equal = false;
  agreeing(0, equal);
  if (!equal) return std::nullopt;
  std::vector<BlockDifference> differ;
  for (std::size_t g = 1; g + 1 < a.first.size(); ++g) {
    const std::size_t same_count = agreeing(g, equal);
    if (!equal) differ.push_back({g - 1, same_count});
  }
  return differ;
}

}  // namespace tarnwick::md
