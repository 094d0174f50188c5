/*
 * Moves settings between the application profile and two places in memory: one global set of
 * folders and preferences, and the option record shared with other code. Loaders replace missing
 * or unusable entries with a default or keep the value already held, so a damaged profile never
 * stops a load. Profile texts are cut first and folders then get their ending "/". The program
 * folder must be known before the folder defaults can be built, so it is filled on first use. The
 * last folder serves as the base for relative file names, and setting it resolves the new path
 * against the old one. Printing numbers are accepted only as whole sets within their ranges, while
 * window positions are scanned more leniently.
 */
#include "services/preferences.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "services/ports.h"
#include "core/print_options.h"
#include "core/units.h"
#include "store/spill_file.h"

namespace {

// Folders below the program folder used when the profile names none.
constexpr std::string_view kPapersFolder = "PAPERS/";
constexpr std::string_view kTexturesFolder = "TEXTURES/";
constexpr std::string_view kTilesFolder = "TILES/";
constexpr std::string_view kPalettesFolder = "palettes/";
constexpr std::string_view kPluginsFolder = "PLUGINS/";

// Stands for "no position stored" in "PalettePos" and "WindowPos".
constexpr std::string_view kNoPosition = "*";
// Placed in the option record when the profile holds no readable palette position.
constexpr OptionPoint kPaletteDefaultPos = {-1, -1};

struct State {
    AppGlobalPaths paths;
    AppPreferences prefs;
};
// AppPaths and AppPrefs hand out references into this object. A reset assigns over it instead of
// replacing it, so references already taken stay valid and see the cleared values.
State g;

// In UTF-8 the bytes after a character's first one have 10 as their top bits. For "é", stored as
// C3 A9, C3 masks to C0 and starts a character, while A9 masks to 80 and continues it.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Scans a decimal number the way "%ld" does: blanks, an optional sign, digits;
// what follows is ignored. Too large a number saturates instead of wrapping.
// pos moves past what was read; nullopt when no digit is there.
std::optional<std::int64_t> ScanNumber(std::string_view text, std::size_t& pos)
{
    // Works on a copy of pos, so a failed scan leaves the caller's position where it was.
    std::size_t i = pos;
    // The cast to unsigned char is needed because isspace and isdigit are undefined for negative
    // char values, which bytes above 7F can be.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // The limit is tested before multiplying, since signed overflow is undefined. From
        // 922337203685477580 a next digit 7 gives exactly kMax, while 8 fails the test and
        // saturates. Once at kMax the value stays there, but the remaining digits are still
        // consumed so that the next scan starts after the whole number.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    pos = i;
    // Negating cannot overflow, because value lies between 0 and kMax.
    return negative ? -value : value;
}

// Clamps before narrowing, so 5000000000 becomes 2147483647 and not some unrelated smaller number.
std::int32_t CapToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::string ProgramFolderText()
{
    // Filled on first use, so LoadPreferences gets a program folder even when AppInitFolders has
    // not run.
    if (g.paths.programFolder.empty())
        g.paths.programFolder = PrefFolderText(ProgramFolder().string());
    return g.paths.programFolder;
}

// A folder setting: the profile's text cut and ended with "/", or the default.
std::string ReadFolder(const Profile& profile, std::string_view section, std::string_view key,
                       const std::string& defaultFolder)
{
    // The cut comes before the slash is added, so a text of 259 characters without one ends up 260
    // long.
    std::string text = PrefCutText(profile.getString(section, key, ""));
    return text.empty() ? defaultFolder : PrefFolderText(text);
}

// A spill folder can take a file: a new file of a name no one else uses is
// created and removed again, so nothing that exists there is ever touched.
}  // namespace

AppGlobalPaths& AppPaths() { return g.paths; }
AppPreferences& AppPrefs() { return g.prefs; }

// Also empties the program folder, which the next LoadPreferences then looks up again.
void PreferencesResetForTests() { g = State{}; }

void AppInitFolders()
{
    g.paths.programFolder = PrefFolderText(ProgramFolder().string());
    // Kept as the system gives it, without an added "/"; AppPathInLastFolder adds one when it
    // joins a name.
    g.paths.lastFolder = CurrentFolder().string();
}

// Counts only bytes that start a character, so a cut never splits one. With maxChars 2, "aéb" is
// cut when "b" is reached and yields the three bytes of "aé". Text with no more than maxChars
// characters comes back whole.
std::string PrefCutText(std::string_view text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(text[i]))
            continue;
        if (chars == maxChars)
            return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::string PrefFolderText(std::string_view text)
{
    std::string folder(text);
    // The empty check keeps "no folder" from turning into "/", the root, and also guards back(),
    // which is undefined on an empty string.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::int16_t DefaultUnitsFromLocale() { return UnitsLocaleDefault(); }

void LoadPreferences(const Profile& profile, HVAppServices& services)
{
    const std::string program = ProgramFolderText();
    AppGlobalPaths& paths = g.paths;

    paths.paperFolder =
        ReadFolder(profile, kProfileBitmaps, kProfilePapers, program + std::string(kPapersFolder));
    paths.textureFolder = ReadFolder(profile, kProfileBitmaps, kProfileTextures,
                                     program + std::string(kTexturesFolder));
    // An entry that is missing or empty falls back to the resource string at the same index, so
    // the two name tables must stay in step. These are file names, so no "/" is added.
    for (std::size_t i = 0; i < paths.mosaicFiles.size(); ++i) {
        std::string file =
            PrefCutText(profile.getString(kProfileMosaicTextures, kProfileMosaicFiles[i], ""));
        paths.mosaicFiles[i] =
            file.empty() ? PrefCutText(LoadResString(kStringMosaicFiles[i])) : file;
    }
    // Tiles come from the same setting as textures: moving one moves both.
    paths.tileFolder = ReadFolder(profile, kProfileBitmaps, kProfileTextures,
                                  program + std::string(kTilesFolder));
    paths.paletteFolder = ReadFolder(profile, kProfilePalette, kProfilePalettePath,
                                     program + std::string(kPalettesFolder));
    paths.pluginFolder = ReadFolder(profile, kProfilePlugins, kProfilePlugInPath,
                                    program + std::string(kPluginsFolder));

    // Only an absolute folder will do; a relative one would move with the
    // current directory.
    std::string temp = PrefCutText(profile.getString(kProfileContactSheet, kProfileTempFilePath, ""));
    paths.contactSheetTempFolder = (temp.empty() || temp.front() != '/') ? program : PrefFolderText(temp);
    // The caption loader is an optional hook; when none is set the step is skipped.
    if (auto& captions = AppSubsystems().contactSheetCaptionLoad)
        captions();

    // The current value is the fallback for a missing entry, and any stored number other than 0
    // becomes 1.
    g.prefs.imageResolution =
        profile.getInt(kProfilePreferences, kProfileImageResolution, g.prefs.imageResolution) != 0 ? 1
                                                                                                   : 0;
    // The profile keeps the small saved numbers, not the command values. A missing entry reads as
    // 0 and, like any unknown number, takes the default branch.
    switch (profile.getInt(kProfilePreferences, kProfilePcdFullResolution, 0)) {
    case kPcdSaved1: g.prefs.pcdResolution = kPcdCommand1; break;
    case kPcdSaved16: g.prefs.pcdResolution = kPcdCommand16; break;
    default: g.prefs.pcdResolution = kPcdCommand4; break;
    }
    // The locale's unit must be the fallback here, because SavePreferences removes the entry when
    // the chosen unit equals it.
    services.SetDefaultUnits(static_cast<std::int16_t>(
        profile.getInt(kProfilePreferences, kProfileDefaultUnits, DefaultUnitsFromLocale())));
    services.SetSaveThumbnails(
        static_cast<std::int16_t>(profile.getInt(kProfilePreferences, kProfileSaveThumbnails, 0)));

    AppSetLastFolder(profile.getString(kProfileRecentFileList, kProfileRecentFile1, ""));
}

namespace {

// Ranges of the stored print values: angles in hundredths of a degree,
// frequencies in hundredths of a line per inch, the four dot shapes, curve
// points in percent; the flags keep the screen choice and the transfer switch.
constexpr int kAngleMax = 9000;
// 4000 to 25000 stands for 40 to 250 lines per inch.
constexpr int kFrequencyMin = 4000;
constexpr int kFrequencyMax = 25000;
constexpr int kDotShapeLast = 3;
constexpr int kCurvePointMax = 100;
// The largest value a 16-bit signed integer holds, which is the type the resolution is read into.
constexpr int kResolutionMax = 32767;
constexpr std::uint32_t kStoredPrintFlags = kPrintFlagTableScreens | kPrintFlagConventionalScreens |
                                            kPrintFlagPrinterScreens | kPrintFlagApplyTransfer;

// Exactly count whole numbers between low and high, separated by blanks.
std::optional<std::vector<int>> ReadNumbers(const Profile& profile, std::string_view key, std::size_t count,
                                            int low, int high)
{
    const std::string text = profile.getString(kProfilePrint, key, "");
    std::vector<int> numbers;
    const char* at = text.c_str();
    const char* end = at + text.size();
    while (at < end) {
        while (at < end && *at == ' ')
            ++at;
        if (at == end)
            break;
        int value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        // One bad number rejects the whole set. The character after a number must be a blank or
        // the end, so "45.5" and "45x" fail, and from_chars reports a number too large for int.
        // The size test comes before the push, so an extra number is refused as soon as it is
        // read.
        if (error != std::errc() || (next < end && *next != ' ') || value < low || value > high ||
            numbers.size() == count)
            return std::nullopt;
        numbers.push_back(value);
        at = next;
    }
    // Catches sets that are too short, including the empty text of a missing entry.
    if (numbers.size() != count)
        return std::nullopt;
    return numbers;
}

// Produces the form ReadNumbers accepts: decimal numbers with one blank between them and none at
// the ends.
template <typename Range>
std::string WriteNumbers(const Range& values)
{
    std::string text;
    for (const auto v : values) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(static_cast<int>(v));
    }
    return text;
}

// The array's size sets how many numbers are required, and out is left untouched unless all of
// them pass. The cast to the element type is unchecked, so low and high must fit that type.
template <typename Array>
void ReadInto(const Profile& profile, std::string_view key, int low, int high, Array& out)
{
    if (const auto numbers = ReadNumbers(profile, key, out.size(), low, high))
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<typename Array::value_type>((*numbers)[i]);
}

}  // namespace

void LoadPrintSettings(const Profile& profile)
{
    OptionRecord& o = *OptionsGet();
    ReadInto(profile, kProfileScreenAngles, 0, kAngleMax, o.screenAngles);
    ReadInto(profile, kProfileScreenFrequencies, kFrequencyMin, kFrequencyMax, o.screenFrequencies);
    // A single value is wrapped in a one-element array so that ReadInto can serve it. It starts
    // with the current value, so a rejected entry writes the same value back.
    std::array<std::int16_t, 1> shape{o.printValue};
    ReadInto(profile, kProfileDotShape, 0, kDotShapeLast, shape);
    o.printValue = shape[0];
    std::array<std::int16_t, 1> resolution{o.printMeasures[0]};
    ReadInto(profile, kProfileOutputResolution, 1, kResolutionMax, resolution);
    o.printMeasures[0] = resolution[0];
    // The points are stored plate after plate, 11 each: point 3 of plate 2 is number 2 * 11 + 3 =
    // 25. Asking for exactly 44 keeps that index inside the vector.
    if (const auto points = ReadNumbers(profile, kProfileTransferCurves, 4 * 11, 0, kCurvePointMax))
        for (std::size_t plate = 0; plate < o.transferTables.size(); ++plate)
            for (std::size_t i = 0; i < o.transferTables[plate].size(); ++i)
                o.transferTables[plate][i] = static_cast<std::uint8_t>((*points)[plate * 11 + i]);
    // The range test alone would let through a smaller number with a foreign bit set, so the mask
    // test rejects those too. Only the stored bits are then replaced; the record's other print
    // flags survive.
    if (const auto flags = ReadNumbers(profile, kProfilePrintFlags, 1, 0, static_cast<int>(kStoredPrintFlags));
        flags && (static_cast<std::uint32_t>((*flags)[0]) & ~kStoredPrintFlags) == 0)
        o.printFlags = (o.printFlags & ~kStoredPrintFlags) | static_cast<std::uint32_t>((*flags)[0]);
    // Each of the three has its own bounds, those of the separation dialog.
    if (const auto values = ReadNumbers(profile, kProfileSeparationValues, 3, kBlackNone, kThirdValueMax);
        values && (*values)[0] <= kBlackGcr && (*values)[1] >= kBlackStrengthMin &&
        (*values)[1] <= kBlackStrengthMax && (*values)[2] >= kThirdValueMin)
        for (std::size_t i = 0; i < o.separationValues.size(); ++i)
            o.separationValues[i] = static_cast<std::int16_t>((*values)[i]);
}

void SavePrintSettings(Profile& profile)
{
    const OptionRecord& o = *OptionsGet();
    profile.writeString(kProfilePrint, kProfileScreenAngles, WriteNumbers(o.screenAngles));
    profile.writeString(kProfilePrint, kProfileScreenFrequencies, WriteNumbers(o.screenFrequencies));
    profile.writeInt(kProfilePrint, kProfileDotShape, o.printValue);
    profile.writeInt(kProfilePrint, kProfileOutputResolution, o.printMeasures[0]);
    std::vector<int> points;
    for (const auto& plate : o.transferTables)
        points.insert(points.end(), plate.begin(), plate.end());
    profile.writeString(kProfilePrint, kProfileTransferCurves, WriteNumbers(points));
    // Masked to the stored bits because LoadPrintSettings refuses an entry containing any other.
    profile.writeInt(kProfilePrint, kProfilePrintFlags, static_cast<int>(o.printFlags & kStoredPrintFlags));
    profile.writeString(kProfilePrint, kProfileSeparationValues, WriteNumbers(o.separationValues));
}

void SavePreferences(Profile& profile, const HVAppServices& services)
{
    profile.writeInt(kProfilePreferences, kProfileImageResolution, g.prefs.imageResolution);
    // Any command other than the two tested below is saved as 4, matching the default branch in
    // LoadPreferences.
    int pcd = kPcdSaved4;
    if (g.prefs.pcdResolution == kPcdCommand1)
        pcd = kPcdSaved1;
    else if (g.prefs.pcdResolution == kPcdCommand16)
        pcd = kPcdSaved16;
    profile.writeInt(kProfilePreferences, kProfilePcdFullResolution, pcd);
    std::int16_t unit = HVAppServices::GetDefaultUnits();
    // A null text removes the entry, so a user who keeps the locale's unit follows the locale if
    // it changes later.
    if (unit == DefaultUnitsFromLocale())
        profile.writeString(kProfilePreferences, kProfileDefaultUnits, nullptr);
    else
        profile.writeInt(kProfilePreferences, kProfileDefaultUnits, unit);
    profile.writeInt(kProfilePreferences, kProfileSaveThumbnails, services.GetSaveThumbnails());
    if (auto& captions = AppSubsystems().contactSheetCaptionSave)
        captions();
    SavePrintSettings(profile);
}

std::int64_t PhysicalMemoryFigureKb(std::uint64_t totalKb)
{
    if (totalKb == 0)
        return kUnknownPhysicalMemoryKb;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Capped before the cast, so a huge unsigned figure cannot turn negative.
    auto total = static_cast<std::int64_t>(std::min(totalKb, kMax));
    // With 8192 KB the result is 8192 - 2560 = 5632. With 3000 KB only 440 would remain, so the
    // minimum of 1024 is returned.
    return std::max(total - kSystemReserveKb, kMemoryMinimumKb);
}

void SaveMemorySettings(Profile& profile)
{
    const OptionRecord* options = OptionsGet();
    profile.writeString(kProfileVirtualMemory, kProfileSpillFile1, std::string(options->spillFolder1));
    profile.writeString(kProfileVirtualMemory, kProfileSpillFile2, std::string(options->spillFolder2));
    const std::pair<std::string_view, std::int32_t> figures[] = {
        {kProfileMinSysMemory, options->minSysMemory},
        {kProfileMaxSysMemory, options->maxSysMemory},
        {kProfileSpillFile1Reserve, options->spillFile1Reserve},
        {kProfileSpillFile2Reserve, options->spillFile2Reserve},
        {kProfileSpillFile1Min, options->spillFile1Min},
        {kProfileSpillFile2Min, options->spillFile2Min},
    };
    for (const auto& [key, value] : figures)
        profile.writeString(kProfileVirtualMemory, key, std::to_string(value));
}

bool LoadPalettePosition(const Profile& profile,
                         const std::function<OptionPoint(OptionPoint)>& screenToClient)
{
    OptionRecord* options = OptionsGet();
    std::string text = profile.getString(kProfileSettings, kProfilePalettePos, kNoPosition);
    if (text != kNoPosition) {
        std::size_t pos = 0;
        // Each scan continues where the previous one stopped and runs only if that one succeeded,
        // so y holds a value only when all three numbers were read. "1 40 60" gives shown, x 40
        // and y 60.
        auto shown = ScanNumber(text, pos);
        auto x = shown ? ScanNumber(text, pos) : std::nullopt;
        auto y = x ? ScanNumber(text, pos) : std::nullopt;
        if (y) {
            // Only 1 means shown; any other number hides the palette but its position is still
            // used.
            bool show = *shown == 1;
            if (show)
                options->windowFlags |= kOptionsWindowPaletteShown;
            else
                options->windowFlags &= ~kOptionsWindowPaletteShown;
            OptionPoint screen = {CapToInt32(*x), CapToInt32(*y)};
            options->palettePos = screenToClient ? screenToClient(screen) : screen;
            return show;
        }
    }
    // Reached when nothing is stored or the text is incomplete, such as "1 40". The palette is
    // then shown at the default position, which is not passed through screenToClient.
    options->windowFlags |= kOptionsWindowPaletteShown;
    options->palettePos = kPaletteDefaultPos;
    return true;
}

// Takes screen coordinates, because LoadPalettePosition maps the stored numbers from screen to
// client; saving client coordinates would shift the palette on the next load.
void SavePalettePosition(Profile& profile, bool shown, OptionPoint screenPos)
{
    // Ample room: the flag, two blanks, two 32-bit numbers of up to 11 characters and the ending
    // zero need 26 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%d %d %d", shown ? 1 : 0, screenPos.x, screenPos.y);
    profile.writeString(kProfileSettings, kProfilePalettePos, text);
}

FloatingWindowPlace LoadPixelInfoPosition(const Profile& profile)
{
    FloatingWindowPlace place;
    const std::string text = profile.getString(kProfileSettings, kProfilePixelInfoPos, kNoPosition);
    if (text == kNoPosition)
        return place;
    std::size_t pos = 0;
    auto shown = ScanNumber(text, pos);
    auto x = shown ? ScanNumber(text, pos) : std::nullopt;
    auto y = x ? ScanNumber(text, pos) : std::nullopt;
    // An incomplete text counts as no text: the window stays hidden and unplaced, unlike the
    // palette, which is shown by default.
    if (!y)
        return place;
    place.shown = *shown == 1;
    // Tells a stored position from the zero default of screenPos, so a caller should test it
    // before using the coordinates.
    place.placed = true;
    place.screenPos = OptionPoint{CapToInt32(*x), CapToInt32(*y)};
    return place;
}

void SavePixelInfoPosition(Profile& profile, bool shown, OptionPoint screenPos)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d %d %d", shown ? 1 : 0, screenPos.x, screenPos.y);
    profile.writeString(kProfileSettings, kProfilePixelInfoPos, text);
}

void AppSetLastFolder(std::string_view path)
{
    if (path.empty())
        return;
    // The folder is only remembered, never entered: a program that works in
    // the folder of its last file keeps that file's disk busy, and the user
    // could not unmount a removable disk a picture was just saved to.
    const std::filesystem::path absolute(AppPathInLastFolder(path));
    // Still relative only when no base folder could be found; the old last folder is then kept.
    if (!absolute.is_absolute())
        return;
    // Drops the part after the last "/": "/a/b.tif" gives "/a", "/b.tif" gives "/", and "/a/b/"
    // gives "/a/b".
    std::filesystem::path folder = absolute.parent_path();
    if (folder.empty())
        folder = absolute.root_path();
    g.paths.lastFolder = folder.string();
}

std::string AppPathInLastFolder(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return std::string(path);
    std::string folder = g.paths.lastFolder;
    if (folder.empty() || folder.front() != '/') {
        // No folder remembered yet: the one the program started in.
        std::error_code error;
        // The overload taking an error code reports a failure, such as a deleted current
        // directory, without throwing. The name then goes back unchanged, so callers that need an
        // absolute path must check for one.
        folder = std::filesystem::current_path(error).string();
        if (error || folder.empty())
            return std::string(path);
    }
    if (folder.back() != '/')
        folder += '/';
    return folder + std::string(path);
}

std::string AppPathInFolder(std::string_view folder, std::string_view name)
{
    // An absolute name ignores the dialog's folder, and an empty name stays empty instead of
    // becoming the folder itself.
    if (name.empty() || name.front() == '/' || folder.empty())
        return AppPathInLastFolder(name);
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    // Resolving the joined path handles a relative folder too: with last folder "/home", folder
    // "sub" and name "a.tif" give "/home/sub/a.tif".
    return AppPathInLastFolder(path + std::string(name));
}

const std::string& AppGetLastFolder() { return g.paths.lastFolder; }
const std::string& AppGetPluginFolder() { return g.paths.pluginFolder; }
