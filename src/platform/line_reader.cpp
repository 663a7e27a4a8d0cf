/*
 * Cuts a stream of bytes into lines, keeping what follows a line break in a buffer for the next
 * call.
 */
#include "platform/line_reader.hpp"

#include "platform/unique_fd.hpp"

namespace lumo::platform {

LineReader::LineReader(int fd) : source_([fd](std::span<char> buffer) { return read_some(fd, buffer); }) {}

Result<std::optional<std::string>> LineReader::read_line() {
    std::size_t searched = start_;
    for (;;) {
        std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(start_, end - start_);
            start_ = end + 1;
            return line;
        }
        if (ended_) {
            if (start_ == buffer_.size()) return std::nullopt;
            std::string line = buffer_.substr(start_);
            start_ = buffer_.size();
            return line;
        }
        // Drop what has been handed out before reading more, so the buffer holds one partial line at most.
        buffer_.erase(0, start_);
        start_ = 0;
        // What is left was searched already, so only new bytes are scanned. After "ab\ncd" has
        // given "ab", start_ is 3; the next call finds no break, keeps "cd" and searches on from
        // 2.
        searched = buffer_.size();
        char chunk[8192];
        auto got = source_(chunk);
        if (!got) return fail(got.error());
        if (*got == 0) ended_ = true;
        buffer_.append(chunk, *got);
    }
}

}  // namespace lumo::platform
