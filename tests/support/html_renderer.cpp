/*
 * Turns an event stream into HTML in one forward pass that appends to a single string. Starts push
 * an entry on a stack and ends pop it, which is how a paragraph's end learns what its start
 * decided. Two cases need more than the current event: a list's start looks ahead to find out
 * whether its paragraphs get tags, and an image keeps its title back until the events in between
 * have filled the alt text. Escaping depends on the place: text gets character references, link
 * destinations percent-encoding, and HTML blocks are copied unchanged.
 */
#include "support/html_renderer.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

namespace tarnwick::testing {
namespace {

void escape_html(std::string& out, std::string_view s) {
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

// Link destinations: characters outside the safe set are percent-encoded,
// "&" and "'" become character references.
void escape_href(std::string& out, std::string_view s) {
  // The percent sign is in this set, so an escape already present in a destination stays as it is:
  // %20 does not become %2520.
  static const std::string_view safe =
      "-_.+!*(),%#@?=;:/,$~"
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (const char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else if (safe.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      // Room for three characters and the terminating null. The cast to unsigned char keeps bytes
      // above 127 from being sign-extended, so the UTF-8 bytes C3 A9 become %C3%A9.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    }
  }
}

// Starts a new line unless the output is empty or already at one, so blocks that follow each other
// get no blank line between them.
void cr(std::string& out) {
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
}

const char* alignment_attr(ColumnAlignment a) {
  switch (a) {
    case ColumnAlignment::Left: return " align=\"left\"";
    case ColumnAlignment::Center: return " align=\"center\"";
    case ColumnAlignment::Right: return " align=\"right\"";
    default: return "";
  }
}

}  // namespace

std::string render_html(const MdEventList& events) {
  std::string out;
  // Open elements, with whether their paragraphs are hidden (tight lists).
  struct Open {
    MdElementKind kind;
    // Set for a paragraph whose opening tag was left out, so that its end leaves out the closing
    // tag too.
    bool tight = false;
  };
  // Kept up to date inside images as well, where elements write no tags, so that ends go on
  // matching their starts.
  std::vector<Open> stack;
  std::vector<bool> list_tight;  // for each open list: tight?
  int image_depth = 0;           // inside an image's text: plain text only
  // Holds the title from the start to the end of the outermost image; images nested in it add
  // none.
  std::vector<std::string> image_titles;
  std::vector<ColumnAlignment> alignments;
  std::size_t cell_index = 0;
  bool in_header = false;

  // Whether a list is tight: no Paragraph element directly inside its items.
  // Found by looking ahead from the list's start to its end.
  auto list_is_tight = [&](std::size_t start) {
    // Counts the elements open from the list on: the list is 1, an item 2, a block in the item 3.
    // A paragraph of a nested list lies at 5, so it does not make the outer list loose.
    int depth = 0;
    for (std::size_t k = start; k < events.size(); ++k) {
      const MdEvent& e = events[k];
      if (e.kind == MdEventKind::ElementStart) {
        ++depth;
        if (depth == 3 && e.element->kind == MdElementKind::Paragraph) return false;
      } else if (e.kind == MdEventKind::ElementEnd) {
        --depth;
        if (depth == 0) break;
      }
    }
    return true;
  };

  for (std::size_t k = 0; k < events.size(); ++k) {
    const MdEvent& e = events[k];
    switch (e.kind) {
      case MdEventKind::ElementStart: {
        const MdElement& el = *e.element;
        // Inside alt text an element writes nothing, but it is still pushed, and a nested image is
        // counted so that the right end closes the attribute.
        if (image_depth > 0) {
          if (el.kind == MdElementKind::Image) ++image_depth;
          stack.push_back({el.kind});
          break;
        }
        switch (el.kind) {
          case MdElementKind::Paragraph: {
            // The item has to be the direct parent: a paragraph in a quote inside a tight item
            // keeps its tags. That item belongs to the innermost open list, which is the last
            // entry of list_tight.
            const bool tight = !list_tight.empty() && !stack.empty() &&
                               stack.back().kind == MdElementKind::ListItem && list_tight.back();
            if (!tight) {
              cr(out);
              out += "<p>";
            }
            // Pushes its own entry to carry the flag, and then skips the shared push after the
            // inner switch.
            stack.push_back({el.kind, tight});
            continue;
          }
          case MdElementKind::Heading:
            cr(out);
            out += "<h" + std::to_string(el.level) + ">";
            break;
          case MdElementKind::BlockQuote:
            cr(out);
            out += "<blockquote>\n";
            break;
          case MdElementKind::CodeBlock: {
            cr(out);
            out += "<pre><code";
            const std::string_view info = el.info_string().view();
            // The first word of the info string names the language: "rust ignore" gives the class
            // language-rust.
            if (el.form == CodeBlockForm::Fenced && !info.empty()) {
              std::size_t end = 0;
              while (end < info.size() && info[end] != ' ' && info[end] != '\t') ++end;
              out += " class=\"language-";
              escape_html(out, info.substr(0, end));
              out += "\"";
            }
            out += ">";
            break;
          }
          case MdElementKind::HtmlBlock:
            cr(out);
            break;
          case MdElementKind::List:
            cr(out);
            if (el.start()) {
              // HTML counts from 1 by default, so the attribute is written for other numbers
              // alone, such as start="3".
              out += *el.start() == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(*el.start()) + "\">\n";
            } else {
              out += "<ul>\n";
            }
            // Decided now because the first item's paragraph comes long before the list's end. The
            // list's end removes the entry again.
            list_tight.push_back(list_is_tight(k));
            break;
          case MdElementKind::ListItem:
            cr(out);
            out += "<li>";
            break;
          case MdElementKind::FootnoteDefinition:
            cr(out);
            out += "<div class=\"footnote-definition\" id=\"";
            escape_html(out, el.label().view());
            out += "\">";
            break;
          case MdElementKind::Table:
            cr(out);
            out += "<table>\n";
            // Kept for the cells, which look up their column by cell_index.
            alignments = el.alignments();
            break;
          case MdElementKind::TableHeader:
            out += "<thead>\n<tr>\n";
            // Stays set until a row starts, so the end of a header cell still picks the matching
            // closing tag.
            in_header = true;
            cell_index = 0;
            break;
          case MdElementKind::TableRow:
            out += "<tr>\n";
            in_header = false;
            cell_index = 0;
            break;
          case MdElementKind::TableCell:
            out += in_header ? "<th" : "<td";
            // Cells beyond the table's last column get no attribute.
            if (cell_index < alignments.size()) out += alignment_attr(alignments[cell_index]);
            out += ">";
            break;
          case MdElementKind::Emphasis: out += "<em>"; break;
          case MdElementKind::StrongEmphasis: out += "<strong>"; break;
          case MdElementKind::Strikethrough: out += "<del>"; break;
          case MdElementKind::Link:
            out += "<a href=\"";
            // The scheme is added here, so the element's destination has to be the bare address.
            if (el.link_kind == LinkKind::EmailAutolink) out += "mailto:";
            escape_href(out, el.destination().view());
            out += "\"";
            if (!el.title().empty()) {
              out += " title=\"";
              escape_html(out, el.title().view());
              out += "\"";
            }
            out += ">";
            break;
          case MdElementKind::Image:
            // Leaves the alt attribute open: the text events that follow go into it until the
            // image's end writes the closing quote. The title is saved because it is written after
            // that.
            out += "<img src=\"";
            escape_href(out, el.destination().view());
            out += "\" alt=\"";
            image_titles.push_back(std::string(el.title().view()));
            ++image_depth;
            break;
          case MdElementKind::FrontmatterBlock:
            break;
        }
        stack.push_back({el.kind});
        break;
      }
      case MdEventKind::ElementEnd: {
        const MdElementKind kind = e.end.kind;
        // Read before the entry is popped. The checks for an empty stack let a stream with too
        // many ends go on rendering.
        const bool tight = !stack.empty() && stack.back().tight;
        if (!stack.empty()) stack.pop_back();
        if (image_depth > 0) {
          if (kind == MdElementKind::Image) {
            --image_depth;
            // Nested images have added their text to the same attribute, so the tag is finished at
            // the outermost end.
            if (image_depth == 0) {
              out += "\"";
              if (!image_titles.back().empty()) {
                out += " title=\"";
                escape_html(out, image_titles.back());
                out += "\"";
              }
              out += " />";
              image_titles.pop_back();
            }
          }
          break;
        }
        switch (kind) {
          case MdElementKind::Paragraph:
            if (!tight) out += "</p>\n";
            break;
          case MdElementKind::Heading:
            out += "</h" + std::to_string(e.end.level) + ">\n";
            break;
          case MdElementKind::BlockQuote:
            cr(out);
            out += "</blockquote>\n";
            break;
          case MdElementKind::CodeBlock: out += "</code></pre>\n"; break;
          case MdElementKind::HtmlBlock: cr(out); break;
          case MdElementKind::List:
            cr(out);
            out += e.end.ordered ? "</ol>\n" : "</ul>\n";
            if (!list_tight.empty()) list_tight.pop_back();
            break;
          case MdElementKind::ListItem: out += "</li>\n"; break;
          case MdElementKind::FootnoteDefinition: cr(out); out += "</div>\n"; break;
          case MdElementKind::Table: out += "</tbody>\n</table>\n"; break;
          // Opens the body that the table's end closes, so the tags balance when a table has one
          // header and it comes before the rows.
          case MdElementKind::TableHeader: out += "</tr>\n</thead>\n<tbody>\n"; break;
          case MdElementKind::TableRow: out += "</tr>\n"; break;
          case MdElementKind::TableCell:
            out += in_header ? "</th>\n" : "</td>\n";
            ++cell_index;
            break;
          case MdElementKind::Emphasis: out += "</em>"; break;
          case MdElementKind::StrongEmphasis: out += "</strong>"; break;
          case MdElementKind::Strikethrough: out += "</del>"; break;
          case MdElementKind::Link: out += "</a>"; break;
          case MdElementKind::Image: break;
          case MdElementKind::FrontmatterBlock: break;
        }
        break;
      }
      case MdEventKind::Text:
        escape_html(out, e.text.view());
        break;
      case MdEventKind::CodeSpan:
        // An attribute cannot hold tags, so the text of the code goes in alone.
        if (image_depth > 0) {
          escape_html(out, e.text.view());
        } else {
          out += "<code>";
          escape_html(out, e.text.view());
          out += "</code>";
        }
        break;
      case MdEventKind::MathInline:
      case MdEventKind::MathDisplay:
        // Both kinds come out as plain text, without delimiters or tags.
        escape_html(out, e.text.view());
        break;
      case MdEventKind::HtmlBlockText:
        // Not escaped, since the block is markup that has to reach the output as it was written.
        out += e.text.view();
        break;
      case MdEventKind::RawHtml:
        // A quote in the markup would end the alt attribute, so it is escaped there and copied
        // unchanged elsewhere.
        if (image_depth > 0) {
          escape_html(out, e.text.view());
        } else {
          out += e.text.view();
        }
        break;
      case MdEventKind::FootnoteRef:
        out += "<sup class=\"footnote-reference\">";
        escape_html(out, e.text.view());
        out += "</sup>";
        break;
      case MdEventKind::SoftLineBreak:
        // Either kind of line break becomes a single space inside alt text.
        out += image_depth > 0 ? " " : "\n";
        break;
      case MdEventKind::HardLineBreak:
        out += image_depth > 0 ? " " : "<br />\n";
        break;
      case MdEventKind::ThematicBreak:
        cr(out);
        out += "<hr />\n";
        break;
      case MdEventKind::TaskMarker:
        out += e.checked ? "<input type=\"checkbox\" disabled=\"\" checked=\"\" /> "
                         : "<input type=\"checkbox\" disabled=\"\" /> ";
        break;
    }
  }
  return out;
}

}  // namespace tarnwick::testing
