// Writes the shell completion scripts made from the option table:
//   gen-completions DIRECTORY
// gives DIRECTORY/tarnwick-export (bash), DIRECTORY/_tarnwick-export (zsh)
// and DIRECTORY/tarnwick-export.fish. The build runs it; see
// src/main/completions.hpp.
#include <cstdio>
#include <fstream>
#include <string>

#include "main/completions.hpp"

namespace {

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "gen-completions: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen-completions DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = write(dir + "/tarnwick-export", tarnwick::bash_completion()) &&
                  write(dir + "/_tarnwick-export", tarnwick::zsh_completion()) &&
                  write(dir + "/tarnwick-export.fish", tarnwick::fish_completion());
  return ok ? 0 : 1;
}
