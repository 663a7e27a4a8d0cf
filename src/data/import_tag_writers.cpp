#include "data/import_tag_writers.hpp"

#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <system_error>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "data/file_metadata.hpp"
#include "data/import.hpp"

namespace lumo {

namespace fs = std::filesystem;

namespace {

// A path no file can ever have, since "/dev/null" is no folder: a write to it makes ExifTool load its
// writing code and changes nothing.
constexpr const char* NOWHERE = "/dev/null/lumo-import";

}  // namespace

struct ImportTagWriters::Work {
    const std::vector<fs::path>& files;
    const std::function<void(std::size_t)>& then;
    std::atomic<std::size_t> next{0};
};

ImportTagWriters::ImportTagWriters(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    // Room for all at once: the threads hold references into `processes_`, which must never move.
    processes_.reserve(count);
    const std::shared_future<Work*> released = release_.get_future().share();
    for (std::size_t i = 0; i < count; ++i) {
        auto started = open_exiftool(ExifToolConfig::Ours);
        if (!started) {
            if (!start_error_) start_error_ = started.error();
            continue;
        }
        ExifToolProcess& exiftool = processes_.emplace_back(std::move(*started));
        try {
            threads_.emplace_back([&exiftool, released] { run_guarded([&] { feed(exiftool, released); }); });
        } catch (const std::system_error& error) {
            // A process that no thread feeds would only idle.
            processes_.pop_back();
            if (!start_error_) start_error_ = Error(error.what());
        }
    }
    if (!processes_.empty()) start_error_.reset();
}

ImportTagWriters::~ImportTagWriters() {
    if (!released_) release_.set_value(nullptr);
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

void ImportTagWriters::write_then(const std::vector<fs::path>& files, const std::function<void(std::size_t)>& then) {
    Work work{files, then};
    released_ = true;
    release_.set_value(&work);
    for (std::thread& thread : threads_) thread.join();
}

void ImportTagWriters::feed(ExifToolProcess& exiftool, const std::shared_future<Work*>& released) {
    (void)write_custom_tag(NOWHERE, ORIGINAL_PATH_TAG, NOWHERE, exiftool);
    Work* work = released.get();
    if (work == nullptr) return;
    tbb::task_group copies;
    for (std::size_t i; (i = work->next.fetch_add(1)) < work->files.size();) {
        const fs::path& file = work->files[i];
        (void)write_custom_tag(file, ORIGINAL_PATH_TAG, path_text_lossy(file), exiftool);
        copies.run([work, i] { work->then(i); });
    }
    copies.wait();
}

}  // namespace lumo
