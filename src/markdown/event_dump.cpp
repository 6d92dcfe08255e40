/*
 * Turns an event into text by switching on its kind and, for element starts and ends, again on the
 * element's kind. dump_event opens the object with the kind, field then appends each further pair,
 * and the name helpers turn enumerators into fixed words. Text carried by the event goes through
 * dump_json_string, while enumerator names are merely put in quotes. A key is written only for the
 * kinds it applies to, so a new kind or payload needs a case in dump_event as well as a name.
 */
#include "markdown/event_dump.hpp"

namespace tarnwick {
namespace {

// There is no default label, so a compiler with switch warnings on can point out an enumerator
// that has no name yet. The "?" after the switch is reached only by a value that matches no case.
const char* element_name(MdElementKind kind) {
  switch (kind) {
    case MdElementKind::Paragraph: return "Paragraph";
    case MdElementKind::Heading: return "Heading";
    case MdElementKind::BlockQuote: return "BlockQuote";
    case MdElementKind::CodeBlock: return "CodeBlock";
    case MdElementKind::HtmlBlock: return "HtmlBlock";
    case MdElementKind::List: return "List";
    case MdElementKind::ListItem: return "ListItem";
    case MdElementKind::FootnoteDefinition: return "FootnoteDefinition";
    case MdElementKind::Table: return "Table";
    case MdElementKind::TableHeader: return "TableHeader";
    case MdElementKind::TableRow: return "TableRow";
    case MdElementKind::TableCell: return "TableCell";
    case MdElementKind::Emphasis: return "Emphasis";
    case MdElementKind::StrongEmphasis: return "StrongEmphasis";
    case MdElementKind::Strikethrough: return "Strikethrough";
    case MdElementKind::Link: return "Link";
    case MdElementKind::Image: return "Image";
    case MdElementKind::FrontmatterBlock: return "FrontmatterBlock";
  }
  return "?";
}

const char* callout_name(CalloutKind kind) {
  switch (kind) {
    case CalloutKind::Note: return "Note";
    case CalloutKind::Tip: return "Tip";
    case CalloutKind::Important: return "Important";
    case CalloutKind::Warning: return "Warning";
    case CalloutKind::Caution: return "Caution";
  }
  return "?";
}

const char* alignment_name(ColumnAlignment a) {
  switch (a) {
    case ColumnAlignment::Unaligned: return "Unaligned";
    case ColumnAlignment::Left: return "Left";
    case ColumnAlignment::Center: return "Center";
    case ColumnAlignment::Right: return "Right";
  }
  return "?";
}

const char* link_kind_name(LinkKind k) {
  switch (k) {
    case LinkKind::InlineLink: return "InlineLink";
    case LinkKind::FullReference: return "FullReference";
    case LinkKind::CollapsedReference: return "CollapsedReference";
    case LinkKind::ShortcutReference: return "ShortcutReference";
    case LinkKind::UriAutolink: return "UriAutolink";
    case LinkKind::EmailAutolink: return "EmailAutolink";
  }
  return "?";
}

// A two-way choice without a "?" fallback: whatever is not Dashes comes out as "Pluses", so a
// third delimiter would need its own branch.
const char* delimiter_name(FrontmatterDelimiter d) {
  return d == FrontmatterDelimiter::Dashes ? "Dashes" : "Pluses";
}

const char* kind_name(MdEventKind kind) {
  switch (kind) {
    case MdEventKind::ElementStart: return "ElementStart";
    case MdEventKind::ElementEnd: return "ElementEnd";
    case MdEventKind::Text: return "Text";
    case MdEventKind::CodeSpan: return "CodeSpan";
    case MdEventKind::MathInline: return "MathInline";
    case MdEventKind::MathDisplay: return "MathDisplay";
    case MdEventKind::HtmlBlockText: return "HtmlBlockText";
    case MdEventKind::RawHtml: return "RawHtml";
    case MdEventKind::FootnoteRef: return "FootnoteRef";
    case MdEventKind::SoftLineBreak: return "SoftLineBreak";
    case MdEventKind::HardLineBreak: return "HardLineBreak";
    case MdEventKind::ThematicBreak: return "ThematicBreak";
    case MdEventKind::TaskMarker: return "TaskMarker";
  }
  return "?";
}

// The comma is written without a check because dump_event has already put the "kind" pair in
// front. json_value is appended as it stands and must already be valid JSON: a "level" with the
// value 2 appends ,"level":2 to the object.
void field(std::string& out, const char* key, std::string_view json_value) {
  out += ",\"";
  out += key;
  out += "\":";
  out += json_value;
}

// Escapes nothing, so it suits the fixed names from the helpers above; text from an event has to
// go through dump_json_string.
std::string quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

// Works byte by byte. Bytes from 0x80 up are copied unchanged, so a multi-byte UTF-8 character
// comes through whole, and invalid UTF-8 is neither detected nor replaced.
std::string dump_json_string(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; each escape makes the string longer than this.
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the control test below;
    // as unsigned it is 195 and is left alone.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (u < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[u >> 4]);
          out.push_back(hex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string dump_event(const MdEvent& event) {
  std::string out = "{\"kind\":";
  out += quoted(kind_name(event.kind));
  switch (event.kind) {
    case MdEventKind::Text:
      field(out, "text", dump_json_string(event.text.view()));
      // Ownership is shown for Text alone; two CodeSpan events that differ only in ownership dump
      // alike.
      field(out, "owned", event.text.is_owned() ? "true" : "false");
      break;
    case MdEventKind::CodeSpan:
    case MdEventKind::MathInline:
    case MdEventKind::MathDisplay:
    case MdEventKind::HtmlBlockText:
    case MdEventKind::RawHtml:
      field(out, "text", dump_json_string(event.text.view()));
      break;
    case MdEventKind::FootnoteRef:
      field(out, "label", dump_json_string(event.text.view()));
      break;
    case MdEventKind::TaskMarker:
      field(out, "checked", event.checked ? "true" : "false");
      break;
    case MdEventKind::ElementStart: {
      // The box is dereferenced without a test, so an ElementStart must have its element set.
      const MdElement& e = *event.element;
      field(out, "element", quoted(element_name(e.kind)));
      switch (e.kind) {
        case MdElementKind::Heading:
          field(out, "level", std::to_string(e.level));
          break;
        case MdElementKind::BlockQuote:
          field(out, "callout", e.callout ? quoted(callout_name(*e.callout)) : "null");
          break;
        case MdElementKind::CodeBlock:
          if (e.form == CodeBlockForm::Fenced) {
            field(out, "form", "\"Fenced\"");
            field(out, "info_string", dump_json_string(e.info_string().view()));
          } else {
            field(out, "form", "\"Indented\"");
          }
          break;
        case MdElementKind::List:
          // The number is written bare, as in "start":3, and a list without a start gets null,
          // which keeps it distinct from one that starts at 0.
          field(out, "start", e.start() ? std::to_string(*e.start()) : "null");
          break;
        case MdElementKind::FootnoteDefinition:
          field(out, "label", dump_json_string(e.label().view()));
          break;
        case MdElementKind::Table: {
          // Columns aligned Left and Right give ["Left","Right"]; a table without columns gives
          // [].
          std::string list = "[";
          for (std::size_t i = 0; i < e.alignments().size(); ++i) {
            if (i > 0) list += ",";
            list += quoted(alignment_name(e.alignments()[i]));
          }
          list += "]";
          field(out, "alignments", list);
          break;
        }
        case MdElementKind::Link:
        case MdElementKind::Image:
          // The four keys are written for each link and image, with "" for a text that is empty.
          field(out, "link_kind", quoted(link_kind_name(e.link_kind)));
          field(out, "destination", dump_json_string(e.destination().view()));
          field(out, "title", dump_json_string(e.title().view()));
          field(out, "ref_label", dump_json_string(e.ref_label().view()));
          break;
        case MdElementKind::FrontmatterBlock:
          field(out, "delimiter", quoted(delimiter_name(e.delimiter)));
          break;
        default:
          break;
      }
      break;
    }
    case MdEventKind::ElementEnd: {
      // An end has its own smaller record, and event.element is not read here. A list end tells
      // only whether the list was ordered, as the record has no start number.
      const MdElementEnd& e = event.end;
      field(out, "element", quoted(element_name(e.kind)));
      switch (e.kind) {
        case MdElementKind::Heading:
          field(out, "level", std::to_string(e.level));
          break;
        case MdElementKind::BlockQuote:
          field(out, "callout", e.callout ? quoted(callout_name(*e.callout)) : "null");
          break;
        case MdElementKind::List:
          field(out, "ordered", e.ordered ? "true" : "false");
          break;
        case MdElementKind::FrontmatterBlock:
          field(out, "delimiter", quoted(delimiter_name(e.delimiter)));
          break;
        default:
          break;
      }
      break;
    }
    // The breaks carry no data, so the object holds the kind alone, as in
    // {"kind":"SoftLineBreak"}.
    default:
      break;
  }
  out += "}";
  return out;
}

}  // namespace tarnwick
