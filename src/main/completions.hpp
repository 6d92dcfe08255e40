// The shell completion scripts for bash, zsh and fish, made from the option
// parser's own table (option_spellings) and the usage text's descriptions,
// so that they offer exactly the options the program accepts. The build
// writes them with tools/gen_completions.cpp; they are installed, never
// edited by hand.
//
// Each completes the long and short options, the words of an option with a
// fixed set of values (--frontmatter), files and directories for a path
// value and for the two positional arguments, and nothing for a free-text
// value (a tag).
#pragma once

#include <string>

namespace tarnwick {

// A script to source, defining _tarnwick_export and registering it with
// `complete` for tarnwick-export. Works in bash 3.2 and later, without the
// bash-completion package's helpers.
std::string bash_completion();

// A zsh completion function file (#compdef tarnwick-export) built on
// _arguments.
std::string zsh_completion();

// fish `complete` commands.
std::string fish_completion();

}  // namespace tarnwick
