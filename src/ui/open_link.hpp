#pragma once
// Opening a web address from a hyperlink in the default browser.
#include <cstdio>
#include <string>

namespace lumo::ui {

// Hands `url` to the system's opener without waiting for it. When the opener cannot be started, one line
// goes to `errors`: "Failed to open url: ", the reason, ", url: `", the address, "`". Nothing is shown in
// the window.
void open_link(const std::string& url, std::FILE* errors = stderr);

}  // namespace lumo::ui
