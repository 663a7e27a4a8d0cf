#include "base/aside_name.hpp"

#include <ctime>

namespace lumo {

namespace {

// Sorts by time, and holds no character that a file name on any system refuses.
constexpr const char* ASIDE_TIME_FORMAT = "%Y-%m-%d-%H%M%S";

std::string utc_file_time(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    char text[32] = {};
    if (gmtime_r(&seconds, &utc) == nullptr || std::strftime(text, sizeof text, ASIDE_TIME_FORMAT, &utc) == 0)
        return std::to_string(seconds);
    return text;
}

}  // namespace

std::string unreadable_name(std::string_view file_name, std::chrono::system_clock::time_point now) {
    return std::string(file_name) + UNREADABLE_SUFFIX + utc_file_time(now);
}

}  // namespace lumo
