#pragma once
// The application profile: named sections of named text values, read with a
// default and written one value at a time, as the program's settings are kept.
//
// Section names are paths: "Graphics Filters\CGM" is the subsection "CGM" of
// "Graphics Filters" (one subsection per filter, each with its own values).
// Section and value names match without regard to ASCII case, and keep the
// spelling they were first written with. Every text is UTF-8 and any byte
// sequence round-trips.
//
// Start-up installs the program's profile with ProfileSetCurrent; engine code
// reaches it through ProfileCurrent().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Separates the parts of a section path.
constexpr char kProfileSectionSeparator = '\\';

class Profile {
public:
    virtual ~Profile() = default;

    // The value's text, or defaultValue when the value does not exist.
    virtual std::string getString(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const = 0;

    // The value read as a decimal integer (optional sign, surrounding blanks
    // allowed), or defaultValue when the value is missing, is not a number or
    // does not fit 32 bits.
    virtual int getInt(std::string_view section, std::string_view key, int defaultValue) const = 0;

    // The value decoded from the text writeBinary stores; nullopt when it is
    // missing or is not such a text.
    virtual std::optional<std::vector<std::byte>> getBinary(std::string_view section,
                                                            std::string_view key) const = 0;

    // Writes the text; std::nullopt (or nullptr) deletes the value. The section
    // is made when missing. Answers false when the change could not be stored.
    virtual bool writeString(std::string_view section, std::string_view key,
                             std::optional<std::string_view> value) = 0;
    bool writeString(std::string_view section, std::string_view key, std::nullptr_t)
    {
        return writeString(section, key, std::optional<std::string_view>());
    }
    bool writeString(std::string_view section, std::string_view key, const char* value)
    {
        return value ? writeString(section, key, std::optional<std::string_view>(value))
                     : writeString(section, key, std::optional<std::string_view>());
    }
    bool writeString(std::string_view section, std::string_view key, const std::string& value)
    {
        return writeString(section, key, std::optional<std::string_view>(value));
    }

    // Writes the number as decimal text.
    virtual bool writeInt(std::string_view section, std::string_view key, int value) = 0;

    // Writes bytes as text that getBinary reads back.
    virtual bool writeBinary(std::string_view section, std::string_view key,
                             std::span<const std::byte> data) = 0;

    // Deletes the section with its values and all its subsections.
    virtual bool deleteSection(std::string_view section) = 0;

    // Names of the direct subsections of a section ("" lists the top-level
    // sections), and names of a section's values; both in stored order.
    virtual std::vector<std::string> subsections(std::string_view section) const = 0;
    virtual std::vector<std::string> keys(std::string_view section) const = 0;

    // Between these (through ProfileBatch), changes are held and stored once
    // when the outermost batch ends; a write inside answers true once the
    // change is held. endBatch answers whether the held changes are stored.
    virtual void beginBatch() {}
    virtual bool endBatch() { return true; }
};

// Holds a profile's changes for the scope and stores them once at its end
// (settings written by the dozen at shut-down cost one save, not dozens).
class ProfileBatch {
public:
    explicit ProfileBatch(Profile& profile) : profile_(profile) { profile_.beginBatch(); }
    ~ProfileBatch()
    {
        if (!ended_)
            (void)profile_.endBatch();  // a destructor cannot report it; end() does
    }
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

    // Stores the held changes now; answers whether they are stored.
    bool end()
    {
        if (ended_)
            return true;
        ended_ = true;
        return profile_.endBatch();
    }

private:
    Profile& profile_;
    bool ended_ = false;
};

// Profile kept in memory only: for tests, and the base of the file profile.
class MemoryProfile : public Profile {
public:
    MemoryProfile();
    ~MemoryProfile() override;
    MemoryProfile(const MemoryProfile&) = delete;
    MemoryProfile& operator=(const MemoryProfile&) = delete;

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const override;
    int getInt(std::string_view section, std::string_view key, int defaultValue) const override;
    std::optional<std::vector<std::byte>> getBinary(std::string_view section,
                                                    std::string_view key) const override;
    using Profile::writeString;
    bool writeString(std::string_view section, std::string_view key,
                     std::optional<std::string_view> value) override;
    bool writeInt(std::string_view section, std::string_view key, int value) override;
    bool writeBinary(std::string_view section, std::string_view key,
                     std::span<const std::byte> data) override;
    bool deleteSection(std::string_view section) override;
    std::vector<std::string> subsections(std::string_view section) const override;
    std::vector<std::string> keys(std::string_view section) const override;

    // The profile as the text of a settings file, and the reverse: reading
    // replaces the whole content, skipping every line that is not sound, and
    // answers whether every line was sound.
    std::string toIniText() const;
    bool fromIniText(std::string_view text);

    // The same text cut to at most maxBytes by leaving out whole values: the
    // ones only read from a file go first, from the last one back, then the
    // ones written since (a section left without values goes with them).
    // dropped receives how many values were left out.
    std::string toIniText(std::size_t maxBytes, std::size_t* dropped) const;

protected:
    // Called after every change; the file profile saves here. Answers whether
    // the change is stored.
    virtual bool commit() { return true; }

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// Profile in a settings file of our own (INI style). The file is read once when
// the profile is made and written whole after every change (or once at the
// end of a batch), through a temporary file in the same folder that is synced
// and then renamed over it, so the file on disk is always either the old or
// the new content. The new file keeps the old one's mode; a new one is private.
//
// The file is the program's only when it is a regular file (or missing) of
// the user the program runs as. Anything else under its name is never read
// through, renamed or written through: a symbolic link (which could lead the
// save onto any file the user may write) or a file of another user leaves
// the program on its defaults for the session, and nothing is saved.
//
// Reading takes at most kProfileMaxFileBytes, in time linear in the file's
// size; a save never writes more than that, so what is written reads back
// whole. One that could not be read whole (cut at the size limit, unreadable,
// not a regular file, or with lines that are not sound) is never written
// over: it is moved aside under "<name>.damaged" (or "<name>.damaged-N") when
// the profile is made. notice() says what the user must be told about the
// file. Temporary files that killed saves left behind are removed when the
// profile is made.
class IniFileProfile : public MemoryProfile {
public:
    explicit IniFileProfile(std::string path);

    const std::string& path() const { return path_; }

    // Writes the current content again (also after an earlier failure).
    bool save();

    void beginBatch() override;
    bool endBatch() override;

    // What became of the file when the profile was made.
    enum class Notice {
        kNone,        // read whole, or missing
        kSetAside,    // not read whole; kept as setAside(), defaults in its place
        kNotKept,     // not read whole and could not be moved aside: nothing is saved
        kNotOurs,     // a link, or not the user's: not read, nothing is saved
    };
    Notice notice() const { return notice_; }

    // False when the file was there but could not be read whole.
    bool readWhole() const { return whole_; }
    // Where a file that was not read whole was kept; empty when none was.
    const std::string& setAside() const { return setAside_; }

protected:
    bool commit() override;

private:
    std::string path_;
    bool whole_ = true;
    bool writable_ = true;  // ours, and not a file that could not be moved aside
    bool dirty_ = false;
    int batches_ = 0;
    Notice notice_ = Notice::kNone;
    std::string setAside_;
};

// The settings file of an application: $XDG_CONFIG_HOME (or ~/.config when
// that is not set to an absolute path) + "/Korvane/" + application name +
// ".ini". A "/" in the name becomes "_".
std::string ProfileDefaultPath(std::string_view applicationName);

// Limit on the settings file read; anything beyond is ignored.
constexpr std::size_t kProfileMaxFileBytes = 4 * 1024 * 1024;

// Installs the process-wide profile (not owned; nullptr removes it) and answers
// the one installed before.
Profile* ProfileSetCurrent(Profile* profile);

// The installed profile; without one, a profile that holds nothing, answers
// every default and refuses every write.
Profile& ProfileCurrent();
