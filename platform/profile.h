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
    // replaces the whole content, skipping every line that is not sound.
    std::string toIniText() const;
    void fromIniText(std::string_view text);

protected:
    // Called after every change; the file profile saves here. Answers whether
    // the change is stored.
    virtual bool commit() { return true; }

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// Profile in a settings file of our own (INI style). The file is read once when
// the profile is made and written whole after every change, through a
// temporary file in the same folder that is then renamed over it, so the file
// on disk is always either the old or the new content.
class IniFileProfile : public MemoryProfile {
public:
    explicit IniFileProfile(std::string path);

    const std::string& path() const { return path_; }

    // Writes the current content again (also after an earlier failure).
    bool save();

protected:
    bool commit() override { return save(); }

private:
    std::string path_;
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
