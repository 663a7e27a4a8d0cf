#pragma once
// Values put inside a single-quoted PowerShell text.
#include <string>
#include <string_view>

namespace lumo::platform {

// The value with every character PowerShell takes as a single quote doubled: "'" and the typographic
// quotes U+2018, U+2019, U+201A and U+201B. Any of them would otherwise end the quoted text early, so a
// folder name could cut the command short or add to it.
std::string escape_powershell_single_quoted(std::string_view value);

}  // namespace lumo::platform
