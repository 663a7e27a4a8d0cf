#pragma once
// A scripted stand-in for ExifTool that speaks its stay-open protocol: it reads argument lines up to
// "-execute", logs each request (and its own command line) in its folder, and answers through a Perl
// sub `answer` that each test writes. Helpers for the sub: out(TEXT) and err(TEXT) write and flush,
// ready() ends the reply, nap(SECONDS) waits.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace lumo::test {

class FakeExifTool {
public:
    // `answer_sub` is Perl code defining `sub answer { my @args = @_; ... }`.
    explicit FakeExifTool(std::string_view answer_sub);

    // Every request received so far, one list of argument lines each.
    std::vector<std::vector<std::string>> requests() const;
    // The command line of each start.
    std::vector<std::vector<std::string>> starts() const;

private:
    TempDir dir_;
    ScopedEnv path_;
};

// An answer sub that replies to a tag read with the JSON member `json_value` under the tag's name.
std::string answer_with_tag_values(const std::vector<std::pair<std::string, std::string>>& tag_json);

}  // namespace lumo::test
