// The program entry's logic, callable from tests: reads the command line,
// answers version and help requests and usage errors, configures and runs
// the Exporter, and reports a failure. Returns the exit status.
#pragma once

namespace tarnwick {

int run_command_line(int argc, char** argv);

}  // namespace tarnwick
