#pragma once
// A file path, and optionally a copy of the image-file layer's 70-byte file
// information record, with the questions the program asks of paths.
//
// Paths are POSIX paths in UTF-8 with "/" between folders. Names that come
// from files written by older versions may use "\" and a drive prefix such as
// "C:"; the queries accept both separators and the drive colon, so such a name
// splits the same way. Queries answer their own strings, so one answer stays
// good while another is asked for. Character counts are in UTF-8 characters.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "store/text_string.h"

class CFileSpec {
public:
    static constexpr std::size_t kInfoBytes = 70;
    using InfoRecord = std::array<std::uint8_t, kInfoBytes>;

    CFileSpec();
    explicit CFileSpec(const char* text);
    explicit CFileSpec(const CTextString& path);
    explicit CFileSpec(const InfoRecord& info);  // empty path with a copy of info
    CFileSpec(const CFileSpec& other);
    CFileSpec& operator=(const CFileSpec& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~CFileSpec();

    // Takes the other's path; takes its information record when it has one,
    // else keeps the record held here.
    void Assign(const CFileSpec& other);

    const char* GetPath() const { return path_.Text(); }
    const CTextString& PathString() const { return path_; }

    // The path cut after its last separator. With withSeparator the answer
    // ends in a separator; without it a trailing separator is dropped when the
    // path has more than one (so "/" and "C:\" stay roots). A path without a
    // separator is answered whole.
    std::string GetFolder(bool withSeparator) const;
    // The text after the last separator or drive colon; empty when there is neither.
    std::string GetFileName() const;
    // From the last dot, dot included; empty when that dot is in a folder name or absent.
    std::string GetExtension() const;
    // The name without its extension (the whole path when it has no separator).
    std::string GetBaseName() const;
    // The path shortened to at most n characters for display, "..." in the middle.
    std::string GetShortDisplay(int n) const;
    // The extension is ext, ignoring ASCII case (ext with its dot, as ".tif").
    bool ExtensionIs(std::string_view ext) const;

    // The sibling name for a temporary copy: ".tif" becomes ".!tf", ".x"
    // becomes ".!x", and a name without extension gets ".!".
    void MakeBangName();
    bool IsBangName() const;

    const InfoRecord* Info() const { return info_.get(); }

private:
    CTextString path_;
    std::unique_ptr<InfoRecord> info_;
};

// True when text does not end in a separator, and for an empty text.
bool PathLacksBackslash(std::string_view text);
