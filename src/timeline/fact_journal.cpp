#include "timeline/fact_journal.hpp"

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

// Keeps the whole journal, whose records do not all read, under a name of its own that no earlier or later
// one takes. A rename: it needs no room on a full disk, and no half-written copy can stand at that name.
// Returns where it is.
Result<fs::path> set_aside(const fs::path& journal, std::chrono::system_clock::time_point now) {
    const std::string stem = unreadable_name(journal.filename().native(), now) + "-";
    for (unsigned n = 1; n <= MAX_ASIDE_NUMBER; ++n) {
        const fs::path aside = journal.parent_path() / (stem + std::to_string(n));
        auto moved = platform::move_without_replacing(journal, aside);
        if (!moved && moved.error().destination_exists) continue;
        if (!moved) return fail(moved.error().error);
        // The name must outlast the program before the warning names it.
        if (Status synced = platform::sync_folder(journal.parent_path()); !synced)
            return fail(synced.error());
        return aside;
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

// The first line of the journal open at `fd` alone, so that the frame loop does not read a long journal to
// learn whether it is stale: empty when it was never written whole.
Result<std::string> journal_header(int fd, const fs::path& journal) {
    std::string text;
    std::array<char, 512> buffer{};
    while (text.find('\n') == std::string::npos && text.size() < HEADER_LIMIT) {
        auto got = platform::read_some(fd, buffer);
        if (!got) return fail(got.error().context("cannot read " + journal.string()));
        if (*got == 0) break;
        text.append(buffer.data(), *got);
    }
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// Whether the file open at `fd` is the journal `unread` was read from.
bool is_journal(int fd, const UnreadJournal& unread) {
    struct stat facts {};
    return ::fstat(fd, &facts) == 0 && facts.st_dev == unread.device && facts.st_ino == unread.inode;
}

// The facts of one record; none when it does not read.
std::optional<std::vector<DataEntry>> record_facts(std::string_view line) {
    const json record = json::parse(line, nullptr, false);
    if (!record.is_array()) return std::nullopt;
    std::vector<DataEntry> facts;
    for (const json& item : record) {
        auto fact = data_entry_from_json(item);
        if (!fact) return std::nullopt;
        facts.push_back(std::move(*fact));
    }
    return facts;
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
                                          const std::optional<platform::FileStamp>& timeline_seen) {
    const fs::path journal = fact_journal_file(timeline_file);
    auto fd = open_journal(journal);
    if (!fd) return fail(std::move(fd.error()));
    ReplayedFacts replayed;
    if (!*fd) return replayed;
    auto text = platform::read_to_end((*fd)->get());
    if (!text) return fail(text.error().context("cannot read " + journal.string()));
    const std::vector<std::string> lines = whole_lines(*text);
    if (lines.size() < 2) return replayed;
    const bool started_here = started_on(lines, timeline_seen);
    if (!started_here && !is_header(lines.front())) {
        // A header that does not read, with records after it, was spoilt once it had been written whole:
        // whether its records are in the timeline file cannot be told, so none is taken.
        replayed.unreadable = lines.size() - 1;
    } else {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            auto facts = record_facts(lines[i]);
            if (!facts) {
                ++replayed.unreadable;
            } else if (started_here) {
                for (DataEntry& fact : *facts) replayed.facts.insert(std::move(fact));
            }
        }
    }
    if (replayed.unreadable > 0) {
        struct stat facts {};
        if (::fstat((*fd)->get(), &facts) != 0)
            return fail(Error(errno_text(errno)).context("cannot read " + journal.string()));
        replayed.unread =
            UnreadJournal{facts.st_dev, facts.st_ino, replayed.unreadable, !replayed.facts.empty()};
    }
    return replayed;
}

Error unreadable_records(const UnreadJournal& journal, const fs::path& kept) {
    return Error(std::to_string(journal.unreadable) + UNREADABLE_RECORDS + kept.string());
}

Status forget_folded_facts(const fs::path& timeline_file, std::optional<UnreadJournal>& unread,
                           std::chrono::system_clock::time_point now) {
    const fs::path journal = fact_journal_file(timeline_file);
    auto fd = open_journal(journal);
    // Whatever stands at the name that is no journal of ours is left as it is.
    if (!fd) return {};
    if (!*fd || (unread && !is_journal((*fd)->get(), *unread))) unread.reset();
    if (!*fd) return {};
    auto header = journal_header((*fd)->get(), journal);
    if (!header) return {};
    const bool stale = !header->empty() && !started_on(*header, timeline_file_stamp(timeline_file));
    if (unread && (stale || !unread->facts_to_fold)) {
        auto aside = set_aside(journal, now);
        if (!aside)
            return fail(
                aside.error().context(unreadable_records(*unread, journal).message() + NOT_SET_ASIDE));
        Error told = unreadable_records(*unread, *aside);
        unread.reset();
        return fail(std::move(told));
    }
    if (stale && !unread) ::unlink(journal.c_str());
    return {};
}

}  // namespace lumo
