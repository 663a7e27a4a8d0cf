#pragma once
// ZIP archives made in memory for the unpack tests.
#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

struct ZipEntry {
    enum class Kind { file, folder, symlink };
    std::string name;
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::file;
    unsigned mode = 0;  // the Unix rights stored; 0: 0644 for a file, 0755 for a folder
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::size_t capacity = 1 << 16;
    for (const ZipEntry& entry : entries) capacity += entry.content.size() + entry.name.size() + 512;
    std::string buffer(capacity, '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error("cannot open the zip writer");
    for (const ZipEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        switch (item.kind) {
            case ZipEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_perm(entry, item.mode ? item.mode : 0644);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
                break;
            case ZipEntry::Kind::folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, item.mode ? item.mode : 0755);
                break;
            case ZipEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_perm(entry, 0777);
                archive_entry_set_symlink(entry, item.content.c_str());
                break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
        if (item.kind == ZipEntry::Kind::file && !item.content.empty())
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

// The archive as a DOS tool would have written it, every entry marked read-only: each central directory
// record says "made on MS-DOS" and carries the DOS attributes (read-only, and folder for names ending
// in "/") in place of Unix rights.
inline std::string as_made_on_dos_read_only(std::string zip) {
    constexpr std::string_view CENTRAL_RECORD = "PK\x01\x02";
    constexpr std::size_t MADE_ON = 5, NAME_LENGTH = 28, EXTRA_LENGTH = 30, COMMENT_LENGTH = 32, ATTRIBUTES = 38,
                          NAME = 46;
    constexpr unsigned char DOS = 0, READ_ONLY = 0x01, FOLDER = 0x10;
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at]) |
                                        static_cast<unsigned char>(zip[at + 1]) << 8);
    };
    for (std::size_t at = zip.find(CENTRAL_RECORD); at != std::string::npos;
         at = zip.find(CENTRAL_RECORD, at + NAME)) {
        const std::string name = zip.substr(at + NAME, u16(at + NAME_LENGTH));
        zip[at + MADE_ON] = static_cast<char>(DOS);
        zip[at + ATTRIBUTES] = static_cast<char>(READ_ONLY | (name.ends_with('/') ? FOLDER : 0));
        for (std::size_t i = 1; i < 4; ++i) zip[at + ATTRIBUTES + i] = 0;
        at += u16(at + NAME_LENGTH) + u16(at + EXTRA_LENGTH) + u16(at + COMMENT_LENGTH);
    }
    return zip;
}

}  // namespace lumo::test
