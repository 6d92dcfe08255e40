// Placeholder until the command line lands.
#include "main/cli.hpp"

#include <cstdio>

namespace tarnwick {

int run_command_line(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("tarnwick-export 25.3.0\n", stdout);
  return 0;
}

}  // namespace tarnwick
