/*
 * Resolves a face name by a linear search of a constant table, falling back on the pitch and
 * family bits only when the name is empty; the views returned point at constants and never expire.
 */
#include "platform/font_table.h"

#include <cctype>

namespace {

struct FaceEntry {
    std::string_view face;
    std::string_view family;
};

// The families map to themselves, so a result can be looked up again unchanged.
constexpr FaceEntry kFaces[] = {
    {"MS Sans Serif", kFamilySans}, {"Helv", kFamilySans},          {"Helvetica", kFamilySans},
    {"Arial", kFamilySans},         {"System", kFamilySans},        {"MS Shell Dlg", kFamilySans},
    {"MS Shell Dlg 2", kFamilySans}, {"Small Fonts", kFamilySans},  {"Tahoma", kFamilySans},
    {"Verdana", kFamilySans},       {"Times New Roman", kFamilySerif}, {"Times", kFamilySerif},
    {"Tms Rmn", kFamilySerif},      {"MS Serif", kFamilySerif},     {"Courier New", kFamilyMono},
    {"Courier", kFamilyMono},       {"Fixedsys", kFamilyMono},      {"Terminal", kFamilyMono},
    {"Lucida Console", kFamilyMono}, {kFamilySans, kFamilySans},    {kFamilySerif, kFamilySerif},
    {kFamilyMono, kFamilyMono},
};

bool SameFace(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower is undefined for a negative char, such as a non-ASCII byte where
    // char is signed.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string_view FontFamilyFor(std::string_view face, std::uint8_t pitchAndFamily)
{
    if (face.empty()) {
        // Fields are masked and compared whole, since FF_MODERN (0x30) contains the bit of
        // FF_ROMAN (0x10).
        if ((pitchAndFamily & 0x03) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN)
            return kFamilyMono;
        if ((pitchAndFamily & 0xF0) == FF_ROMAN)
            return kFamilySerif;
        return kFamilySans;
    }
    // From here the pitch bits are ignored, even for an unknown face.
    for (const FaceEntry& e : kFaces)
        if (SameFace(e.face, face))
            return e.family;
    return {};
}
