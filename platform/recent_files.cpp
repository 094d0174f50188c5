/*
 * Keeps a bounded list of file paths, newest first, and offers them as menu items. The position in
 * names_ ties everything together: position i answers to command firstId_ + i, while the menu and
 * the stored entry names show i + 1. Add normalises a path before storing it, whereas Read takes
 * stored paths as they are. Read and Write reach the storage only through the functions the caller
 * passes.
 */
#include "platform/recent_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

std::string Normalised(const std::string& path)
{
    // With an error code, absolute reports failure instead of throwing it, and the path is then
    // normalised as given. Normalising works on the text alone: "/a/./b/../c" becomes "/a/c".
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        p = path;
    return p.lexically_normal().string();
}

}  // namespace

RecentFileList::RecentFileList(std::size_t size, std::uint32_t firstId, std::string section, std::string entryFormat)
    : capacity_(size), firstId_(firstId), section_(std::move(section)), entryFormat_(std::move(entryFormat))
{
}

void RecentFileList::Add(const std::string& path)
{
    if (path.empty() || capacity_ == 0)
        return;
    std::string name = Normalised(path);
    // Removing the old copy first moves a known file to the front instead of listing it twice.
    std::erase(names_, name);
    names_.insert(names_.begin(), name);
    if (names_.size() > capacity_)
        names_.resize(capacity_);
}

void RecentFileList::Remove(std::size_t index)
{
    if (index < names_.size())
        names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::optional<std::size_t> RecentFileList::IndexOfCommand(std::uint32_t id) const
{
    // The first test keeps the unsigned subtraction from wrapping. With firstId_ 100 and three
    // names, 102 gives 2 and 103 gives nothing.
    if (id < firstId_ || id - firstId_ >= names_.size())
        return std::nullopt;
    return static_cast<std::size_t>(id - firstId_);
}

std::string AbbreviatePath(const std::string& path, std::size_t maxLength)
{
    if (path.size() <= maxLength)
        return path;
    std::size_t slash = path.rfind('/');
    std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    // The file name is never cut, so the result may exceed maxLength.
    if (fileName.size() + 1 > maxLength || slash == std::string::npos)
        return fileName;
    std::string root = path.front() == '/' ? "/" : "";
    const std::string dots = "...";
    // Try tails that start at ever later separators: "/.../b/c/name", "/.../c/name"...
    std::size_t from = root.size();
    while (true) {
        std::size_t next = path.find('/', from);
        if (next == std::string::npos || next > slash)
            break;
        std::string tail = path.substr(next);
        // The longest tail that fits wins: "/one/two/three/a.txt" with a limit of 16 becomes
        // "/.../three/a.txt".
        if (root.size() + dots.size() + tail.size() <= maxLength)
            return root + dots + tail;
        from = next + 1;
    }
    return fileName;
}

std::string RecentFileList::DisplayName(std::size_t index, const std::string& currentFolder) const
{
    if (index >= names_.size())
        return {};
    std::filesystem::path p(names_[index]);
    if (!currentFolder.empty()) {
        std::filesystem::path folder = std::filesystem::path(currentFolder).lexically_normal();
        if (folder.filename().empty() && folder.has_relative_path())
            folder = folder.parent_path();  // "/a/b/" names the same folder as "/a/b"
        if (p.parent_path() == folder)
            return p.filename().string();
    }
    return AbbreviatePath(names_[index], kMaxDisplayLength);
}

std::string RecentFileList::MenuText(std::size_t index, const std::string& currentFolder) const
{
    std::string name = DisplayName(index, currentFolder);
    std::string escaped;
    for (char c : name) {
        escaped += c;
        // A doubled ampersand shows as a plain one, leaving the number as the shortcut: "R&D.txt"
        // at index 0 gives "&1 R&&D.txt".
        if (c == '&')
            escaped += '&';
    }
    return "&" + std::to_string(index + 1) + " " + escaped;
}

std::string RecentFileList::EntryName(std::size_t index) const
{
    std::string out = entryFormat_;
    auto at = out.find("%d");
    if (at != std::string::npos)
        out.replace(at, 2, std::to_string(index + 1));
    return out;
}

void RecentFileList::Read(const ProfileGet& get)
{
    names_.clear();
    if (!get)
        return;
    for (std::size_t i = 0; i < capacity_; ++i) {
        auto value = get(section_, EntryName(i));
        // Gaps and repeats are passed over, so later names move up.
        if (value && !value->empty() && std::find(names_.begin(), names_.end(), *value) == names_.end())
            names_.push_back(*value);
    }
}

void RecentFileList::Write(const ProfilePut& put) const
{
    if (!put)
        return;
    // Runs over the full capacity so that slots beyond a shortened list are handed nullopt too.
    for (std::size_t i = 0; i < capacity_; ++i) {
        if (i < names_.size())
            put(section_, EntryName(i), names_[i]);
        else
            put(section_, EntryName(i), std::nullopt);
    }
}
