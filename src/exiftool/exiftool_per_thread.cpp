/*
 * Manages one optional process per thread, where an empty slot means "start one".
 */
#include "exiftool/exiftool_per_thread.hpp"

namespace lumo {

Result<std::reference_wrapper<ExifToolProcess>> ExifToolPerThread::local() {
    std::optional<ExifToolProcess>& mine = processes_.local();
    if (!mine) {
        auto started = open_exiftool(config_);
        if (!started) return fail(started.error());
        mine.emplace(std::move(*started));
    }
    return std::ref(*mine);
}

void ExifToolPerThread::drop_local() {
    // References this thread got from local() dangle from here on.
    processes_.local().reset();
}

}  // namespace lumo
