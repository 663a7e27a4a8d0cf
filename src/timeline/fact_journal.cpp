#include "timeline/fact_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "base/aside_name.hpp"
#include "platform/regular_file.hpp"
#include "platform/safe_move.hpp"

namespace lumo {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* KEY_TIMELINE_FILE = "timeline";
// A header is far shorter; a first line longer than this is no header.
constexpr std::size_t HEADER_LIMIT = 4096;
// Names taken by earlier set-asides in the same second are passed over; this many means something is wrong.
constexpr unsigned MAX_ASIDE_NUMBER = 10000;
constexpr const char* NO_FREE_ASIDE_NAME = "every numbered name is taken";
// "; it could not be set aside" after the count and the journal's name
constexpr const char* NOT_SET_ASIDE = "; it could not be set aside";

// The first line of a journal started on the timeline file `stamp` describes.
json header_json(const std::optional<platform::FileStamp>& stamp) {
    if (!stamp) return json{{KEY_TIMELINE_FILE, nullptr}};
    return json{{KEY_TIMELINE_FILE,
                 {{"device", stamp->device},
                  {"inode", stamp->inode},
                  {"size", stamp->size},
                  {"seconds", stamp->modified.tv_sec},
                  {"nanoseconds", stamp->modified.tv_nsec}}}};
}

// The journal open for reading; none when there is no journal.
Result<std::optional<platform::UniqueFd>> open_journal(const fs::path& journal) {
    auto fd = platform::open_regular_file(journal);
    if (fd) return std::optional<platform::UniqueFd>(std::move(*fd));
    if (std::error_code error; !fs::exists(fs::symlink_status(journal, error))) return std::nullopt;
    return fail(fd.error().context("cannot open " + journal.string()));
}

// The journal's whole text; none when there is no journal.
Result<std::optional<std::string>> journal_text(const fs::path& journal) {
    auto fd = open_journal(journal);
    if (!fd) return fail(std::move(fd.error()));
    if (!*fd) return std::nullopt;
    auto text = platform::read_to_end((*fd)->get());
    if (!text) return fail(text.error().context("cannot read " + journal.string()));
    return std::optional<std::string>(std::move(*text));
}

// The whole lines of a journal's text, the first being its header.
std::vector<std::string> whole_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // What follows the last line break is a record the program was ended in writing.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.emplace_back(text, start, end - start);
    return lines;
}

// The journal's whole lines, the first being its header; none when there is no journal.
Result<std::optional<std::vector<std::string>>> journal_lines(const fs::path& journal) {
    auto text = journal_text(journal);
    if (!text) return fail(std::move(text.error()));
    if (!*text) return std::nullopt;
    return whole_lines(**text);
}

// Fills the file just created at `aside` with `text`, and has it and its name on disk; removes it on failure.
Status fill_aside(platform::UniqueFd fd, const fs::path& aside, const std::string& text) {
    Status written = platform::write_all(fd.get(), text);
    if (written && ::fsync(fd.get()) != 0) written = fail(errno_text(errno));
    if (written) written = platform::sync_folder(aside.parent_path());
    if (!written) ::unlink(aside.c_str());
    return written;
}

// Keeps the whole journal, whose `text` holds records that do not read, under a name of its own that no
// earlier or later one takes: a copy, so that the journal itself still holds its facts until the timeline
// file does; where no copy can be written (a full disk), the journal itself, moved. A journal with no fact
// to fold is moved at once: left in place it would be set aside again, and told again, at every start.
// Returns where it is.
Result<fs::path> set_aside(const fs::path& journal, const std::string& text, bool nothing_to_fold,
                           std::chrono::system_clock::time_point now) {
    const std::string stem = unreadable_name(journal.filename().native(), now) + "-";
    for (unsigned n = 1; n <= MAX_ASIDE_NUMBER; ++n) {
        const fs::path aside = journal.parent_path() / (stem + std::to_string(n));
        if (nothing_to_fold) {
            auto moved = platform::move_without_replacing(journal, aside);
            if (moved) return aside;
            if (moved.error().destination_exists) continue;
        }
        platform::UniqueFd fd(
            ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd && errno == EEXIST) continue;
        Status copied = fd ? fill_aside(std::move(fd), aside, text) : fail(errno_text(errno));
        if (copied) return aside;
        auto moved = platform::move_without_replacing(journal, aside);
        if (moved) return aside;
        if (!moved.error().destination_exists)
            return fail(copied.error().followed_by(moved.error().error.message()));
    }
    return fail(NO_FREE_ASIDE_NAME);
}

bool started_on(std::string_view first_line, const std::optional<platform::FileStamp>& stamp) {
    const json header = json::parse(first_line, nullptr, false);
    return !header.is_discarded() && header == header_json(stamp);
}

// Whether `line` reads as a journal's header, whatever timeline file it names.
bool is_header(std::string_view line) {
    const json header = json::parse(line, nullptr, false);
    return header.is_object() && header.contains(KEY_TIMELINE_FILE);
}

bool started_on(const std::vector<std::string>& lines, const std::optional<platform::FileStamp>& stamp) {
    return !lines.empty() && started_on(lines.front(), stamp);
}

// The journal's first line alone, so that the frame loop does not read a long journal to learn whether it
// is stale: empty when it was never written whole, none when there is no journal.
Result<std::optional<std::string>> journal_header(const fs::path& journal) {
    auto fd = open_journal(journal);
    if (!fd) return fail(std::move(fd.error()));
    if (!*fd) return std::nullopt;
    std::string text;
    std::array<char, 512> buffer{};
    while (text.find('\n') == std::string::npos && text.size() < HEADER_LIMIT) {
        auto got = platform::read_some((*fd)->get(), buffer);
        if (!got) return fail(got.error().context("cannot read " + journal.string()));
        if (*got == 0) break;
        text.append(buffer.data(), *got);
    }
    const std::size_t end = text.find('\n');
    return std::optional<std::string>(end == std::string::npos ? std::string() : text.substr(0, end));
}

}  // namespace

fs::path fact_journal_file(const fs::path& timeline_file) {
    return timeline_file.parent_path() / FACT_JOURNAL_NAME;
}

std::optional<platform::FileStamp> timeline_file_stamp(const fs::path& timeline_file) {
    auto stamp = platform::file_stamp(timeline_file);
    if (!stamp) return std::nullopt;
    return *stamp;
}

FactJournal::FactJournal(fs::path timeline_file) : timeline_file_(std::move(timeline_file)) {}

FactJournal FactJournal::unavailable(Error why) {
    FactJournal journal{fs::path()};
    journal.unavailable_ = std::move(why);
    return journal;
}

Status FactJournal::open() {
    const fs::path journal = fact_journal_file(timeline_file_);
    std::error_code ignored;
    fs::create_directories(journal.parent_path(), ignored);
    auto fd = platform::open_regular_file(journal, platform::FileAccess::Append);
    if (!fd) return fail(fd.error().context("cannot open " + journal.string()));
    auto lines = journal_lines(journal);
    if (!lines) return fail(std::move(lines.error()));
    const std::optional<platform::FileStamp> timeline = timeline_file_stamp(timeline_file_);
    struct stat facts {};
    if (::fstat(fd->get(), &facts) != 0)
        return fail(Error(errno_text(errno)).context("cannot read " + journal.string()));
    if (*lines && started_on(**lines, timeline)) {
        // Whole lines only: a record cut short is written over.
        std::uint64_t whole = 0;
        for (const std::string& line : **lines) whole += line.size() + 1;
        good_size_ = whole;
        if (whole != static_cast<std::uint64_t>(facts.st_size) &&
            ::ftruncate(fd->get(), static_cast<off_t>(whole)) != 0)
            return fail(Error(errno_text(errno)).context("cannot write " + journal.string()));
    } else {
        // Stale (its facts are in the timeline file now) or never started whole: begun anew.
        const std::string header = header_json(timeline).dump() + "\n";
        if (::ftruncate(fd->get(), 0) != 0)
            return fail(Error(errno_text(errno)).context("cannot write " + journal.string()));
        if (Status written = platform::write_all(fd->get(), header); !written)
            return fail(written.error().context("cannot write " + journal.string()));
        good_size_ = header.size();
        // The journal's name must outlast the program as its records do.
        if (Status synced = platform::sync_folder(journal.parent_path()); !synced)
            return fail(synced.error().context("cannot write " + journal.string()));
    }
    fd_ = std::move(*fd);
    return {};
}

Status FactJournal::record(const std::vector<DataEntry>& facts) {
    if (unavailable_) return fail(*unavailable_);
    if (!fd_) {
        if (Status opened = open(); !opened) return opened;
    }
    nlohmann::ordered_json line = nlohmann::ordered_json::array();
    for (const DataEntry& fact : facts) line.push_back(data_entry_json(fact));
    const std::string text = line.dump() + "\n";
    Status written = platform::write_all(fd_.get(), text);
    if (written && ::fdatasync(fd_.get()) != 0) written = fail(errno_text(errno));
    if (!written) {
        const fs::path journal = fact_journal_file(timeline_file_);
        // Whatever part of the record got written is cut off; if even that fails, no later record may
        // follow it.
        if (::ftruncate(fd_.get(), static_cast<off_t>(good_size_)) != 0) fd_.reset();
        return fail(written.error().context("cannot write " + journal.string()));
    }
    good_size_ += text.size();
    return {};
}

Result<ReplayedFacts> replay_fact_journal(const fs::path& timeline_file,
                                          const std::optional<platform::FileStamp>& timeline_seen,
                                          std::chrono::system_clock::time_point now) {
    const fs::path journal = fact_journal_file(timeline_file);
    auto text = journal_text(journal);
    if (!text) return fail(std::move(text.error()));
    ReplayedFacts replayed;
    if (!*text) return replayed;
    const std::vector<std::string> lines = whole_lines(**text);
    const bool started_here = started_on(lines, timeline_seen);
    // A header that does not read, with records after it, was spoilt once it had been written whole: whether
    // its records are in the timeline file cannot be told, so none is taken and the journal is kept.
    if (!started_here && (lines.size() < 2 || is_header(lines.front()))) return replayed;
    if (!started_here) replayed.unreadable = lines.size() - 1;
    for (std::size_t i = 1; started_here && i < lines.size(); ++i) {
        const json record = json::parse(lines[i], nullptr, false);
        std::vector<DataEntry> facts;
        bool readable = record.is_array();
        for (std::size_t k = 0; readable && k < record.size(); ++k) {
            auto fact = data_entry_from_json(record[k]);
            if (fact) facts.push_back(std::move(*fact));
            readable = fact.has_value();
        }
        if (!readable) {
            ++replayed.unreadable;
            continue;
        }
        for (DataEntry& fact : facts) replayed.facts.insert(std::move(fact));
    }
    if (replayed.unreadable > 0) {
        // The records that do not read are kept for the user before anything may remove the journal.
        auto aside = set_aside(journal, **text, replayed.facts.empty(), now);
        if (!aside)
            return fail(aside.error().context(std::to_string(replayed.unreadable) + UNREADABLE_RECORDS +
                                              journal.string() + NOT_SET_ASIDE));
        replayed.set_aside = std::move(*aside);
    }
    return replayed;
}

Status unreadable_records(const ReplayedFacts& replayed) {
    if (replayed.unreadable == 0) return {};
    return fail(std::to_string(replayed.unreadable) + UNREADABLE_RECORDS + replayed.set_aside.string());
}

void forget_folded_facts(const fs::path& timeline_file) {
    const fs::path journal = fact_journal_file(timeline_file);
    auto header = journal_header(journal);
    if (!header || !*header) return;
    if (started_on(**header, timeline_file_stamp(timeline_file))) return;
    ::unlink(journal.c_str());
}

}  // namespace lumo
