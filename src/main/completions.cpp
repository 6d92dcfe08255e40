// Each script is laid out by walking the option table once; the only
// per-shell knowledge here is the shell's syntax for "complete files", "one
// of these words" and "a value, nothing to offer", and its quoting.
#include "main/completions.hpp"

#include <string_view>

#include "main/options.hpp"
#include "main/usage.hpp"

namespace tarnwick {
namespace {

constexpr std::string_view kProgram = "tarnwick-export";

// `text` in POSIX shell single quotes (bash and zsh).
std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// `text` in fish single quotes, where a backslash escapes ' and \.
std::string fish_quote(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string joined(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string out;
  for (const std::string_view word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

std::string header(std::string_view shell) {
  std::string out = "# ";
  out += shell;
  out += " completion for ";
  out += kProgram;
  out += ".\n# Made by the build from the program's option table; do not edit.\n";
  return out;
}

}  // namespace

std::string bash_completion() {
  const std::vector<OptionSpelling> options = option_spellings();
  std::string option_words;
  for (const OptionSpelling& o : options) {
    option_words += "--" + std::string(o.long_name) + "\n";
    if (!o.short_name.empty()) option_words += "-" + std::string(o.short_name) + "\n";
  }

  std::string out = header("bash");
  out +=
      "_tarnwick_export() {\n"
      "  local IFS=$'\\n' cur=${COMP_WORDS[COMP_CWORD]} prev='' prefix='' i\n"
      "  if [ \"$COMP_CWORD\" -gt 0 ]; then prev=${COMP_WORDS[COMP_CWORD-1]}; fi\n"
      "  # With \"=\" among the word breaks, --opt=val arrives as --opt, =, val.\n"
      "  if [ \"$cur\" = = ]; then\n"
      "    cur=''\n"
      "  elif [ \"$prev\" = = ] && [ \"$COMP_CWORD\" -gt 1 ]; then\n"
      "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  else\n"
      "    case $cur in\n"
      "      --*=*) prev=${cur%%=*}; prefix=$prev=; cur=${cur#*=} ;;\n"
      "    esac\n"
      "  fi\n"
      "  # An option's value.\n"
      "  case $prev in\n";
  for (const OptionSpelling& o : options) {
    if (o.value == ValueKind::None) continue;
    out += "    --";
    out += o.long_name;
    out += ")\n      ";
    switch (o.value) {
      case ValueKind::Path:
        out += "COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      case ValueKind::Choice:
        out += "COMPREPLY=($(compgen -P \"$prefix\" -W " + sh_quote(joined(o.choices, "\n")) +
               " -- \"$cur\"))";
        break;
      case ValueKind::Text:
      case ValueKind::None:
        out += "COMPREPLY=()";
        break;
    }
    out += "\n      return 0 ;;\n";
  }
  out +=
      "  esac\n"
      "  # After \"--\" every word is a path.\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    if [ \"${COMP_WORDS[i]}\" = -- ]; then\n"
      "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "      return 0\n"
      "    fi\n"
      "  done\n"
      "  case $cur in\n"
      "    -*)\n"
      "      COMPREPLY=($(compgen -W " +
      sh_quote(option_words) +
      " -- \"$cur\"))\n"
      "      return 0 ;;\n"
      "  esac\n"
      "  # SOURCE (a vault directory or a note) and DESTINATION.\n"
      "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "}\n"
      "complete -o filenames -F _tarnwick_export " +
      std::string(kProgram) + "\n";
  return out;
}

std::string zsh_completion() {
  std::string out = "#compdef " + std::string(kProgram) + "\n" + header("zsh");
  out += "_arguments -s -S";
  const auto bracketed = [](std::string_view description) {
    std::string text = "[";
    for (const char c : description) {
      if (c == ']' || c == '\\') text += '\\';
      text += c;
    }
    return text + "]";
  };
  for (const OptionSpelling& o : option_spellings()) {
    const std::string description = bracketed(option_description(o.long_name));
    if (!o.short_name.empty()) {
      out += " \\\n  " + sh_quote("-" + std::string(o.short_name) + description);
    }
    std::string spec;
    switch (o.value) {
      case ValueKind::None:
        spec = "--" + std::string(o.long_name) + description;
        break;
      case ValueKind::Path:
        spec = "*--" + std::string(o.long_name) + "=" + description + ":path:_files";
        break;
      case ValueKind::Choice:
        spec = "*--" + std::string(o.long_name) + "=" + description + ":" +
               std::string(o.long_name) + ":(" + joined(o.choices, " ") + ")";
        break;
      case ValueKind::Text:
        spec = "*--" + std::string(o.long_name) + "=" + description + ":" +
               std::string(o.long_name) + ": ";
        break;
    }
    out += " \\\n  " + sh_quote(spec);
  }
  out += " \\\n  '1:source (a vault directory or a note):_files'";
  out += " \\\n  '2:destination:_files'\n";
  return out;
}

std::string fish_completion() {
  std::string out = header("fish");
  for (const OptionSpelling& o : option_spellings()) {
    out += "complete -c " + std::string(kProgram);
    if (!o.short_name.empty()) out += " -s " + std::string(o.short_name);
    out += " -l " + std::string(o.long_name);
    switch (o.value) {
      case ValueKind::None:
        break;
      case ValueKind::Path:
        out += " -r -F";
        break;
      case ValueKind::Choice:
        out += " -x -a " + fish_quote(joined(o.choices, " "));
        break;
      case ValueKind::Text:
        out += " -x";
        break;
    }
    const std::string_view description = option_description(o.long_name);
    if (!description.empty()) out += " -d " + fish_quote(description);
    out += "\n";
  }
  return out;
}

}  // namespace tarnwick
