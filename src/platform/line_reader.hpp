#pragma once
// Line by line reading of a pipe, for programs that answer in lines (a stay-open ExifTool, error output),
// or of any other stream of bytes.
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"

namespace lumo::platform {

class LineReader {
public:
    // Reads `fd`, which stays owned by the caller and must outlive the reader.
    explicit LineReader(int fd);
    // What reads the stream: at most the buffer's size, waiting for at least one byte; 0 means the end.
    using Source = std::function<Result<std::size_t>(std::span<char>)>;
    explicit LineReader(Source source) : source_(std::move(source)) {}

    // The next line without its "\n" (a "\r" before it is kept); no value once the stream has ended. A
    // last line without a line break is still a line.
    Result<std::optional<std::string>> read_line();

private:
    Source source_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
};

}  // namespace lumo::platform
