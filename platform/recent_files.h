#pragma once
// The recent-file list of the File menu: the newest first, no duplicates, kept
// in the profile as "Recent File List"/"File1".. and shown on the menu as
// "&1 name".. in place of the first recent-file item.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"

class RecentFileList {
public:
    static constexpr std::size_t kDefaultSize = 4;
    // Longest name shown on the menu before the path is abbreviated.
    static constexpr std::size_t kMaxDisplayLength = 30;

    explicit RecentFileList(std::size_t size = kDefaultSize, std::uint32_t firstId = ID_FILE_MRU_FILE1,
                            std::string section = "Recent File List", std::string entryFormat = "File%d");

    // Puts the file first; an entry for the same file moves up instead of repeating.
    // The path is made absolute. Empty paths are ignored.
    void Add(const std::string& path);
    void Remove(std::size_t index);
    std::size_t size() const { return names_.size(); }
    std::size_t capacity() const { return capacity_; }
    const std::string& operator[](std::size_t index) const { return names_[index]; }

    std::uint32_t firstId() const { return firstId_; }
    // The index a menu command stands for, when it is one of the list's.
    std::optional<std::size_t> IndexOfCommand(std::uint32_t id) const;

    // The name as the menu shows it: the bare file name when it lies in
    // `currentFolder`, else the path abbreviated to "/.../folder/name" so that it
    // fits kMaxDisplayLength (never shorter than the file name itself).
    std::string DisplayName(std::size_t index, const std::string& currentFolder) const;
    // "&1 name" with any "&" in the name doubled so it shows literally.
    std::string MenuText(std::size_t index, const std::string& currentFolder) const;

    // Profile access: get answers the stored text (nullopt when absent); put
    // writes a text or, with nullopt, deletes the entry.
    using ProfileGet = std::function<std::optional<std::string>(const std::string& section, const std::string& entry)>;
    using ProfilePut = std::function<void(const std::string& section, const std::string& entry,
                                          const std::optional<std::string>& value)>;
    // Empty entries are skipped, so a gap does not hide the entries after it.
    void Read(const ProfileGet& get);
    void Write(const ProfilePut& put) const;
    std::string EntryName(std::size_t index) const;
    const std::string& section() const { return section_; }

private:
    std::size_t capacity_;
    std::uint32_t firstId_;
    std::string section_;
    std::string entryFormat_;
    std::vector<std::string> names_;
};

// Abbreviates a POSIX path to at most maxLength characters as "/.../tail",
// keeping the file name whole even when it alone is longer.
std::string AbbreviatePath(const std::string& path, std::size_t maxLength);
