#pragma once
// The files a step could not handle, each with its reason. A step goes on with every other file and then
// ends as failed with one error that counts and names them, so that no single file fails without a word.
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace lumo {

// How many files a report names before it says "and N more": about a screenful of the error dialog.
inline constexpr std::size_t FILE_FAILURES_SHOWN = 20;

struct FileFailure {
    std::filesystem::path path;
    std::string reason;
    friend bool operator==(const FileFailure&, const FileFailure&) = default;
};

// Collects the failures of one step; safe to add to from the step's parallel workers.
class FileFailures {
public:
    void add(std::filesystem::path path, std::string reason);
    // Adds the file with the error's message and causes as its reason.
    void add(std::filesystem::path path, const Error& error);

    bool empty() const;
    std::size_t size() const;
    // The failures in path order, so that a report reads the same whatever order the workers ran in.
    std::vector<FileFailure> sorted() const;

    // Success when nothing failed. Otherwise an error whose message is "<N> of <total> files <what>"
    // (for example "3 of 120 files were not imported") and whose causes are one line per file,
    // "<path>: <reason>", at most FILE_FAILURES_SHOWN of them, then "and <K> more".
    Status outcome(std::size_t total, std::string_view what) const;

private:
    mutable std::mutex mutex_;
    std::vector<FileFailure> failures_;
};

// The one-line reason of an error: its message followed by its causes, joined by ": ".
std::string one_line_reason(const Error& error);

// Two failures of one step told as one: the first, with the second's one-line reason after its causes;
// either alone when the other succeeded.
Status told_beside(Status first, Status second);

}  // namespace lumo
