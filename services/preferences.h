#pragma once
// The program's preferences in the application profile: the folders it keeps
// (papers, textures, tiles, mosaic files, palettes, plug-ins, the contact
// sheet's temporary folder, the last folder), the "Preferences" section, the
// image store's memory settings ("Virtual Memory") and the colour palette
// window's position ("Settings"/"PalettePos").
//
// Folders are POSIX paths and end with "/" once loaded. Profile texts longer
// than kPrefMaxTextChars characters are cut to that length. Memory figures are
// in KB, computed in 64 bits and capped where the option record stores them,
// so a large stored value never wraps into a small one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/option_record.h"
#include "platform/resource_table.h"

class HVAppServices;
class Profile;

// ---- the profile map ---------------------------------------------------------
// Every section and value the program keeps in its profile; the owner of each
// is named where it is read or written elsewhere.
inline constexpr std::string_view kProfileSettings = "Settings";
inline constexpr std::string_view kProfileWindowPos = "WindowPos";    // main frame
inline constexpr std::string_view kProfilePalettePos = "PalettePos";  // here
inline constexpr std::string_view kProfilePixelInfoPos = "PixelInfoPos";  // here
inline constexpr std::string_view kProfilePreviewPages = "PreviewPages";
inline constexpr std::string_view kProfileUserInterface = "User Interface";
inline constexpr std::string_view kProfileMonochromeUi = "MonochromeUI";
inline constexpr std::string_view kProfileVirtualMemory = "Virtual Memory";
inline constexpr std::string_view kProfileSpillFile1 = "SpillFile1";
inline constexpr std::string_view kProfileSpillFile2 = "SpillFile2";
inline constexpr std::string_view kProfileMinSysMemory = "MinSysMemory";
inline constexpr std::string_view kProfileMaxSysMemory = "MaxSysMemory";
inline constexpr std::string_view kProfileSpillFile1Reserve = "SpillFile1Reserve";
inline constexpr std::string_view kProfileSpillFile2Reserve = "SpillFile2Reserve";
inline constexpr std::string_view kProfileSpillFile1Min = "SpillFile1Min";
inline constexpr std::string_view kProfileSpillFile2Min = "SpillFile2Min";
inline constexpr std::string_view kProfileBitmaps = "Bitmaps";
inline constexpr std::string_view kProfilePapers = "Papers";
inline constexpr std::string_view kProfileTextures = "Textures";
inline constexpr std::string_view kProfileMosaicTextures = "Mosaic Textures";
inline constexpr std::array<std::string_view, 3> kProfileMosaicFiles = {"File1", "File2", "File3"};
inline constexpr std::string_view kProfilePalette = "Palette";
inline constexpr std::string_view kProfilePalettePath = "Path";
inline constexpr std::string_view kProfilePlugins = "Plugins";
inline constexpr std::string_view kProfilePlugInPath = "PlugInPath";
inline constexpr std::string_view kProfileContactSheet = "Contact Sheet";
inline constexpr std::string_view kProfileTempFilePath = "TempFilePath";
inline constexpr std::string_view kProfileSlideShow = "SlideShow";
inline constexpr std::string_view kProfilePreferences = "Preferences";
inline constexpr std::string_view kProfileImageResolution = "Image Resolution";
inline constexpr std::string_view kProfilePcdFullResolution = "PCD Full Resolution";
inline constexpr std::string_view kProfileDefaultUnits = "Default Units";
inline constexpr std::string_view kProfileSaveThumbnails = "Save Thumbnails";
inline constexpr std::string_view kProfilePrint = "Print";
inline constexpr std::string_view kProfileScreenAngles = "Screen Angles";
inline constexpr std::string_view kProfileScreenFrequencies = "Screen Frequencies";
inline constexpr std::string_view kProfileDotShape = "Dot Shape";
inline constexpr std::string_view kProfileOutputResolution = "Output Resolution";
inline constexpr std::string_view kProfileTransferCurves = "Transfer Curves";
inline constexpr std::string_view kProfilePrintFlags = "Print Flags";
inline constexpr std::string_view kProfileSeparationValues = "Separation Values";
inline constexpr std::string_view kProfileRecentFileList = "Recent File List";
inline constexpr std::string_view kProfileRecentFile1 = "File1";
inline constexpr std::string_view kProfileGraphicsFilters = "Graphics Filters";
inline constexpr std::string_view kProfileToolSettings = "Tool Settings";

// Longest text taken from the profile, in characters.
constexpr std::size_t kPrefMaxTextChars = 259;
// Longest spill folder the option record keeps, in characters.
constexpr std::size_t kSpillFolderMaxChars = 126;

// Default names of the three mosaic texture files.
constexpr std::array<std::uint32_t, 3> kStringMosaicFiles = {rid::str::kMosaicFile1, rid::str::kMosaicFile2,
                                                               rid::str::kMosaicFile3};

// Photo CD resolution commands, and the numbers they are saved as.
constexpr std::int16_t kPcdCommand1 = 5196;   // saved as kPcdSaved1
constexpr std::int16_t kPcdCommand4 = 5197;   // saved as kPcdSaved4; the default
constexpr std::int16_t kPcdCommand16 = 5198;  // saved as kPcdSaved16
constexpr int kPcdSaved1 = 1;
constexpr int kPcdSaved4 = 4;
constexpr int kPcdSaved16 = 16;

// Memory figures in KB.
constexpr std::int64_t kMemoryMinimumKb = 1024;
constexpr std::int64_t kMinSysMemoryCeilingKb = 4096;
constexpr std::int64_t kSmallMachineKb = 8192;      // below it MaxSysMemory is fixed
constexpr std::int64_t kSmallMachineMaxSysKb = 2048;
constexpr std::int64_t kMaxSysMemoryPercent = 75;
constexpr std::int64_t kSystemReserveKb = 2560;     // kept for the system
constexpr std::int64_t kUnknownPhysicalMemoryKb = 2048;

// Folders the program keeps; each but the mosaic files and the last folder
// ends with "/".
struct AppGlobalPaths {
    std::string programFolder;
    std::string paperFolder;
    std::string textureFolder;
    std::string tileFolder;
    std::array<std::string, 3> mosaicFiles;
    std::string paletteFolder;
    std::string pluginFolder;
    std::string contactSheetTempFolder;
    std::string lastFolder;
};

struct AppPreferences {
    int imageResolution = 1;                          // 0 or 1
    std::int16_t pcdResolution = kPcdCommand4;  // a kPcdCommand*
};

// The program's folders and preferences (one set per run).
AppGlobalPaths& AppPaths();
AppPreferences& AppPrefs();

// Start-up: the program folder (with "/") and the last folder (the current
// directory).
void AppInitFolders();

// The unit the user's locale measures in: centimetres for metric, inches
// otherwise.
std::int16_t DefaultUnitsFromLocale();

// Reads the folders and the "Preferences" section. The default unit and the
// thumbnail flag go to services. The recent-file list's first entry names the
// last folder, which also becomes the current directory.
void LoadPreferences(const Profile& profile, HVAppServices& services);
// Writes the "Preferences" section; "Default Units" is removed while it equals
// the locale's unit.
void SavePreferences(Profile& profile, const HVAppServices& services);
// The option record's print block in "Print": the halftone screens (angles
// and frequencies of the four plates, blank-separated), the dot shape, the
// output resolution, the transfer curves (the 44 points of the four plates),
// the screen and transfer flags, and the separation values the separation
// dialog sets (black generation, black strength, third value). Loading keeps the option record's own
// value for every entry that is missing or does not read as a whole set of
// numbers in their ranges; it runs before the print settings are seeded from
// the option record. SavePreferences writes them.
void LoadPrintSettings(const Profile& profile);
void SavePrintSettings(Profile& profile);

// The physical memory figure the memory settings are measured against: the
// machine's memory less what the system keeps, at least kMemoryMinimumKb, and
// kUnknownPhysicalMemoryKb when the machine reports nothing.
std::int64_t PhysicalMemoryFigureKb(std::uint64_t totalKb);

// The reader of "Virtual Memory" is LoadMemorySettings of the image store's
// start (document/store_startup.h).
// Writes the option record's spill folders and figures to "Virtual Memory".
void SaveMemorySettings(Profile& profile);

// Reads "Settings"/"PalettePos" into the option record: the shown bit of the
// window flags and the palette position, mapped from screen to the main
// window's client coordinates by screenToClient (identity when empty). Answers
// whether the palette is to be shown.
bool LoadPalettePosition(const Profile& profile,
                         const std::function<OptionPoint(OptionPoint)>& screenToClient);
// Writes "PalettePos" as the shown flag and the screen position.
void SavePalettePosition(Profile& profile, bool shown, OptionPoint screenPos);

// The pixel-information window as the last run left it ("Settings"/
// "PixelInfoPos": the shown flag and the screen position). Without a stored
// value it is hidden and has no place yet.
struct FloatingWindowPlace {
    bool shown = false;
    bool placed = false;
    OptionPoint screenPos{};
};
FloatingWindowPlace LoadPixelInfoPosition(const Profile& profile);
void SavePixelInfoPosition(Profile& profile, bool shown, OptionPoint screenPos);

// Makes path absolute (a relative one in the last folder) and stores its
// folder (without a trailing "/", a root keeps it) as the last folder. The
// program's current directory does not move: a folder it held could not be
// unmounted. An empty path does nothing.
void AppSetLastFolder(std::string_view path);
// A file name as the user means it: a relative one (a bare name typed or
// given) is read in the last folder; an absolute or empty one stays as it is.
std::string AppPathInLastFolder(std::string_view path);
// A name a file dialog answered: a relative one is in the folder it showed
// (itself in the last folder when relative).
std::string AppPathInFolder(std::string_view folder, std::string_view name);
const std::string& AppGetLastFolder();
const std::string& AppGetPluginFolder();

// Text helpers the loaders use: the text cut to maxChars UTF-8 characters, and
// a folder text with "/" appended when it lacks one (an empty text stays
// empty).
std::string PrefCutText(std::string_view text, std::size_t maxChars = kPrefMaxTextChars);
std::string PrefFolderText(std::string_view text);

// Back to the state before start-up (tests).
void PreferencesResetForTests();
