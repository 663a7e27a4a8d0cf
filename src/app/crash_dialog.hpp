#pragma once
// The process-wide handler of fatal errors once start-up has installed it (set_fatal_handler).
#include <string>

namespace lumo {

constexpr const char* CRASH_DIALOG_TITLE = "Program has crashed";
constexpr const char* CRASH_DIALOG_INTRO = "an error occurred:";

// Shows an error box with a single OK button on the calling thread and waits until it is closed.
void crash_dialog(const std::string& description);

}  // namespace lumo
