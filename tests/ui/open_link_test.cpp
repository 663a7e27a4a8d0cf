/*
 * Runs open_link once with a fake opener on PATH and once with a PATH that offers none, capturing
 * its error output in a temporary file.
 */
#include "ui/open_link.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/fake_bin.hpp"

namespace lumo::ui {
namespace {

// unique_ptr skips its deleter for a null pointer, so fclose is not reached when tmpfile fails.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string read_all(std::FILE* f) {
    // The stream was last written to and stands at its end; C also demands a reposition between
    // writing and reading.
    std::rewind(f);
    std::string text;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    return text;
}

TEST(OpenLink, HandsTheAddressToTheSystemOpener) {
    test::FakeBin bin;
    auto path = bin.prepend_to_path();
    bin.add("xdg-open");
    std::unique_ptr<std::FILE, FileClose> errors(std::tmpfile());
    // The "%s" and "&" must arrive unchanged, as one argument, neither formatted nor split by a
    // shell.
    open_link("https://lumo.example/?q=%s&x=1", errors.get());
    ASSERT_TRUE(bin.wait_for_calls("xdg-open", 1));
    EXPECT_EQ(bin.calls("xdg-open")[0], std::vector<std::string>{"https://lumo.example/?q=%s&x=1"});
    EXPECT_EQ(read_all(errors.get()), "");
}

TEST(OpenLink, SaysInOneLineWhenNoBrowserCanBeStarted) {
    test::FakeBin empty;
    auto path = empty.only_on_path();
    std::unique_ptr<std::FILE, FileClose> errors(std::tmpfile());
    open_link("https://lumo.example/%n", errors.get());
    const std::string line = read_all(errors.get());
    EXPECT_TRUE(line.starts_with("Failed to open url: ")) << line;
    EXPECT_TRUE(line.ends_with(", url: `https://lumo.example/%n`\n")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // The compared string is the same message with an empty reason, so only a strictly longer line
    // carries one.
    EXPECT_GT(line.size(), std::string("Failed to open url: , url: `https://lumo.example/%n`\n").size())
        << "the reason is missing";
}

}  // namespace
}  // namespace lumo::ui
