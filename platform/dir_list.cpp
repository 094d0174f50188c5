#include "platform/dir_list.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/volume.h"

namespace fs = std::filesystem;

namespace {

struct DirListState {
    std::function<std::vector<std::string>()> volumes;
};

DirListState& State()
{
    static DirListState state;
    return state;
}

std::vector<std::string> SystemVolumes()
{
    std::vector<std::string> out;
    for (const MountedVolume& v : VolumeParseMountTable(VolumeReadMountTable()))
        if (std::find(out.begin(), out.end(), v.mountPoint) == out.end())
            out.push_back(v.mountPoint);
    return out;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Fold(x) < Fold(y); });
}

std::string Normalised(const fs::path& p)
{
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s.empty() ? std::string("/") : s;
}

bool IsReadOnly(const fs::path& p) { return ::access(p.c_str(), W_OK) != 0; }

}  // namespace

bool DirPatternMatch(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*")
        pattern = "*";
    // Iterative match with one backtrack point for the last "*".
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool DirListBuild(std::string_view pathSpec, unsigned fileType, DirListing& listing)
{
    std::error_code ec;
    std::string spec(pathSpec);
    fs::path folder;
    std::string pattern = "*";
    if (spec.empty()) {
        folder = fs::current_path(ec);
    } else if (!HasWildcard(spec) && fs::is_directory(spec, ec)) {
        folder = spec;
    } else {
        const std::size_t slash = spec.rfind('/');
        if (slash == std::string::npos) {
            folder = fs::current_path(ec);
            pattern = spec;
        } else {
            folder = slash == 0 ? std::string("/") : spec.substr(0, slash);
            pattern = spec.substr(slash + 1);
        }
        if (pattern.empty())
            pattern = "*";
    }
    if (ec)
        return false;
    if (folder.is_relative()) {
        folder = fs::absolute(folder, ec);
        if (ec)
            return false;
    }
    if (HasWildcard(folder.string()) || !fs::is_directory(folder, ec))
        return false;

    std::vector<std::string> files, folders;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    const bool hiddenToo = fileType & DDL_HIDDEN;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const std::string name = it->path().filename().string();
        const bool hidden = !name.empty() && name[0] == '.';
        if (hidden && !hiddenToo)
            continue;
        std::error_code kindError;
        if (it->is_directory(kindError)) {
            if (fileType & DDL_DIRECTORY)
                folders.push_back(name);
            continue;
        }
        if (!it->is_regular_file(kindError) || !DirPatternMatch(pattern, name))
            continue;
        if (fileType & DDL_EXCLUSIVE) {
            const bool wanted = ((fileType & DDL_READONLY) && IsReadOnly(it->path())) || ((fileType & DDL_HIDDEN) && hidden);
            if (!wanted)
                continue;
        }
        files.push_back(name);
    }
    std::sort(files.begin(), files.end(), LessIgnoringCase);
    std::sort(folders.begin(), folders.end(), LessIgnoringCase);

    DirListing out;
    out.folder = Normalised(folder);
    out.pattern = pattern;
    for (const std::string& f : files)
        out.entries.push_back(DirEntry{f, DirEntryKind::kFile});
    if (fileType & DDL_DIRECTORY) {
        if (out.folder != "/")
            out.entries.push_back(DirEntry{"[..]", DirEntryKind::kFolder});
        for (const std::string& f : folders)
            out.entries.push_back(DirEntry{"[" + f + "]", DirEntryKind::kFolder});
    }
    if (fileType & DDL_DRIVES) {
        const auto volumes = State().volumes ? State().volumes() : SystemVolumes();
        for (const std::string& v : volumes)
            out.entries.push_back(DirEntry{v, DirEntryKind::kVolume});
    }
    listing = std::move(out);
    return true;
}

bool DirEntrySelection(const DirEntry& entry, std::string& selection)
{
    const std::string& t = entry.text;
    switch (entry.kind) {
    case DirEntryKind::kFolder:
        if (t.size() < 2 || t.front() != '[' || t.back() != ']')
            return false;
        selection = t.substr(1, t.size() - 2) + "/";
        return true;
    case DirEntryKind::kVolume:
        if (t.empty() || t.front() != '/')
            return false;
        selection = t;
        return true;
    case DirEntryKind::kFile: selection = t; return false;
    }
    return false;
}

void DirListSetVolumeSource(std::function<std::vector<std::string>()> source) { State().volumes = std::move(source); }

void DirListResetForTests() { State() = DirListState{}; }
