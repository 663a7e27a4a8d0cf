/*
 * Sends text through a pipe in chosen chunks and checks the lines that come out the other end. A
 * helper thread writes while the test reads until the end of input, so the results must not depend
 * on where the chunks were cut.
 */
#include "platform/line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/unique_fd.hpp"

namespace lumo::platform {
namespace {

// Writes `chunks` into a pipe one by one from another thread, so lines arrive split across reads.
std::vector<std::optional<std::string>> lines_of(const std::vector<std::string>& chunks) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    UniqueFd read_end(fds[0]);
    // The thread's callable owns the write end, so the pipe closes when the thread finishes. If it
    // stayed open, the reader would wait forever for the end.
    std::thread writer([&chunks, write_end = UniqueFd(fds[1])] {
        for (const std::string& chunk : chunks) {
            EXPECT_TRUE(write_all(write_end.get(), chunk));
            std::this_thread::yield();
        }
    });
    LineReader reader(read_end.get());
    std::vector<std::optional<std::string>> lines;
    for (;;) {
        auto line = reader.read_line();
        EXPECT_TRUE(line);
        // An outer failure is an error and an inner empty optional is the end. An empty line is a
        // value, so it does not stop the loop.
        if (!line || !*line) break;
        lines.push_back(**line);
    }
    // The end stays the end.
    auto after = reader.read_line();
    EXPECT_TRUE(after && !*after);
    writer.join();
    return lines;
}

TEST(LineReader, splits_lines_however_they_arrive) {
    using Lines = std::vector<std::optional<std::string>>;
    EXPECT_EQ(lines_of({"{ready}\n"}), (Lines{"{ready}"}));
    EXPECT_EQ(lines_of({"[{\"a\":", "1}]\n{rea", "dy}\n"}), (Lines{"[{\"a\":1}]", "{ready}"}));
    // Only the line feed is taken off: the carriage return stays, and trailing text without a
    // break still counts as a line.
    EXPECT_EQ(lines_of({"one\n\ntwo\r\n", "last without break"}),
              (Lines{"one", "", "two\r", "last without break"}));
    EXPECT_EQ(lines_of({}), Lines{});
    // Longer than the usual 64 KiB pipe buffer, so this line has to be joined from several reads.
    EXPECT_EQ(lines_of({std::string(100000, 'x') + "\nshort\n"}), (Lines{std::string(100000, 'x'), "short"}));
}

}  // namespace
}  // namespace lumo::platform
