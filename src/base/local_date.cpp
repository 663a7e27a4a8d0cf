#include "base/local_date.hpp"

#include <cstdio>
#include <ctime>
#include <limits>

namespace lumo {

namespace {

// Years a four-digit "%Y" can show; outside them the date would be misread or unreadable.
constexpr int FIRST_YEAR = 1;
constexpr int LAST_YEAR = 9999;

}  // namespace

std::optional<std::string> format_date(unsigned __int128 milliseconds) {
    const unsigned __int128 seconds = milliseconds / 1000;
    // The remaining milliseconds never move the date, so only whole seconds are converted; a count that
    // does not fit time_t has no local date.
    if (seconds > static_cast<unsigned __int128>(std::numeric_limits<std::time_t>::max()))
        return std::nullopt;
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1,
                  static_cast<int>(year));
    return std::string(text);
}

}  // namespace lumo
