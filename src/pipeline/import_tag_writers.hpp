#pragma once
// The import's own ExifTools, outside the command pool, each fed by a thread of its own. They are started
// while the user still reads the import's question, and get ready to write meanwhile: ExifTool loads its
// writing code at its first write, which costs far more than a write. Once released, each thread writes
// the original path into the next file not yet taken and hands the file on to its copy on the
// data-parallel pool while its ExifTool writes the next one, so the copies run alongside the tag writes
// and every copy still follows its own file's tag write.
//
// A writer whose ExifTool ends (killed, crashed) is given a new one and the file it was writing is tried
// once more; ExifTool's temporary file that the ended process left beside it is removed. A writer that
// cannot get a new process stops; what no writer could take is handed on as not written.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "exiftool/exiftool_process.hpp"

namespace lumo {

// ExifTools of the import's own: each spends about a third of a second of processor time starting up
// before its first write, so on eight cores more of them than this make the import slower, not faster.
inline constexpr std::size_t IMPORT_TAG_WRITERS = 4;

// What ExifTool adds to a file's name for the copy it writes before replacing the file.
inline constexpr const char* EXIFTOOL_TEMP_SUFFIX = "_exiftool_tmp";

// What became of the original path's write into one file.
enum class TagWrite {
    Written,
    // The file's format cannot carry the tag (ExifTool writes no such files): nothing more can be done,
    // so the file is imported as it is.
    NotCarried,
    // ExifTool could not read the file as its type (damaged, empty, or not what its name says): nothing
    // the user can do at the import makes it carry the tag.
    NotValid,
    // ExifTool could not write this file (a read-only or full medium, a name too long for its temporary
    // file, a name that cannot be sent to it, or it ended again on the second try).
    Failed,
    // No ExifTool was left to write it: every writer's process ended and no new one could be started.
    NoWriter,
};

struct TagOutcome {
    TagWrite kind = TagWrite::Written;
    std::optional<Error> error;  // why, unless Written
};

// The outcome of a failed write of our tag: a format that cannot carry it, a file not valid for its
// type, or a failure of this file.
TagOutcome tag_failure(Error error);

// Why the tag is not in `file`, as a user is told it: ExifTool's own message where it gave one (without
// the request's arguments, and without the path the report names already), else the error on one line.
std::string tag_failure_text(const TagOutcome& outcome, const std::filesystem::path& file);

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

    // Writes the tag "OriginalFilePath" with each file's own path, as text, into each file that does not
    // carry the tag yet (one that does is left as it is, and counts as written), taking the
    // files in order over the processes, and calls `then` with the file's index and what became of its
    // write on the data-parallel pool once its write has ended; files that no writer could take are
    // handed to `then` as NoWriter at the end. Returns when every `then` has returned. Once only.
    void write_then(const std::vector<std::filesystem::path>& files,
                    const std::function<void(std::size_t, const TagOutcome&)>& then);

private:
    struct Work;
    using Slot = std::optional<ExifToolProcess>;
    static void feed(Slot& exiftool, const std::shared_future<Work*>& released);
    static TagOutcome write_one(Slot& exiftool, const std::filesystem::path& file);

    std::vector<Slot> processes_;
    std::optional<Error> start_error_;
    // Released with the work, or with none when the import ends without writing.
    std::promise<Work*> release_;
    bool released_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lumo
