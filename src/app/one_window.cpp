/*
 * Turns the result of taking the project lock into a go-ahead for start-up: a lock error and a
 * lock taken both give true, and any other state gives false after an error box.
 */
#include "app/one_window.hpp"

#include <cstdio>
#include <string>

#include "base/program_title.hpp"
#include "platform/dialogs.hpp"
#include "platform/project_lock.hpp"

namespace lumo {

bool claim_project() {
    auto lock = platform::take_project_lock();
    if (!lock) {
        const std::string told = LOCK_FAILED + lock.error().full_report();
        // Printed before the box opens, so the report does not wait for the user.
        std::fprintf(stderr, "%s\n", told.c_str());
        platform::message_dialog(platform::DialogLevel::Warning, platform::DialogButtons::Ok, PROGRAM_TITLE,
                                 told);
        return true;
    }
    if (*lock == platform::ProjectLock::Taken) return true;
    platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, PROGRAM_TITLE,
                             ALREADY_OPEN_TEXT);
    return false;
}

}  // namespace lumo
