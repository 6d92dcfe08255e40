// The report's causes are laid out line by line so that a cause whose text
// spans several lines stays readable under its number; the three cases of
// report_failure build their reports in three separate statements, so the
// location printed tells which case produced it.
#include "main/report.hpp"

#include <cstdio>

#include "util/diagnostics.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

constexpr std::string_view kHint =
    "Hint: Ensure notes are non-recursive, or specify --no-recursive-embeds to break cycles\n";

// Appends `message` line by line: `first` before the first line, `rest`
// before every further non-empty line; empty lines get no prefix.
void append_indented(std::string& out, std::string_view message, std::string_view first,
                     std::string_view rest) {
  bool is_first = true;
  for (;;) {
    const std::size_t end = message.find('\n');
    const std::string_view line = message.substr(0, end);
    if (is_first) {
      if (!line.empty() || first.find_first_not_of(' ') != std::string_view::npos) out += first;
    } else if (!line.empty()) {
      out += rest;
    }
    out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    message.remove_prefix(end + 1);
    is_first = false;
  }
}

// `file` from its "src/" component on, when it has one.
std::string_view project_relative(std::string_view file) {
  if (file.starts_with("src/")) return file;
  const std::size_t at = file.rfind("/src/");
  return at == std::string_view::npos ? file : file.substr(at + 1);
}

}  // namespace

SourceLocation SourceLocation::here(const char* file, unsigned line, unsigned column) {
  return SourceLocation{project_relative(file), line, column};
}

std::string report_text(std::string_view message, const std::vector<std::string>& causes,
                        const SourceLocation& location) {
  std::string out(message);
  if (!causes.empty()) {
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < causes.size(); ++i) {
      out += '\n';
      if (causes.size() == 1) {
        append_indented(out, causes[i], "    ", "    ");
      } else {
        char number[32];
        std::snprintf(number, sizeof number, "%4zu: ", i);
        append_indented(out, causes[i], number, "      ");
      }
    }
  }
  out += "\n\nLocation:\n    ";
  out += location.file;
  out += ':';
  out += std::to_string(location.line);
  out += ':';
  out += std::to_string(location.column);
  return out;
}

bool is_nesting_failure(const ExportError& error) {
  return error.kind() == ExportError::Kind::FileExportError && error.inner() != nullptr &&
         error.inner()->kind() == ExportError::Kind::RecursionLimitExceeded;
}

bool is_embed_cycle(const std::vector<std::string>& file_tree) {
  // The tree is never longer than the embed nesting limit, so comparing
  // every pair costs nothing.
  for (std::size_t i = 0; i < file_tree.size(); ++i) {
    for (std::size_t j = i + 1; j < file_tree.size(); ++j) {
      if (paths::equal(file_tree[i], file_tree[j])) return true;
    }
  }
  return false;
}

std::string error_report(const ExportError& error, const SourceLocation& location,
                         bool no_recursive_embeds) {
  if (!is_nesting_failure(error)) {
    return "Error: " + report_text(error.message(), error.causes(), location) + "\n";
  }
  const std::string message =
      "'" + paths::display(error.path()) + "' exceeds the maximum nesting limit of embeds";
  std::string out = "Error: " + report_text(message, {}, location) + "\n";
  out += "\nFile tree:\n";
  // One line per note of the chain, two spaces deeper per level; the chain
  // is never longer than the embed nesting limit, so the indentation stays
  // small.
  const std::vector<std::string>& tree = error.inner()->file_tree();
  for (std::size_t i = 0; i < tree.size(); ++i) {
    out.append(2 + 2 * i, ' ');
    out += "-> ";
    out += paths::display(tree[i]);
    out += '\n';
  }
  if (!no_recursive_embeds && is_embed_cycle(tree)) {
    out += '\n';
    out += kHint;
  }
  return out;
}

std::string failure_report(const ExportError& error, bool no_recursive_embeds) {
  if (is_nesting_failure(error)) {
    return error_report(error, SourceLocation::here(), no_recursive_embeds);
  }
  if (error.kind() == ExportError::Kind::FileExportError) {
    return error_report(error, SourceLocation::here());
  }
  return error_report(error, SourceLocation::here());
}

int report_failure(const ExportError& error, bool no_recursive_embeds) {
  write_stderr(failure_report(error, no_recursive_embeds));
  return 1;
}

int report_exception(std::string_view message) noexcept {
  try {
    write_stderr("Error: " + report_text(utf8::printable(message), {}, SourceLocation::here()) +
                 "\n");
  } catch (...) {
    static constexpr char FALLBACK[] = "Error: out of memory\n";
    std::fwrite(FALLBACK, 1, sizeof FALLBACK - 1, stderr);
  }
  return 1;
}

}  // namespace tarnwick
