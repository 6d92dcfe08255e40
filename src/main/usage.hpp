// The two fixed texts the program answers with instead of exporting: the
// usage text of a help request and the version text.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// The version text, written on standard output for -v and --version.
// TARNWICK_VERSION comes from the project version in CMakeLists.txt.
inline constexpr std::string_view VERSION_TEXT = "tarnwick-export " TARNWICK_VERSION "\n";

// The whole help answer for standard error: "Usage: ", the program name as
// given in argv[0] (bytes unchanged), " [OPTIONS]\n\n", the option list and a
// final line feed. Cannot fail.
std::string usage_text(std::string_view program_name);

// The usage text's description of the option spelt "--long_name", for the
// shell completions; empty when the usage text has none.
std::string_view option_description(std::string_view long_name);

}  // namespace tarnwick
