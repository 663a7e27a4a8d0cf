/*
 * Builds and prints the cause chain of an error. The chain is a flat list, so context() puts the
 * old message at its front and followed_by() adds at its back, both on a copy, and full_report()
 * prints it in that order.
 */
#include "base/error.hpp"

#include <cstdio>
#include <cstring>

namespace lumo {

Error Error::context(std::string message) const {
    Error outer(std::move(message));
    outer.telling_ = telling_;
    outer.causes_.reserve(causes_.size() + 1);
    // Wrapping an error "A" with cause "X" in "B" gives "B" with causes "A", "X".
    outer.causes_.push_back(message_);
    outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
    return outer;
}

Error Error::followed_by(std::string line) const {
    Error error = *this;
    error.causes_.push_back(std::move(line));
    return error;
}

namespace {

void append_indented(std::string& out, const std::string& text, const std::string& first_prefix,
                     const std::string& rest_prefix) {
    out += first_prefix;
    for (char c : text) {
        out += c;
        if (c == '\n') out += rest_prefix;
    }
}

}  // namespace

std::string Error::full_report() const {
    std::string out = message_;
    if (causes_.empty()) return out;
    out += "\n\nCaused by:";
    if (causes_.size() == 1) {
        out += '\n';
        append_indented(out, causes_.front(), "    ", "    ");
        return out;
    }
    for (std::size_t i = 0; i < causes_.size(); ++i) {
        char number[32];
        // The number takes five columns and ": " two more, which the seven blanks for continuation
        // lines match.
        std::snprintf(number, sizeof number, "%5zu: ", i);
        out += '\n';
        append_indented(out, causes_[i], number, "       ");
    }
    return out;
}

std::string errno_text(int errnum) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    // The text may lie in the local buffer; returning std::string copies it before the buffer goes
    // away.
    return text;
}

}  // namespace lumo
