/*
 * Builds Markdown event lists by nesting calls: leaf builders return a list holding one event, and
 * container builders put a start and an end event around the lists they are given. Most containers
 * go through wrap, which takes both events from one element so that they pair up. For example,
 * para({t("a "), em({t("b")})}) gives six events: paragraph start, text, emphasis start, text,
 * emphasis end, paragraph end. Strings are passed on as borrowed text, so the characters behind
 * them must outlive the returned events.
 */
#include "support/event_builders.hpp"

namespace tarnwick::build_events {

// Adds no events of its own, so an empty part contributes nothing and no parts at all give an
// empty list.
Ev cat(Parts parts) {
  Ev out;
  for (const Ev& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Nothing checks that the parts suit the element or are balanced themselves.
Ev wrap(const MdElement& element, Parts parts) {
  Ev out;
  out.push_back(MdEvent::start_of(element));
  for (const Ev& p : parts) out.insert(out.end(), p.begin(), p.end());
  out.push_back(MdEvent::end_of(element.end()));
  return out;
}

namespace {
Ev one(MdEventKind kind, std::string_view text) {
  return {MdEvent::with_text(kind, MdText::borrowed(text))};
}
MdElement el(MdElementKind kind) { return MdElement::of(kind); }
}  // namespace

Ev t(std::string_view text) { return one(MdEventKind::Text, text); }
Ev code(std::string_view content) { return one(MdEventKind::CodeSpan, content); }
Ev math(std::string_view content) { return one(MdEventKind::MathInline, content); }
Ev math_display(std::string_view content) { return one(MdEventKind::MathDisplay, content); }
Ev raw(std::string_view html) { return one(MdEventKind::RawHtml, html); }
Ev fnref(std::string_view label) { return {MdEvent::footnote_ref(MdText::borrowed(label))}; }
Ev soft() { return {MdEvent::plain(MdEventKind::SoftLineBreak)}; }
Ev hard() { return {MdEvent::plain(MdEventKind::HardLineBreak)}; }
Ev rule() { return {MdEvent::plain(MdEventKind::ThematicBreak)}; }
Ev task(bool checked) { return {MdEvent::task_marker(checked)}; }

Ev para(Parts parts) { return wrap(el(MdElementKind::Paragraph), parts); }
Ev heading(std::uint8_t level, Parts parts) { return wrap(MdElement::heading(level), parts); }
Ev quote(Parts parts) { return wrap(MdElement::block_quote(std::nullopt), parts); }
Ev callout(CalloutKind kind, Parts parts) { return wrap(MdElement::block_quote(kind), parts); }

// Each entry of texts becomes its own Text event, neither merged nor split, so the caller decides
// where the text breaks; an empty vector leaves just the start and the end.
Ev fenced(std::string_view info, std::vector<std::string_view> texts) {
  Ev out{MdEvent::start_of(MdElement::fenced_code(MdText::borrowed(info)))};
  for (std::string_view s : texts) out.push_back(MdEvent::text_event(MdText::borrowed(s)));
  // This end comes from an element without the info string, so it matches the start only as long
  // as end() does not depend on that string.
  out.push_back(MdEvent::end_of(MdElement::fenced_code(MdText()).end()));
  return out;
}

Ev indented(std::vector<std::string_view> texts) {
  Ev out{MdEvent::start_of(MdElement::indented_code())};
  for (std::string_view s : texts) out.push_back(MdEvent::text_event(MdText::borrowed(s)));
  out.push_back(MdEvent::end_of(MdElement::indented_code().end()));
  return out;
}

Ev html(std::vector<std::string_view> lines) {
  Ev out{MdEvent::start_of(el(MdElementKind::HtmlBlock))};
  for (std::string_view s : lines) {
    // Lines of an HTML block have their own event kind; a plain Text event here would compare as
    // different.
    out.push_back(MdEvent::with_text(MdEventKind::HtmlBlockText, MdText::borrowed(s)));
  }
  out.push_back(MdEvent::end_of(el(MdElementKind::HtmlBlock).end()));
  return out;
}

Ev bullets(Parts items) { return wrap(MdElement::list(std::nullopt), items); }
Ev ordered(std::uint64_t start, Parts items) { return wrap(MdElement::list(start), items); }
// The parts go directly inside the item, so a paragraph appears there only when the caller passes
// para(...).
Ev item(Parts parts) { return wrap(el(MdElementKind::ListItem), parts); }
Ev footnote(std::string_view label, Parts parts) {
  return wrap(MdElement::footnote_definition(MdText::borrowed(label)), parts);
}

// The header cells sit directly in the TableHeader element with no TableRow around them, whereas
// the entries of rows are inserted as they are and must already come from row().
Ev table(std::vector<ColumnAlignment> alignments, Parts header_cells, Parts rows) {
  Ev out{MdEvent::start_of(MdElement::table(alignments))};
  Ev header = wrap(el(MdElementKind::TableHeader), header_cells);
  out.insert(out.end(), header.begin(), header.end());
  for (const Ev& r : rows) out.insert(out.end(), r.begin(), r.end());
  out.push_back(MdEvent::end_of(el(MdElementKind::Table).end()));
  return out;
}
Ev row(Parts cells) { return wrap(el(MdElementKind::TableRow), cells); }
Ev cell(Parts parts) { return wrap(el(MdElementKind::TableCell), parts); }

Ev em(Parts parts) { return wrap(el(MdElementKind::Emphasis), parts); }
Ev strong(Parts parts) { return wrap(el(MdElementKind::StrongEmphasis), parts); }
Ev strike(Parts parts) { return wrap(el(MdElementKind::Strikethrough), parts); }

Ev link(LinkKind kind, std::string_view destination, std::string_view title,
        std::string_view ref_label, Parts parts) {
  return wrap(MdElement::link(kind, MdText::borrowed(destination), MdText::borrowed(title),
                              MdText::borrowed(ref_label)),
              parts);
}
Ev inline_link(std::string_view destination, Parts parts) {
  return link(LinkKind::InlineLink, destination, "", "", parts);
}
Ev image(LinkKind kind, std::string_view destination, std::string_view title,
         std::string_view ref_label, Parts parts) {
  return wrap(MdElement::image(kind, MdText::borrowed(destination), MdText::borrowed(title),
                               MdText::borrowed(ref_label)),
              parts);
}

// These two return a bare event, not a list, so inside a Parts argument it needs braces of its own
// to form an Ev.
MdEvent start(const MdElement& element) { return MdEvent::start_of(element); }
MdEvent end(MdElementKind kind) { return MdEvent::end_of(MdElement::of(kind).end()); }

}  // namespace tarnwick::build_events
