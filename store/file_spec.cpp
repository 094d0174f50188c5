/*
 * Cuts a path into folder, name, extension and base name, and builds its shortened display form
 * and its "!" sibling name. The helpers find offsets by scanning for separators, a drive colon and
 * the last dot, and the queries cut a view of the stored text there and answer new strings. Assign
 * and MakeBangName replace the path. The information record is a separate heap copy that no two
 * objects share, and it stays null when its allocation fails.
 */
#include "store/file_spec.h"

#include <new>
#include <vector>

namespace {

constexpr std::string_view kEllipsis = "...";
constexpr char kBang = '!';
// Below this width there is no room for a head, "..." and a tail.
constexpr int kShortestDisplay = 9;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Index of the last "/" or "\", npos when there is none.
std::size_t LastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}

// An old drive prefix ("C:") ends a name's folder part like a separator does.
bool HasDriveColon(std::string_view path)
{
    if (path.size() < 2 || path[1] != ':')
        return false;
    char c = path[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the file name starts; npos when the path has no separator and no drive.
std::size_t NameStart(std::string_view path)
{
    // A separator wins over the drive colon: "C:\a.tif" starts its name at 3, "C:a.tif" at 2. A
    // path that ends in a separator gives its own length, so the name is empty.
    std::size_t sep = LastSeparator(path);
    if (sep != std::string_view::npos)
        return sep + 1;
    return HasDriveColon(path) ? 2 : std::string_view::npos;
}

// i must be below the path's length, since path[i] is read unchecked.
bool IsNameBoundary(std::string_view path, std::size_t i)
{
    return IsSeparator(path[i]) || (i == 1 && HasDriveColon(path));
}

std::size_t ExtensionStart(std::string_view path)
{
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return std::string_view::npos;
    std::size_t sep = LastSeparator(path);
    // In "a.b/c" the dot at 1 lies before the separator at 3, so it belongs to the folder.
    if (sep != std::string_view::npos && dot < sep)
        return std::string_view::npos;
    return dot;
}

// Byte offsets where each UTF-8 character begins, and the end.
std::vector<std::size_t> CharStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    // Bytes of the form 10xxxxxx continue a character. The test for i == 0 makes the first entry 0
    // even when the text begins with such a byte. The character count is the size of the result
    // less one, also for an empty text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i == 0 || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

}  // namespace

CFileSpec::CFileSpec() = default;

CFileSpec::CFileSpec(const char* text) : path_(text) {}

CFileSpec::CFileSpec(const CTextString& path) : path_(path) {}

CFileSpec::CFileSpec(const InfoRecord& info) : info_(new (std::nothrow) InfoRecord(info)) {}

CFileSpec::CFileSpec(const CFileSpec& other) : path_(other.path_)
{
    if (other.info_)
        info_.reset(new (std::nothrow) InfoRecord(*other.info_));
}

CFileSpec::~CFileSpec() = default;

void CFileSpec::Assign(const CFileSpec& other)
{
    if (&other == this)
        return;
    // A failed allocation here is silent: the path is still taken and Info() stays null.
    if (other.info_) {
        if (!info_)
            info_.reset(new (std::nothrow) InfoRecord);
        if (info_)
            *info_ = *other.info_;
    }
    path_.Assign(other.path_);
}

std::string CFileSpec::GetFolder(bool withSeparator) const
{
    std::string_view path = GetPath();
    std::size_t sep = LastSeparator(path);
    if (sep == std::string_view::npos) {
        std::string whole(path);
        if (withSeparator)
            whole += '/';
        return whole;
    }
    std::string folder(path.substr(0, sep + 1));
    if (!withSeparator) {
        // Separators are counted over the whole path, not just the folder: "/a.tif" has one and
        // answers "/", "/a/b.tif" has two and answers "/a".
        std::size_t separators = 0;
        for (char c : path)
            separators += IsSeparator(c) ? 1 : 0;
        if (separators > 1)
            folder.pop_back();
    }
    return folder;
}

std::string CFileSpec::GetFileName() const
{
    std::string_view path = GetPath();
    std::size_t start = NameStart(path);
    return start == std::string_view::npos ? std::string() : std::string(path.substr(start));
}

std::string CFileSpec::GetExtension() const
{
    std::string_view path = GetPath();
    std::size_t dot = ExtensionStart(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string CFileSpec::GetBaseName() const
{
    std::string_view path = GetPath();
    std::size_t start = NameStart(path);
    // A bare name counts as all name here, whereas GetFileName answers an empty string for it.
    if (start == std::string_view::npos)
        start = 0;
    std::size_t dot = path.rfind('.');
    // The test against start keeps a dot in a folder name from cutting: "a.b/c" answers "c".
    if (dot != std::string_view::npos && dot >= start)
        return std::string(path.substr(start, dot - start));
    return std::string(path.substr(start));
}

std::string CFileSpec::GetShortDisplay(int n) const
{
    std::string_view path = GetPath();
    if (n < kShortestDisplay)
        return {};
    std::vector<std::size_t> starts = CharStarts(path);
    auto chars = static_cast<int>(starts.size()) - 1;
    // A path of exactly n characters is shortened too; only a shorter one comes back whole.
    if (chars < n)
        return std::string(path);

    // Head and tail get h characters each at most, so the result fits in n. With n = 20, h is 8,
    // and "/home/data/pictures/cat.tif" becomes "/home/.../cat.tif". Without a boundary in the
    // first h characters the head is empty; without one in the last h the tail is simply those h
    // characters.
    int h = (n - 3) / 2;
    std::size_t headEnd = 0;
    for (int i = 0; i < h; ++i)
        if (IsNameBoundary(path, starts[i]))
            headEnd = starts[i + 1];
    std::size_t tailStart = starts[chars - h];
    for (int i = chars - h; i < chars; ++i) {
        if (IsNameBoundary(path, starts[i])) {
            tailStart = starts[i];
            break;
        }
    }
    std::string shortened(path.substr(0, headEnd));
    shortened += kEllipsis;
    shortened += path.substr(tailStart);
    return shortened;
}

bool CFileSpec::ExtensionIs(std::string_view ext) const
{
    std::string mine = GetExtension();
    // Equal lengths are needed before the loop indexes both strings by the same i.
    if (mine.size() != ext.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (lower(mine[i]) != lower(ext[i]))
            return false;
    return true;
}

void CFileSpec::MakeBangName()
{
    std::string_view path = GetPath();
    std::size_t dot = ExtensionStart(path);
    std::string renamed;
    if (dot == std::string_view::npos) {
        renamed = std::string(path) + "." + kBang;
    } else {
        // The first character moves one place right behind the "!", overwriting
        // the second, so a three-letter extension keeps its length.
        std::string_view chars = path.substr(dot + 1);
        // Working on whole characters keeps a multi-byte one from being split. For "tif" the "t"
        // is kept, the "i" dropped and the rest from starts[2] appended; with two characters
        // starts[2] is the end and adds nothing.
        std::vector<std::size_t> starts = CharStarts(chars);
        std::size_t count = starts.size() - 1;
        renamed = std::string(path.substr(0, dot + 1)) + kBang;
        if (count >= 1)
            renamed += chars.substr(0, starts[1]);
        if (count >= 2)
            renamed += chars.substr(starts[2]);
    }
    // The new name is complete before this point because path is a view of the text being
    // replaced. A second call changes the name again (".!tf" becomes ".!!f"), so check IsBangName
    // first where that matters.
    path_.Assign(CTextString(renamed.c_str()));
}

bool CFileSpec::IsBangName() const
{
    std::string ext = GetExtension();
    return ext.size() >= 2 && ext[1] == kBang;
}

bool PathLacksBackslash(std::string_view text)
{
    return text.empty() || !IsSeparator(text.back());
}
