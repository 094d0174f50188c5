#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"

namespace {

// ---- names ---------------------------------------------------------------

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names match as the registry matched them: without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// A name as names are compared: folded to ASCII lower case.
std::string Folded(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = AsciiLower(c);
    return folded;
}

// True when name lies below parent ("A\B" below "A"); rest receives the part
// after the separator.
bool IsBelow(std::string_view name, std::string_view parent, std::string_view* rest)
{
    if (parent.empty()) {
        *rest = name;
        return !name.empty();
    }
    if (name.size() <= parent.size() + 1 || name[parent.size()] != kProfileSectionSeparator)
        return false;
    if (!SameName(name.substr(0, parent.size()), parent))
        return false;
    *rest = name.substr(parent.size() + 1);
    return true;
}

// ---- escaping ------------------------------------------------------------

enum class Field { Section, Key, Value };

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, unsigned char c)
{
    out += "\\x";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
}

// Escapes a name or value for one line of the file. Control bytes, the
// backslash and whatever would end the field early become escapes; blanks at
// either end are escaped so that the reader may trim blanks a hand edit added.
std::string Escape(std::string_view text, Field field)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool atEnd = i == 0 || i + 1 == text.size();
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            AppendHexEscape(out, c);
        else if (c == ' ' && atEnd)
            AppendHexEscape(out, c);
        else if (field == Field::Section && c == ']')
            AppendHexEscape(out, c);
        else if (field == Field::Key && (c == '=' || (i == 0 && (c == ';' || c == '#' || c == '['))))
            AppendHexEscape(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reverse of Escape; nullopt for an escape we never write.
std::optional<std::string> Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<int> ParseInt(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::int64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

// ---- the installed profile -------------------------------------------------

class EmptyProfile final : public Profile {
public:
    std::string getString(std::string_view, std::string_view, std::string_view d) const override
    {
        return std::string(d);
    }
    int getInt(std::string_view, std::string_view, int d) const override { return d; }
    std::optional<std::vector<std::byte>> getBinary(std::string_view, std::string_view) const override
    {
        return std::nullopt;
    }
    using Profile::writeString;
    bool writeString(std::string_view, std::string_view, std::optional<std::string_view>) override
    {
        return false;
    }
    bool writeInt(std::string_view, std::string_view, int) override { return false; }
    bool writeBinary(std::string_view, std::string_view, std::span<const std::byte>) override
    {
        return false;
    }
    bool deleteSection(std::string_view) override { return false; }
    std::vector<std::string> subsections(std::string_view) const override { return {}; }
    std::vector<std::string> keys(std::string_view) const override { return {}; }
};

struct State {
    Profile* current = nullptr;
    EmptyProfile empty;
} state;

// ---- file helpers ----------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool close()
    {
        if (fd_ < 0)
            return true;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

struct SettingsText {
    std::string text;
    // The file was there and was read whole (a missing file is whole too).
    bool whole = true;
    // The name holds a symbolic link or something of another user.
    bool notOurs = false;
};

// Reads a regular file of the user's of at most kProfileMaxFileBytes; a file
// cut there loses its last, partial line and is not whole. A link is not
// followed and nothing of another user is read. Anything else in its place (a
// folder, a named pipe, a device) is not read at all: opening does not wait
// for a writer, so a pipe cannot hold up the start.
SettingsText ReadSettingsFile(const std::string& path)
{
    SettingsText result;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) {
        result.whole = errno == ENOENT;
        return result;
    }
    if (S_ISLNK(named.st_mode) || named.st_uid != ::geteuid()) {
        result.notOurs = true;
        return result;
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (file.get() < 0) {
        result.whole = errno == ENOENT;
        result.notOurs = errno == ELOOP;  // made a link since the look above
        return result;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.whole = false;
        return result;
    }
    if (st.st_uid != ::geteuid()) {
        result.notOurs = true;
        return result;
    }
    std::string& text = result.text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.whole = false;
            break;
        }
        if (got == 0)
            break;
        const std::size_t room = kProfileMaxFileBytes - text.size();
        if (static_cast<std::size_t>(got) > room) {
            text.append(buffer, room);
            result.whole = false;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!result.whole) {
        const std::size_t lastLineEnd = text.rfind('\n');
        text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
    }
    return result;
}

// Whether the name may be written over: nothing is there, or a regular file
// of the user's (the save renames its new file over the name, so a link
// put there meanwhile would be replaced, never written through).
bool MayReplace(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

std::string FolderOf(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// The suffix mkstemp adds to a save's temporary file: a dot and six letters
// or digits.
bool IsTemporaryOf(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + 7 || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A save lasts milliseconds; a temporary this old was left by a save that was
// killed, never one that another copy of the program is writing now.
constexpr std::int64_t kStaleTemporarySeconds = 60;

// Removes the temporaries that killed saves of this file left beside it: only
// regular files of this user named as a save names them.
void RemoveStaleTemporaries(const std::string& target)
{
    namespace fs = std::filesystem;
    const std::string base = fs::path(target).filename().string();
    if (base.empty())
        return;
    std::error_code ec;
    fs::directory_iterator it(FolderOf(target), ec);
    const std::int64_t now = static_cast<std::int64_t>(::time(nullptr));
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsTemporaryOf(name, base))
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (now - static_cast<std::int64_t>(st.st_mtime) >= kStaleTemporarySeconds)
            ::unlink(it->path().c_str());
    }
}

// Moves a file that could not be read whole out of the way under a name no
// other file has, so that the save that follows does not destroy it.
std::optional<std::string> SetAside(const std::string& target)
{
    for (int n = 1; n < 100; ++n) {
        const std::string name = target + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
        const FileError error = FileRename(target, name, false);
        if (error == 0)
            return name;
        if (error == ENOENT)
            return std::string();  // gone meanwhile: nothing to keep
        if (error != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// ---- MemoryProfile ---------------------------------------------------------

struct MemoryProfile::Data {
    struct Value {
        std::string key;
        std::string text;
        bool written = false;  // set since the profile was made, not only read from a file
    };
    struct Section {
        std::string name;
        std::vector<Value> values;
        // Folded key -> position in values: a file of many values reads in
        // linear time.
        std::unordered_map<std::string, std::size_t> index;

        void reindex()
        {
            index.clear();
            for (std::size_t i = 0; i < values.size(); ++i)
                index.emplace(Folded(values[i].key), i);
        }
    };
    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> sectionIndex;

    void reindex()
    {
        sectionIndex.clear();
        for (std::size_t i = 0; i < sections.size(); ++i)
            sectionIndex.emplace(Folded(sections[i].name), i);
    }
    const Section* find(std::string_view name) const
    {
        const auto it = sectionIndex.find(Folded(name));
        return it == sectionIndex.end() ? nullptr : &sections[it->second];
    }
    Section* find(std::string_view name)
    {
        return const_cast<Section*>(static_cast<const Data*>(this)->find(name));
    }
    Section& findOrAdd(std::string_view name)
    {
        if (Section* s = find(name))
            return *s;
        sectionIndex.emplace(Folded(name), sections.size());
        sections.push_back(Section{std::string(name), {}, {}});
        return sections.back();
    }
    const std::string* value(std::string_view section, std::string_view key) const
    {
        const Section* s = find(section);
        if (!s)
            return nullptr;
        const auto it = s->index.find(Folded(key));
        return it == s->index.end() ? nullptr : &s->values[it->second].text;
    }
    void set(Section& s, std::string_view key, std::string_view text, bool written)
    {
        std::string folded = Folded(key);
        if (const auto it = s.index.find(folded); it != s.index.end()) {
            Value& v = s.values[it->second];
            v.text.assign(text);
            v.written = v.written || written;
            return;
        }
        s.index.emplace(std::move(folded), s.values.size());
        s.values.push_back(Value{std::string(key), std::string(text), written});
    }
};

MemoryProfile::MemoryProfile() : data_(std::make_unique<Data>()) {}
MemoryProfile::~MemoryProfile() = default;

std::string MemoryProfile::getString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const
{
    const std::string* v = data_->value(section, key);
    return v ? *v : std::string(defaultValue);
}

int MemoryProfile::getInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::string* v = data_->value(section, key);
    if (!v)
        return defaultValue;
    return ParseInt(*v).value_or(defaultValue);
}

std::optional<std::vector<std::byte>> MemoryProfile::getBinary(std::string_view section,
                                                               std::string_view key) const
{
    const std::string* v = data_->value(section, key);
    if (!v || v->size() % 2 != 0)
        return std::nullopt;
    std::vector<std::byte> bytes(v->size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexValue((*v)[2 * i]);
        const int lo = HexValue((*v)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[i] = static_cast<std::byte>(hi * 16 + lo);
    }
    return bytes;
}

bool MemoryProfile::writeString(std::string_view section, std::string_view key,
                                std::optional<std::string_view> value)
{
    if (section.empty() || key.empty())
        return false;
    if (!value) {
        Data::Section* s = data_->find(section);
        if (!s)
            return true;
        const auto it = s->index.find(Folded(key));
        if (it == s->index.end())
            return true;
        s->values.erase(s->values.begin() + static_cast<std::ptrdiff_t>(it->second));
        s->reindex();
        return commit();
    }
    data_->set(data_->findOrAdd(section), key, *value, true);
    return commit();
}

bool MemoryProfile::writeInt(std::string_view section, std::string_view key, int value)
{
    return writeString(section, key, std::optional<std::string_view>(std::to_string(value)));
}

bool MemoryProfile::writeBinary(std::string_view section, std::string_view key,
                                std::span<const std::byte> data)
{
    std::string text;
    text.reserve(data.size() * 2);
    for (std::byte b : data) {
        const auto c = static_cast<unsigned char>(b);
        text += kHexDigits[c >> 4];
        text += kHexDigits[c & 15];
    }
    return writeString(section, key, std::optional<std::string_view>(text));
}

bool MemoryProfile::deleteSection(std::string_view section)
{
    if (section.empty())
        return false;
    const auto removed = std::erase_if(data_->sections, [&](const Data::Section& s) {
        std::string_view rest;
        return SameName(s.name, section) || IsBelow(s.name, section, &rest);
    });
    if (removed == 0)
        return true;
    data_->reindex();
    return commit();
}

std::vector<std::string> MemoryProfile::subsections(std::string_view section) const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const Data::Section& s : data_->sections) {
        std::string_view rest;
        if (!IsBelow(s.name, section, &rest))
            continue;
        const std::string_view child = rest.substr(0, rest.find(kProfileSectionSeparator));
        if (!child.empty() && seen.insert(Folded(child)).second)
            names.emplace_back(child);
    }
    return names;
}

std::vector<std::string> MemoryProfile::keys(std::string_view section) const
{
    std::vector<std::string> names;
    if (const Data::Section* s = data_->find(section))
        for (const Data::Value& v : s->values)
            names.push_back(v.key);
    return names;
}

std::string MemoryProfile::toIniText() const
{
    std::string text;
    for (const Data::Section& s : data_->sections) {
        if (!text.empty())
            text += '\n';
        text += '[';
        text += Escape(s.name, Field::Section);
        text += "]\n";
        for (const Data::Value& v : s.values) {
            text += Escape(v.key, Field::Key);
            text += '=';
            text += Escape(v.text, Field::Value);
            text += '\n';
        }
    }
    return text;
}

std::string MemoryProfile::toIniText(std::size_t maxBytes, std::size_t* dropped) const
{
    const std::vector<Data::Section>& sections = data_->sections;
    // Every line escaped once; a section's cost is its header with the blank
    // line before it (counted for the first one too: the cut only errs small).
    std::vector<std::string> headers(sections.size());
    std::vector<std::vector<std::string>> lines(sections.size());
    std::vector<std::size_t> kept(sections.size());
    std::vector<std::vector<bool>> keep(sections.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        headers[i] = "[" + Escape(sections[i].name, Field::Section) + "]\n";
        total += headers[i].size() + 1;
        for (const Data::Value& v : sections[i].values) {
            lines[i].push_back(Escape(v.key, Field::Key) + "=" + Escape(v.text, Field::Value) + "\n");
            total += lines[i].back().size();
        }
        kept[i] = lines[i].size();
        keep[i].assign(lines[i].size(), true);
    }
    std::size_t left = 0;
    std::vector<bool> emit(sections.size(), true);
    // Sections without values hold nothing worth the room.
    for (std::size_t i = 0; i < sections.size() && total > maxBytes; ++i)
        if (kept[i] == 0) {
            emit[i] = false;
            total -= headers[i].size() + 1;
        }
    for (const bool written : {false, true}) {
        for (std::size_t i = sections.size(); i-- > 0 && total > maxBytes;) {
            for (std::size_t j = lines[i].size(); j-- > 0 && total > maxBytes;) {
                if (!keep[i][j] || sections[i].values[j].written != written)
                    continue;
                keep[i][j] = false;
                total -= lines[i][j].size();
                ++left;
                if (--kept[i] == 0) {
                    emit[i] = false;
                    total -= headers[i].size() + 1;
                }
            }
        }
    }
    if (dropped)
        *dropped = left;
    std::string text;
    text.reserve(total);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!emit[i])
            continue;
        if (!text.empty())
            text += '\n';
        text += headers[i];
        for (std::size_t j = 0; j < lines[i].size(); ++j)
            if (keep[i][j])
                text += lines[i][j];
    }
    return text;
}

bool MemoryProfile::fromIniText(std::string_view text)
{
    data_->sections.clear();
    data_->sectionIndex.clear();
    bool sound = true;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Values under a header that could not be read belong to no known
    // section, so they are skipped until the next sound header.
    Data::Section* current = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimBlanks(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            current = nullptr;
            if (line.size() < 2 || line.back() != ']') {
                sound = false;
                continue;
            }
            const auto name = Unescape(line.substr(1, line.size() - 2));
            if (name && !name->empty())
                current = &data_->findOrAdd(*name);
            else
                sound = false;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!current || equals == std::string_view::npos) {
            sound = false;
            continue;
        }
        const auto key = Unescape(TrimBlanks(line.substr(0, equals)));
        const auto value = Unescape(TrimBlanks(line.substr(equals + 1)));
        if (!key || key->empty() || !value) {
            sound = false;
            continue;
        }
        data_->set(*current, *key, *value, false);
    }
    return sound;
}

// ---- IniFileProfile --------------------------------------------------------

IniFileProfile::IniFileProfile(std::string path) : path_(std::move(path))
{
    RemoveStaleTemporaries(path_);
    SettingsText file = ReadSettingsFile(path_);
    if (file.notOurs) {
        writable_ = false;
        notice_ = Notice::kNotOurs;
        return;
    }
    const bool parsed = fromIniText(file.text);
    whole_ = file.whole && parsed;
    if (whole_)
        return;
    // Never write over settings that were not read whole: the user's file
    // stays, under another name, which the program then names.
    const auto kept = SetAside(path_);
    if (!kept) {
        writable_ = false;
        notice_ = Notice::kNotKept;
    } else if (!kept->empty()) {
        setAside_ = *kept;
        notice_ = Notice::kSetAside;
    }
}

void IniFileProfile::beginBatch() { ++batches_; }

bool IniFileProfile::endBatch()
{
    if (batches_ > 0)
        --batches_;
    if (batches_ > 0 || !dirty_)
        return true;
    return save();
}

bool IniFileProfile::commit()
{
    dirty_ = true;
    return batches_ > 0 ? true : save();
}

bool IniFileProfile::save()
{
    if (!writable_ || !MayReplace(path_))
        return false;
    const std::string folder = FolderOf(path_);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    std::string tempName = path_ + ".XXXXXX";
    FileDescriptor temp(::mkstemp(tempName.data()));
    if (temp.get() < 0)
        return false;
    // The new file keeps the mode of the one it replaces; a new one stays
    // private to its owner, as the temporary file is made.
    struct stat old {};
    if (::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(temp.get(), old.st_mode & 07777);
    // Never more than a start reads: values nobody wrote give way first.
    const std::string text = toIniText(kProfileMaxFileBytes, nullptr);
    const bool written = WriteAll(temp.get(), text) && ::fsync(temp.get()) == 0;
    const bool closed = temp.close();
    if (!written || !closed || ::rename(tempName.c_str(), path_.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return false;
    }
    // The rename reaches the disk too: a power cut cannot bring the old file back.
    if (FileSyncFolder(folder) != 0)
        return false;
    dirty_ = false;
    return true;
}

std::string ProfileDefaultPath(std::string_view applicationName)
{
    std::string folder;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        folder = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0] != '\0') {
            folder = home;
        } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
            folder = user->pw_dir;
        } else {
            folder = ".";
        }
        folder += "/.config";
    }
    std::string name(applicationName);
    std::replace(name.begin(), name.end(), '/', '_');
    return folder + "/Korvane/" + name + ".ini";
}

Profile* ProfileSetCurrent(Profile* profile) { return std::exchange(state.current, profile); }

Profile& ProfileCurrent() { return state.current ? *state.current : state.empty; }
