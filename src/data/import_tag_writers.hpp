#pragma once
// The import's own ExifTools, outside the command pool, each fed by a thread of its own. They are started
// while the user still reads the import's question, and get ready to write meanwhile: ExifTool loads its
// writing code at its first write, which costs far more than a write. Once released, each thread writes
// the original path into the next file not yet taken and hands the file on to its copy on the
// data-parallel pool while its ExifTool writes the next one, so the copies run alongside the tag writes
// and every copy still follows its own file's tag write.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "data/exiftool_process.hpp"

namespace lumo {

// ExifTools of the import's own: each spends about a third of a second of processor time starting up
// before its first write, so on eight cores more of them than this make the import slower, not faster.
inline constexpr std::size_t IMPORT_TAG_WRITERS = 4;

class ImportTagWriters {
public:
    // Starts `count` ExifTools (one at least); they write nothing until `write_then`.
    explicit ImportTagWriters(std::size_t count);
    ImportTagWriters(const ImportTagWriters&) = delete;
    ImportTagWriters& operator=(const ImportTagWriters&) = delete;
    // Without `write_then` (the import was cancelled), the threads end without writing; either way every
    // process is shut down.
    ~ImportTagWriters();

    // The start error when not one process could be started.
    const std::optional<Error>& start_error() const { return start_error_; }

    // Writes the tag "OriginalFilePath" with each file's own path, as text, into the file, taking the
    // files in order over the processes, and calls `then` with the file's index on the data-parallel pool
    // once its write has ended, whatever its result: a file that cannot be written is copied all the same.
    // Returns when every `then` has returned. Once only.
    void write_then(const std::vector<std::filesystem::path>& files, const std::function<void(std::size_t)>& then);

private:
    struct Work;
    static void feed(ExifToolProcess& exiftool, const std::shared_future<Work*>& released);

    std::vector<ExifToolProcess> processes_;
    std::optional<Error> start_error_;
    // Released with the work, or with none when the import ends without writing.
    std::promise<Work*> release_;
    bool released_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lumo
