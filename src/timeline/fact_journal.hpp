#pragma once
// The facts of the files that processing moves, on disk before each move. Processing moves every file into
// the unsorted folder as it goes, while the timeline reaches its file only when the task gives it back: a
// program ended in between would leave moved files that no fact names, and the sort, which finds files
// only through their facts, would pass them over for good.
//
// The journal is a file beside the timeline's file. Its first line names the timeline file as it stood
// when the journal was started; every further line is one record, the facts of one file, as a JSON array
// of facts. Every give-back of the timeline holds the journal's facts (the slot holds them from the
// moment they are recorded or read back), so once the timeline file has been replaced the journal is
// stale and goes: removed, or set aside whole when records of it do not read. Not before: until then it is
// the only place on disk that holds its facts. A line cut short by the end of the program belongs to a file
// that was never moved.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "platform/safe_copy.hpp"
#include "platform/unique_fd.hpp"
#include "timeline/data_entry.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr const char* FACT_JOURNAL_NAME = "timeline.journal";
// "2 records of the fact journal could not be read: <the journal set aside>"
inline constexpr const char* UNREADABLE_RECORDS = " records of the fact journal could not be read: ";

// The journal of the timeline file `timeline_file`: beside it.
std::filesystem::path fact_journal_file(const std::filesystem::path& timeline_file);

// The stamp of the timeline file as it stands now; none when there is no file.
std::optional<platform::FileStamp> timeline_file_stamp(const std::filesystem::path& timeline_file);

// The journal one processing run writes to. Nothing is opened before the first record.
class FactJournal {
public:
    explicit FactJournal(std::filesystem::path timeline_file);
    // A journal that cannot be kept (no configuration folder to hold it): every record fails with `why`.
    static FactJournal unavailable(Error why);

    // Appends the facts as one record and has it on disk before it returns. The first record of a run
    // starts the journal anew when the one found is stale or was never started whole. A record that fails
    // leaves no part of itself behind: a half-written line would swallow the record after it.
    Status record(const std::vector<DataEntry>& facts);

private:
    Status open();

    std::filesystem::path timeline_file_;
    std::optional<Error> unavailable_;
    platform::UniqueFd fd_;
    std::uint64_t good_size_ = 0;  // the end of the last whole record
};

// A journal with records that do not read, as it was read: kept at its name while the timeline file does
// not yet hold the facts of the records that do read, then set aside whole rather than removed.
struct UnreadJournal {
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t unreadable = 0;  // its records that do not read
    bool facts_to_fold = false;  // some of its records read, and their facts are not in the timeline file yet
};

struct ReplayedFacts {
    DataEntrySet facts;
    std::size_t unreadable = 0;           // whole records that do not read
    std::optional<UnreadJournal> unread;  // the journal, when some records do not read
};

// The facts of the journal of `timeline_file`, when the journal was started on the timeline file that
// `timeline_seen` describes (none: there was no file); a stale journal, or none, gives no facts. A record
// cut short at the end is passed over; a whole one that does not read is counted (every record is, when the
// header itself does not read and so cannot tell whether they are folded already; so is one of a stale
// journal, which a program ended before the journal was set aside leaves). Nothing is moved or written:
// the journal keeps its name until forget_folded_facts lets it go.
Result<ReplayedFacts> replay_fact_journal(const std::filesystem::path& timeline_file,
                                          const std::optional<platform::FileStamp>& timeline_seen);

// The error that tells of `journal`'s records that did not read, naming `kept`, where the whole journal is.
Error unreadable_records(const UnreadJournal& journal, const std::filesystem::path& kept);

// Lets the journal of `timeline_file` go once the timeline file holds its facts: once that file has been
// replaced since the journal was started (call it after the timeline was given back), or at once when it
// is `unread` and has no facts to fold. The journal `unread` names is kept whole under the name
// "timeline.journal.unreadable-<UTC date and time of `now`>-<n>", the first number free, by a rename that
// needs no room on the disk, on disk before this returns; `unread` is then reset and the error of
// unreadable_records names that file. A set-aside that fails says so, and the journal stays where it is,
// as `unread` does. Any other stale journal is removed; one that cannot be read as a regular file is left.
Status forget_folded_facts(const std::filesystem::path& timeline_file, std::optional<UnreadJournal>& unread,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace lumo
