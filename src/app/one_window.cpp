#include "app/one_window.hpp"

#include <cstdio>

#include "platform/dialogs.hpp"
#include "platform/project_lock.hpp"

namespace lumo {

bool claim_project() {
    auto lock = platform::take_project_lock();
    if (!lock) {
        std::fprintf(stderr, "%s%s\n", LOCK_FAILED, lock.error().full_report().c_str());
        return true;
    }
    if (*lock == platform::ProjectLock::Taken) return true;
    platform::message_dialog(platform::DialogLevel::Error, platform::DialogButtons::Ok, ALREADY_OPEN_TITLE,
                             ALREADY_OPEN_TEXT);
    return false;
}

}  // namespace lumo
