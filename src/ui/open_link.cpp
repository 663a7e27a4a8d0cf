#include "ui/open_link.hpp"

#include "platform/open_path.hpp"

namespace lumo::ui {
namespace {

constexpr const char* OPEN_FAILED = "Failed to open url: ";
constexpr const char* URL_PREFIX = ", url: `";
constexpr const char* URL_SUFFIX = "`\n";

}  // namespace

void open_link(const std::string& url, std::FILE* errors) {
    const Status opened = platform::try_open_path(url);
    if (opened) {
        return;
    }
    // Written piece by piece: the address and the reason are outside text, never a format.
    std::fputs(OPEN_FAILED, errors);
    std::fputs(opened.error().message().c_str(), errors);
    std::fputs(URL_PREFIX, errors);
    std::fputs(url.c_str(), errors);
    std::fputs(URL_SUFFIX, errors);
    std::fflush(errors);
}

}  // namespace lumo::ui
