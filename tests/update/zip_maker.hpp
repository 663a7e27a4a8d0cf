#pragma once
// ZIP archives made in memory for the unpack tests.
#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>
#include <string>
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

}  // namespace lumo::test
