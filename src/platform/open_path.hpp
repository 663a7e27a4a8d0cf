#pragma once
// Opening a file, a folder or a web address with the user's default application.
#include <string_view>

#include "base/error.hpp"

namespace lumo::platform {

// Hands `target` to xdg-open (found by the bare-name lookup) and returns at once: the opener runs in a
// session of its own and is reaped in the background. Any failure (no opener, an empty target, a target
// that does not exist) is ignored.
void open_path(std::string_view target);

// The same, but says when the opener could not be started (the hyperlink reports that).
Status try_open_path(std::string_view target);

}  // namespace lumo::platform
