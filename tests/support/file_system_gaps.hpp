#pragma once
// Pretends, for one test, that the file system lacks what some do (unnamed files, a rename that refuses
// an existing name, hard links), so that the copies take the ways those file systems need; and a copy
// that breaks off half-way.
#include <sys/resource.h>

#include <csignal>

#include "platform/temp_file.hpp"

namespace lumo::test {

class PretendedGaps {
public:
    explicit PretendedGaps(platform::FileSystemGaps gaps) { platform::pretend_file_system_gaps(gaps); }
    PretendedGaps(const PretendedGaps&) = delete;
    PretendedGaps& operator=(const PretendedGaps&) = delete;
    ~PretendedGaps() { platform::pretend_file_system_gaps({}); }
};

// A file system with none of the three: copies are made under a temporary name, then copied again into
// a destination created exclusively.
inline constexpr platform::FileSystemGaps BARE_FILE_SYSTEM{true, true, true};
// Only unnamed files missing: copies are written under a temporary name and renamed.
inline constexpr platform::FileSystemGaps NO_UNNAMED_FILES{true, false, false};
// Only hard links missing: an unnamed copy cannot be named, so it is copied out exclusively.
inline constexpr platform::FileSystemGaps NO_HARD_LINKS{false, false, true};

// Every way of placing a copy, the file system's own first.
inline constexpr platform::FileSystemGaps EVERY_PLACING[] = {
    {}, NO_UNNAMED_FILES, NO_HARD_LINKS, BARE_FILE_SYSTEM};

// Writes that pass the file-size limit fail with "File too large" (SIGXFSZ ignored): a copy that breaks
// off half-way, whoever runs the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

}  // namespace lumo::test
