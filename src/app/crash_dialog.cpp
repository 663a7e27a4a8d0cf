/*
 * Puts the fixed intro on a line above the error's description and hands both to the platform's
 * message box.
 */
#include "app/crash_dialog.hpp"

#include "platform/dialogs.hpp"

namespace lumo {

void crash_dialog(const std::string& description) {
    platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, CRASH_DIALOG_TITLE,
                             std::string(CRASH_DIALOG_INTRO) + "\n" + description);
}

}  // namespace lumo
