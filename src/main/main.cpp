/*
 * Passes the arguments through unchanged; run_command_line's result becomes the exit status.
 */
#include "main/cli.hpp"

int main(int argc, char** argv) { return tarnwick::run_command_line(argc, argv); }
