// Writing against parsing, in one run over the same notes: the writer must be
// at least as fast as the parser that produced its events. The notes are
// built in code from a fixed seed so that every run times the same bytes, and
// look like a vault's notes: headings, paragraphs with emphasis, links,
// references and code spans, nested and task lists, quotes and callouts,
// tables, fenced code and footnotes. Throughput is reported in source bytes
// for both, so the two rates compare directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/parser.hpp"
#include "markdown/writer.hpp"

#include "sample_random.hpp"

namespace tarnwick {
namespace {

const char* const WORDS[] = {
    "note",   "vault",   "garden",  "river",  "système", "idea",    "draft",  "project",
    "weekly", "review",  "Über",    "market", "cache",   "thread",  "design", "meeting",
    "list",   "journal", "book",    "quote",  "reading", "Zürich",  "plan",   "task",
    "link",   "section", "summary", "café",   "method",  "results", "and",    "the",
};

std::string_view word(SampleRandom& r) { return WORDS[r.below(sizeof WORDS / sizeof WORDS[0])]; }

// Appends the pieces (appending keeps g++'s string-overlap warning quiet,
// which chains of operator+ on temporaries trip at -O3).
void add(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view p : pieces) out.append(p);
}

void sentence(SampleRandom& r, std::string& s) {
  const std::size_t n = 6 + r.below(10);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    switch (r.below(14)) {
      case 0:
        add(s, {"*", word(r), "*"});
        break;
      case 1:
        add(s, {"**", word(r), " ", word(r), "**"});
        break;
      case 2:
        add(s, {"`", word(r), "()`"});
        break;
      case 3:
        add(s, {"[[", word(r), " ", word(r), "]]"});
        break;
      case 4:
        add(s, {"[[", word(r), "#", word(r), "|", word(r), "]]"});
        break;
      case 5:
        add(s, {"[", word(r), "](", word(r), "/", word(r), ".md)"});
        break;
      case 6:
        s += "snake_case";
        break;
      default:
        s += word(r);
        break;
    }
  }
  s += '.';
}

// One note of roughly `target` bytes.
std::string sample_note(SampleRandom& r, std::size_t target) {
  std::string n;
  add(n, {"# ", word(r), " ", word(r), "\n\n"});
  int footnotes = 0;
  while (n.size() < target) {
    switch (r.below(12)) {
      case 0:
        add(n, {"## ", word(r), " ", word(r), "\n\n"});
        break;
      case 1:
        for (std::size_t i = 0, k = 2 + r.below(4); i < k; ++i) {
          n += "- ";
          sentence(r, n);
          n += '\n';
          if (r.below(3) == 0) {
            n += "  - ";
            sentence(r, n);
            n += '\n';
          }
        }
        n += '\n';
        break;
      case 2:
        for (std::size_t i = 0, k = 2 + r.below(3); i < k; ++i) {
          n += r.below(2) ? "- [x] " : "- [ ] ";
          sentence(r, n);
          n += '\n';
        }
        n += '\n';
        break;
      case 3:
        n += "1. ";
        sentence(r, n);
        n += "\n2. ";
        sentence(r, n);
        n += "\n\n";
        break;
      case 4:
        n += r.below(2) ? "> [!NOTE]\n> " : "> ";
        sentence(r, n);
        n += "\n> ";
        sentence(r, n);
        n += "\n\n";
        break;
      case 5:
        add(n, {"| ", word(r), " | ", word(r), " | n |\n|:--|:-:|--:|\n"});
        for (std::size_t i = 0, k = 2 + r.below(5); i < k; ++i) {
          add(n, {"| ", word(r), " | `", word(r), "` | ", std::to_string(r.below(1000)), " |\n"});
        }
        n += '\n';
        break;
      case 6:
        add(n, {"```python\ndef ", word(r), "(x):\n    return x * 2\n\nprint(", word(r),
                ")\n```\n\n"});
        break;
      case 7: {
        const std::string label = std::to_string(++footnotes);
        sentence(r, n);
        add(n, {"[^", label, "]\n\n[^", label, "]: "});
        sentence(r, n);
        n += "\n\n";
        break;
      }
      default:
        for (std::size_t i = 0, k = 1 + r.below(4); i < k; ++i) {
          sentence(r, n);
          n += '\n';
        }
        n += '\n';
        break;
    }
  }
  return n;
}

struct Sample {
  std::vector<std::string> notes;
  std::vector<MdEventList> events;  // borrowing from `notes`
  std::size_t bytes = 0;
};

const Sample& sample() {
  static const Sample s = [] {
    Sample out;
    SampleRandom r(20261220);
    for (int i = 0; i < 200; ++i) out.notes.push_back(sample_note(r, 500 + r.below(6000)));
    for (const std::string& n : out.notes) {
      out.events.push_back(parse_markdown(n, NOTE_PARSER_OPTIONS));
      out.bytes += n.size();
    }
    return out;
  }();
  return s;
}

// The same notes with strong emphasis at the start of emphasis
// ("***very** snake*"), whose tokens touch and join one run: the writer
// reads such notes back to make sure they read right, so this times the
// read-back and its comparison.
const Sample& read_back_sample() {
  static const Sample s = [] {
    Sample out;
    for (std::string note : sample().notes) {
      for (std::size_t at = note.find("snake_case"); at != std::string::npos;
           at = note.find("snake_case", at)) {
        note.replace(at, 10, "***very** snake*");
      }
      out.notes.push_back(std::move(note));
    }
    for (const std::string& n : out.notes) {
      out.events.push_back(parse_markdown(n, NOTE_PARSER_OPTIONS));
      out.bytes += n.size();
    }
    return out;
  }();
  return s;
}

void BM_ParseNotes(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    for (const std::string& n : s.notes) {
      MdEventList events = parse_markdown(n, NOTE_PARSER_OPTIONS);
      benchmark::DoNotOptimize(events.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_ParseNotes);

void BM_WriteNotes(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    for (const MdEventList& events : s.events) {
      auto text = render_markdown(events, WRITER_STYLE);
      benchmark::DoNotOptimize(text->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_WriteNotes);

void BM_WriteNotesThatReadBack(benchmark::State& state) {
  const Sample& s = read_back_sample();
  for (auto _ : state) {
    for (const MdEventList& events : s.events) {
      auto text = render_markdown(events, WRITER_STYLE);
      benchmark::DoNotOptimize(text->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_WriteNotesThatReadBack);

void BM_ParseAndWriteNotes(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    for (const std::string& n : s.notes) {
      MdEventList events = parse_markdown(n, NOTE_PARSER_OPTIONS);
      auto text = render_markdown(events, WRITER_STYLE);
      benchmark::DoNotOptimize(text->data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_ParseAndWriteNotes);

// The writer on its own over a long note of every construct, built as events
// (independent of the parser's speed), to show it stays linear.
MdEventList long_event_list(std::size_t paragraphs) {
  MdEventList ev;
  auto text = [&](const char* s) { ev.push_back(MdEvent::text_event(MdText::borrowed(s))); };
  auto start = [&](MdElement e) { ev.push_back(MdEvent::start_of(std::move(e))); };
  auto end = [&](MdElementKind k) { ev.push_back(MdEvent::end_of(MdElement::of(k).end())); };
  for (std::size_t i = 0; i < paragraphs; ++i) {
    start(MdElement::block_quote(std::nullopt));
    start(MdElement::list(std::nullopt));
    start(MdElement::of(MdElementKind::ListItem));
    start(MdElement::of(MdElementKind::Paragraph));
    text("Some words of a sentence ");
    text("[");
    text("with brackets");
    text("]");
    start(MdElement::link(LinkKind::FullReference, MdText::borrowed("dest/x.md"), MdText(),
                          MdText::borrowed("ref")));
    text("link");
    end(MdElementKind::Link);
    ev.push_back(MdEvent::plain(MdEventKind::SoftLineBreak));
    ev.push_back(MdEvent::with_text(MdEventKind::CodeSpan, MdText::borrowed("x `y` z")));
    end(MdElementKind::Paragraph);
    end(MdElementKind::ListItem);
    end(MdElementKind::List);
    ev.push_back(MdEvent::end_of(MdElement::block_quote(std::nullopt).end()));
  }
  return ev;
}

void BM_WriteLongEventList(benchmark::State& state) {
  const MdEventList events = long_event_list(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = render_markdown(events, WRITER_STYLE);
    bytes = text->size();
    benchmark::DoNotOptimize(text->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteLongEventList)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
