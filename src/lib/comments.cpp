#include "lib/comments.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace {

constexpr std::string_view DELIMITER = "%%";

// Elements whose text is taken literally: a code block's lines, the
// frontmatter's YAML.
bool is_verbatim(MdElementKind kind) {
  return kind == MdElementKind::CodeBlock || kind == MdElementKind::FrontmatterBlock;
}

bool has_delimiter(const MdEventList& events) {
  bool in_verbatim = false;
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::ElementStart && is_verbatim(e.element->kind)) {
      in_verbatim = true;
    } else if (e.kind == MdEventKind::ElementEnd && is_verbatim(e.end.kind)) {
      in_verbatim = false;
    } else if (e.kind == MdEventKind::Text && !in_verbatim &&
               e.text.view().find(DELIMITER) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A piece of `text` as a text of the same storage: a borrowed text gives a
// borrowed view of the same characters.
MdText piece(const MdText& text, std::size_t from, std::size_t length) {
  const std::string_view part = text.view().substr(from, length);
  return text.is_owned() ? MdText::owned(part) : MdText::borrowed(part);
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

bool is_line_break(const MdEvent& e) {
  return e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak;
}

// Elements that keep a table's shape: never dropped for being empty.
bool is_table_part(MdElementKind kind) {
  return kind == MdElementKind::TableHeader || kind == MdElementKind::TableRow ||
         kind == MdElementKind::TableCell;
}

// Elements whose content can be lines of inline text (a tight list item
// holds its text directly).
bool holds_lines(MdElementKind kind) {
  return kind == MdElementKind::Paragraph || kind == MdElementKind::Heading ||
         kind == MdElementKind::TableCell || kind == MdElementKind::ListItem;
}

class Stripper {
 public:
  MdEventList run(MdEventList events) {
    for (MdEvent& e : events) take(std::move(e));
    return tidy();
  }

 private:
  struct Open {
    std::size_t start;  // index in out_, or NOT_EMITTED
    bool touched = false;
  };
  static constexpr std::size_t NOT_EMITTED = static_cast<std::size_t>(-1);

  void mark_touched() {
    for (Open& open : stack_) {
      if (open.start != NOT_EMITTED) touched_[open.start] = true;
    }
  }

  void emit(MdEvent event) {
    out_.push_back(std::move(event));
    touched_.push_back(false);
  }

  void take(MdEvent event) {
    if (event.kind == MdEventKind::ElementStart) {
      if (is_verbatim(event.element->kind)) ++verbatim_depth_;
      if (in_comment_) {
        stack_.push_back(Open{NOT_EMITTED});
        pending_.push_back(std::move(event));
      } else {
        stack_.push_back(Open{out_.size()});
        emit(std::move(event));
      }
      return;
    }
    if (event.kind == MdEventKind::ElementEnd) {
      if (is_verbatim(event.end.kind) && verbatim_depth_ > 0) --verbatim_depth_;
      const bool emitted = !stack_.empty() && stack_.back().start != NOT_EMITTED;
      if (!stack_.empty()) stack_.pop_back();
      if (!emitted && !pending_.empty()) {
        pending_.pop_back();  // wholly inside the comment
        return;
      }
      emit(std::move(event));
      return;
    }
    if (event.kind != MdEventKind::Text || verbatim_depth_ > 0) {
      if (!in_comment_) emit(std::move(event));
      return;
    }
    // A text: cut it at every delimiter, keeping what lies outside comments.
    const std::string_view text = event.text.view();
    if (!in_comment_ && text.find(DELIMITER) == std::string_view::npos) {
      emit(std::move(event));
      return;
    }
    mark_touched();
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t next = text.find(DELIMITER, at);
      const std::size_t stop = next == std::string_view::npos ? text.size() : next;
      if (!in_comment_ && stop > at) emit(MdEvent::text_event(piece(event.text, at, stop - at)));
      if (next == std::string_view::npos) break;
      if (in_comment_) close_comment();
      else in_comment_ = true;
      at = next + DELIMITER.size();
    }
  }

  // The comment ends inside the elements now open: those it opened start
  // here.
  void close_comment() {
    in_comment_ = false;
    std::size_t p = 0;
    for (Open& open : stack_) {
      if (open.start != NOT_EMITTED) continue;
      open.start = out_.size();
      emit(std::move(pending_[p++]));
      touched_.back() = true;
    }
    pending_.clear();
    mark_touched();
  }

  // Drops the elements a removal left empty, and in lines it touched the
  // breaks and white space a removed comment leaves at a line's ends.
  MdEventList tidy() {
    MdEventList result;
    result.reserve(out_.size());
    struct Frame {
      std::size_t start;  // index in result
      bool touched;
      bool has_content = false;
    };
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < out_.size(); ++i) {
      MdEvent& e = out_[i];
      if (e.kind == MdEventKind::ElementStart) {
        frames.push_back(Frame{result.size(), touched_[i]});
        result.push_back(std::move(e));
        continue;
      }
      if (e.kind == MdEventKind::ElementEnd) {
        if (frames.empty()) {
          result.push_back(std::move(e));
          continue;
        }
        const Frame frame = frames.back();
        frames.pop_back();
        if (frame.touched && holds_lines(e.end.kind)) trim_lines(result, frame.start + 1);
        if (frame.touched && !is_table_part(e.end.kind) && !has_content(result, frame.start + 1)) {
          result.resize(frame.start);
          continue;
        }
        result.push_back(std::move(e));
        continue;
      }
      result.push_back(std::move(e));
    }
    return result;
  }

  static bool has_content(const MdEventList& list, std::size_t from) {
    for (std::size_t i = from; i < list.size(); ++i) {
      const MdEvent& e = list[i];
      if (is_line_break(e)) continue;
      if (e.kind == MdEventKind::Text && is_blank(e.text.view())) continue;
      return true;
    }
    return false;
  }

  // Within one line-holding element whose content starts at `from`: no
  // break at its start or end, no two breaks in a row, and no blanks around
  // a break (they could turn a soft break into a hard one).
  static void trim_lines(MdEventList& list, std::size_t from) {
    MdEventList kept;
    for (std::size_t i = from; i < list.size(); ++i) {
      MdEvent& e = list[i];
      if (e.kind == MdEventKind::Text && e.text.empty()) continue;
      if (is_line_break(e)) {
        trim_end(kept);
        if (kept.empty() || is_line_break(kept.back())) continue;
      }
      if (e.kind == MdEventKind::Text && (kept.empty() || is_line_break(kept.back()))) {
        const std::string_view text = e.text.view();
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        e.text = piece(e.text, first, text.size() - first);
      }
      kept.push_back(std::move(e));
    }
    trim_end(kept);
    while (!kept.empty() && is_line_break(kept.back())) kept.pop_back();
    list.resize(from);
    for (MdEvent& e : kept) list.push_back(std::move(e));
  }

  static void trim_end(MdEventList& kept) {
    while (!kept.empty() && kept.back().kind == MdEventKind::Text) {
      const std::string_view text = kept.back().text.view();
      const std::size_t last = text.find_last_not_of(" \t");
      if (last == std::string_view::npos) {
        kept.pop_back();
        continue;
      }
      if (last + 1 != text.size()) kept.back().text = piece(kept.back().text, 0, last + 1);
      break;
    }
  }

  MdEventList out_;
  std::vector<bool> touched_;  // per event of out_: an element start the removal touched
  std::vector<Open> stack_;
  MdEventList pending_;  // starts opened inside the comment, still open
  bool in_comment_ = false;
  int verbatim_depth_ = 0;
};

}  // namespace

MdEventList strip_comments(MdEventList events) {
  if (!has_delimiter(events)) return events;
  return Stripper().run(std::move(events));
}

}  // namespace tarnwick
