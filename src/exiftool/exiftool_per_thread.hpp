#pragma once
// Stay-open ExifTools of one piece of parallel work, one for each thread that works on it, so that the
// requests of different threads never wait for each other. They belong to that work alone, never to the
// command pool, and all are shut down when it drops them.
#include <tbb/enumerable_thread_specific.h>

#include <functional>
#include <optional>

#include "base/error.hpp"
#include "exiftool/exiftool_process.hpp"

namespace lumo {

class ExifToolPerThread {
public:
    explicit ExifToolPerThread(ExifToolConfig config) : config_(config) {}
    ExifToolPerThread(const ExifToolPerThread&) = delete;
    ExifToolPerThread& operator=(const ExifToolPerThread&) = delete;

    // The calling thread's process, started at the thread's first call. A start that fails gives its
    // error, and the thread's next call tries again.
    Result<std::reference_wrapper<ExifToolProcess>> local();

    // Shuts the calling thread's process down, after a request showed it no longer answers; the thread's
    // next call starts a new one.
    void drop_local();

private:
    ExifToolConfig config_;
    tbb::enumerable_thread_specific<std::optional<ExifToolProcess>> processes_;
};

}  // namespace lumo
