/*
 * Exercises how the program's settings travel between a key-and-value profile and the shared state
 * that the rest of the program reads: folder paths, image preferences, default units, print
 * values, memory figures and floating window places. Tests fill a MemoryProfile or the shared
 * state, call a load or save function, and compare the other side. Since that state outlives a
 * single test, the fixture resets it before and after each one, and replaces the program folder,
 * locale and string table with fixed ones so that expected values do not depend on the machine.
 * Tables of cases cover damaged, missing and out-of-range values, mostly with the fallback each
 * must give.
 */
#include "services/preferences.h"
#include "core/print_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "services/ports.h"
#include "core/option_record.h"
#include "core/units.h"
#include "document/store_startup.h"

namespace preferences_test {

namespace fs = std::filesystem;

namespace {

// The expected default folders are built from this path. It is only compared as text, so it need
// not exist on the machine running the tests.
constexpr const char* kProgram = "/opt/vistrl";

// Each test gets its own empty profile and temporary folder, but the options, paths, locale and
// string source are global. A test that changes another global, such as an environment variable or
// a subsystem hook, has to restore it itself.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kept for two purposes: TearDown returns here, and several tests compare against it to
        // show that loading or setting a folder does not change the process's current directory.
        savedCwd_ = fs::current_path();
        PreferencesResetForTests();
        OptionsInitDefaults();
        SystemInfoOverrides overrides;
        overrides.programFolder = [] { return fs::path(kProgram); };
        SetSystemInfoOverrides(overrides);
        LocaleInfo metric;
        // A metric locale makes centimetres the default unit, which the unit tests below rely on.
        metric.measurement = kMeasureMetric;
        SetLocaleInfo(metric);
        // Supplies the default mosaic names: 20104 - 20103 = 1 gives "mosaic1.bmp", and 20106
        // gives "mosaic3.bmp". Other ids have no string.
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            if (id >= 20104 && id <= 20106)
                return "mosaic" + std::to_string(id - 20103) + ".bmp";
            return std::nullopt;
        });
        // This must be a writable array, not a pointer to a literal, because mkdtemp replaces the
        // X characters in place with the name it creates.
        char pattern[] = "/tmp/prefs_test_XXXXXX";
        // A fatal failure here ends SetUp and skips the test body, so no test runs with an empty
        // temp_ and builds paths from the root.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp_ = pattern;
    }
    void TearDown() override
    {
        // Leave any folder below temp_ before it is deleted, so that the process is not left in a
        // directory that no longer exists.
        fs::current_path(savedCwd_);
        // The overload taking an error code reports a failed removal through it instead of
        // throwing, so the global resets below still run.
        std::error_code ignored;
        fs::remove_all(temp_, ignored);
        SetStringSource(nullptr);
        ResetSystemInfoForTests();
        PreferencesResetForTests();
        OptionsInitDefaults();
    }

    fs::path savedCwd_;
    std::string temp_;
    MemoryProfile profile_;
    HVAppServices services_;
};

TEST_F(PreferencesTest, EmptyProfileGivesTheDefaults)
{
    // Bit 0x8 lies outside the unit bits. It is set so that the later check shows the locale's
    // unit being merged into the flags instead of replacing them.
    OptionsGet()->interfaceFlags = 0x8;  // unit bits 0: not yet set
    LoadPreferences(profile_, services_);
    const AppGlobalPaths& p = AppPaths();
    EXPECT_EQ(p.programFolder, "/opt/vistrl/");
    EXPECT_EQ(p.paperFolder, "/opt/vistrl/PAPERS/");
    EXPECT_EQ(p.textureFolder, "/opt/vistrl/TEXTURES/");
    EXPECT_EQ(p.tileFolder, "/opt/vistrl/TILES/");
    EXPECT_EQ(p.paletteFolder, "/opt/vistrl/palettes/");
    EXPECT_EQ(p.pluginFolder, "/opt/vistrl/PLUGINS/");
    EXPECT_EQ(AppGetPluginFolder(), "/opt/vistrl/PLUGINS/");
    EXPECT_EQ(p.contactSheetTempFolder, "/opt/vistrl/");
    // Defaults from the string source come through as bare file names, without the program folder
    // in front.
    EXPECT_EQ(p.mosaicFiles[0], "mosaic1.bmp");
    EXPECT_EQ(p.mosaicFiles[1], "mosaic2.bmp");
    EXPECT_EQ(p.mosaicFiles[2], "mosaic3.bmp");
    EXPECT_EQ(AppPrefs().imageResolution, 1);
    EXPECT_EQ(AppPrefs().pcdResolution, kPcdCommand4);
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), kUnitCentimetres) << "the metric locale's unit";
    EXPECT_EQ(OptionsGet()->interfaceFlags, 0x8u | kUnitCentimetres);
    EXPECT_EQ(services_.GetSaveThumbnails(), 0);
    EXPECT_EQ(fs::current_path(), savedCwd_) << "no recent file: the current folder stays";
}

TEST_F(PreferencesTest, ContactSheetCaptionsAreReadAndWrittenWithThePreferences)
{
    // The caption options are read after the contact sheet's folder is known
    // and before the "Preferences" section, and written after it.
    std::vector<std::string> log;
    // The hooks capture the local log by reference, so they have to be cleared before this test
    // returns. Each records state that reveals how far the load or save has got when it is called.
    AppSubsystems().contactSheetCaptionLoad = [&] {
        log.push_back("load " + AppPaths().contactSheetTempFolder + " " + std::to_string(AppPrefs().imageResolution));
    };
    AppSubsystems().contactSheetCaptionSave = [&] {
        log.push_back("save " + profile_.getString("Preferences", "Save Thumbnails", "-"));
    };
    profile_.writeString("Contact Sheet", "TempFilePath", "/var/tmp");
    // Zero differs from the default of 1, so the value seen by the load hook tells whether the
    // "Preferences" section has been read yet.
    profile_.writeString("Preferences", "Image Resolution", "0");
    LoadPreferences(profile_, services_);
    SavePreferences(profile_, services_);
    // Drop the hooks while log still exists; the fixture's resets are not relied on to do it.
    AppSubsystems() = {};
    // "load /var/tmp/ 1" shows the folder already read, with its slash added, but the image
    // resolution still at its default. "save 0" shows the thumbnail setting already written; had
    // the hook run earlier, the fallback "-" would appear.
    EXPECT_EQ(log, (std::vector<std::string>{"load /var/tmp/ 1", "save 0"}));
}

TEST_F(PreferencesTest, FoldersFromTheProfileEndWithASlash)
{
    profile_.writeString("Bitmaps", "Papers", "/data/papers");
    profile_.writeString("Bitmaps", "Textures", "/data/tex");
    profile_.writeString("Palette", "Path", "/data/pal/");
    profile_.writeString("Plugins", "PlugInPath", "/usr/lib/vistrl/plug ins");
    // Only the second of three files is stored, to show that each mosaic entry falls back to its
    // own default independently.
    profile_.writeString("Mosaic Textures", "File2", "/data/m/two.bmp");
    LoadPreferences(profile_, services_);
    const AppGlobalPaths& p = AppPaths();
    EXPECT_EQ(p.paperFolder, "/data/papers/");
    EXPECT_EQ(p.textureFolder, "/data/tex/");
    EXPECT_EQ(p.tileFolder, "/data/tex/") << "textures move the tiles with them";
    EXPECT_EQ(p.paletteFolder, "/data/pal/");
    EXPECT_EQ(p.pluginFolder, "/usr/lib/vistrl/plug ins/");
    EXPECT_EQ(p.mosaicFiles[0], "mosaic1.bmp");
    EXPECT_EQ(p.mosaicFiles[1], "/data/m/two.bmp") << "a file is not a folder: no slash";
    EXPECT_EQ(p.mosaicFiles[2], "mosaic3.bmp");
}

TEST_F(PreferencesTest, ContactSheetFolderMustBeAbsolute)
{
    // The cases share one profile and run in order, so a rejected folder must return to the
    // program folder and not keep the one accepted before it. A name that does not start with a
    // slash counts as relative, which includes a drive-letter path; the root must not gain a
    // second slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/var/tmp/sheets", "/var/tmp/sheets/"},
        {"/", "/"},
        {"sheets", "/opt/vistrl/"},
        {"C:\\TEMP\\", "/opt/vistrl/"},
        {"", "/opt/vistrl/"},
    };
    for (const auto& [stored, expected] : cases) {
        profile_.writeString("Contact Sheet", "TempFilePath", stored);
        LoadPreferences(profile_, services_);
        EXPECT_EQ(AppPaths().contactSheetTempFolder, expected) << stored;
    }
}

TEST_F(PreferencesTest, LongTextsAreCutAt259Characters)
{
    // The folder is 300 characters long with its leading slash. The limit applies before the
    // closing slash is added, so a cut folder ends up with 260 characters, while a cut file name
    // stays at 259.
    std::string longFolder = "/" + std::string(299, 'p');
    std::string accented;
    for (int i = 0; i < 300; ++i)
        accented += "\xC3\xA9";  // two bytes, one character
    profile_.writeString("Bitmaps", "Papers", longFolder);
    profile_.writeString("Palette", "Path", "/" + accented);
    profile_.writeString("Mosaic Textures", "File1", longFolder);
    LoadPreferences(profile_, services_);
    EXPECT_EQ(AppPaths().paperFolder, longFolder.substr(0, 259) + "/");
    EXPECT_EQ(AppPaths().mosaicFiles[0], longFolder.substr(0, 259));
    // The slash and 258 accented letters make 259 characters. Since substr counts bytes, those
    // letters need 258 * 2 = 516 of them; a limit counted in bytes would give a much shorter text.
    EXPECT_EQ(AppPaths().paletteFolder, "/" + accented.substr(0, 258 * 2) + "/")
        << "cut by characters, never inside one";
    // The limit is inclusive: a text of exactly that length is returned whole.
    EXPECT_EQ(PrefCutText("abc", 2), "ab");
    EXPECT_EQ(PrefCutText("abc", 3), "abc");
}

// One value followed through a load and a save: stored is what the profile holds, loaded what the
// program then keeps in memory, and saved what it writes back.
struct PreferenceCase {
    const char* name;
    int stored;
    int loaded;
    int saved;
};

// A stored number that is not one of the choices loads as command 4, and the next save writes 4,
// so the bad number does not survive a load and save.
TEST_F(PreferencesTest, PhotoCdResolutionLoadsAndSaves)
{
    const PreferenceCase cases[] = {
        {"1 is the first command", 1, kPcdCommand1, 1},
        {"16 is the last command", 16, kPcdCommand16, 16},
        {"4 is the default command", 4, kPcdCommand4, 4},
        {"7 is not a choice", 7, kPcdCommand4, 4},
        {"0 is not a choice", 0, kPcdCommand4, 4},
    };
    for (const PreferenceCase& c : cases) {
        profile_.writeInt("Preferences", "PCD Full Resolution", c.stored);
        LoadPreferences(profile_, services_);
        EXPECT_EQ(AppPrefs().pcdResolution, c.loaded) << c.name;
        // A fresh profile holds only what the save writes; saving into profile_ would let the
        // stored input pass for output.
        MemoryProfile out;
        SavePreferences(out, services_);
        EXPECT_EQ(out.getString("Preferences", "PCD Full Resolution", "?"), std::to_string(c.saved))
            << c.name;
    }
}

TEST_F(PreferencesTest, ImageResolutionAndThumbnailsRoundTrip)
{
    // The loaded and saved columns describe the image resolution, which is reduced to 0 or 1. The
    // thumbnail value is compared with stored instead, because it passes through unchanged: 5
    // becomes 1 for the former and stays 5 for the latter.
    const PreferenceCase cases[] = {
        {"zero is off", 0, 0, 0},
        {"one is on", 1, 1, 1},
        {"any nonzero is on", 5, 1, 1},
    };
    for (const PreferenceCase& c : cases) {
        profile_.writeInt("Preferences", "Image Resolution", c.stored);
        profile_.writeInt("Preferences", "Save Thumbnails", c.stored);
        LoadPreferences(profile_, services_);
        EXPECT_EQ(AppPrefs().imageResolution, c.loaded) << c.name;
        EXPECT_EQ(services_.GetSaveThumbnails(), c.stored) << c.name;
        MemoryProfile out;
        SavePreferences(out, services_);
        EXPECT_EQ(out.getInt("Preferences", "Image Resolution", -1), c.saved) << c.name;
        EXPECT_EQ(out.getInt("Preferences", "Save Thumbnails", -1), c.stored) << c.name;
    }
}

// The unit is stored only while it differs from what the locale would give. An absent key
// therefore means "follow the locale", and the comparison is made at each save.
TEST_F(PreferencesTest, DefaultUnitsEqualToTheLocaleAreRemovedAtSave)
{
    profile_.writeInt("Preferences", "Default Units", kUnitPicas);
    LoadPreferences(profile_, services_);
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), kUnitPicas);
    SavePreferences(profile_, services_);
    EXPECT_EQ(profile_.getInt("Preferences", "Default Units", -1), kUnitPicas);

    HVAppServices::SetDefaultUnits(kUnitCentimetres);  // the metric locale's own
    // The profile still holds the picas written by the save above, so finding the key absent
    // proves that saving removes an old entry and does not merely skip writing a new one.
    SavePreferences(profile_, services_);
    EXPECT_EQ(profile_.getString("Preferences", "Default Units", "absent"), "absent");

    // Only the locale changes here. The unit in use remains centimetres, which no longer matches
    // the locale's inches, so the next save has to write it.
    LocaleInfo us;
    us.measurement = kMeasureUs;
    SetLocaleInfo(us);
    EXPECT_EQ(DefaultUnitsFromLocale(), kUnitInches);
    SavePreferences(profile_, services_);
    EXPECT_EQ(profile_.getInt("Preferences", "Default Units", -1), kUnitCentimetres);
}

TEST_F(PreferencesTest, PreferencesRoundTripThroughAProfile)
{
    profile_.writeString("Bitmaps", "Papers", "/p");
    // The values in this block differ from the defaults or from the state set before the second
    // load, so a value that was lost on the way cannot look right by accident.
    profile_.writeInt("Preferences", "Image Resolution", 0);
    profile_.writeInt("Preferences", "PCD Full Resolution", 16);
    profile_.writeInt("Preferences", "Default Units", kUnitPixels);
    profile_.writeInt("Preferences", "Save Thumbnails", 1);
    LoadPreferences(profile_, services_);
    // Saving to a second profile ensures that the reload sees what SavePreferences wrote, not the
    // entries prepared above.
    MemoryProfile saved;
    SavePreferences(saved, services_);

    // Move the whole state away from the saved values before reloading. Units and thumbnails are
    // set explicitly, to inches and 0, against the saved pixels and 1.
    PreferencesResetForTests();
    OptionsInitDefaults();
    HVAppServices::SetDefaultUnits(kUnitInches);
    services_.SetSaveThumbnails(0);
    LoadPreferences(saved, services_);
    EXPECT_EQ(AppPrefs().imageResolution, 0);
    EXPECT_EQ(AppPrefs().pcdResolution, kPcdCommand16);
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), kUnitPixels);
    EXPECT_EQ(services_.GetSaveThumbnails(), 1);
}

// The print block goes out with the preferences and comes back before the
// print settings are seeded from it.
TEST_F(PreferencesTest, PrintBlockRoundTripsThroughAProfile)
{
    // This is a reference to the shared record, so the checks after the reset and the reload see
    // the new contents through the same name.
    OptionRecord& o = *OptionsGet();
    o.screenAngles = {1500, 7500, 0, 4500};
    o.screenFrequencies = {8500, 8500, 9000, 10000};
    o.printValue = 2;
    o.printMeasures[0] = 1200;
    o.transferTables[2] = {0, 5, 15, 25, 40, 50, 60, 75, 85, 95, 100};
    o.printFlags = kPrintFlagConventionalScreens | kPrintFlagApplyTransfer;
    o.separationValues = {kBlackGcr, 80, 280};
    // This has to be a copy: the reset below overwrites the record that o refers to.
    const OptionRecord written = o;
    MemoryProfile saved;
    SavePreferences(saved, services_);

    OptionsInitDefaults();
    // Without a real change here, the comparisons after the load would pass even if nothing had
    // been read.
    ASSERT_NE(OptionsGet()->screenAngles, written.screenAngles);
    LoadPrintSettings(saved);
    EXPECT_EQ(o.screenAngles, written.screenAngles);
    EXPECT_EQ(o.screenFrequencies, written.screenFrequencies);
    EXPECT_EQ(o.printValue, 2);
    EXPECT_EQ(o.printMeasures[0], 1200);
    EXPECT_EQ(o.transferTables, written.transferTables);
    EXPECT_EQ(o.printFlags, written.printFlags);
    // The stored form is plain numbers separated by spaces, with the black generation first as its
    // numeric value, so renumbering that constant would change the meaning of saved profiles.
    EXPECT_EQ(saved.getString("Print", "Separation Values", ""), "4 80 280");
    EXPECT_EQ(o.separationValues, written.separationValues);
}

// A stored value that is not a whole set of numbers in range leaves the
// option record's own value; the others are still read.
TEST_F(PreferencesTest, DamagedPrintValuesKeepTheDefaults)
{
    struct Case {
        const char* key;
        const char* value;
    };
    // One bad number rejects its whole value, even when the others are good. The long transfer row
    // has the right count, four curves of eleven points, and fails only because of its single 101.
    // The separation rows sit just outside the accepted ranges: 49 and 101 for the second number,
    // 199 and 301 for the third.
    const Case cases[] = {
        {"Screen Angles", "1500 7500 0"},              // too few
        {"Screen Angles", "1500 7500 0 4500 10"},      // too many
        {"Screen Angles", "1500 9001 0 4500"},         // past a right angle
        {"Screen Angles", "1500 7500x 0 4500"},        // not a number
        {"Screen Frequencies", "3999 8500 9000 10000"},
        {"Dot Shape", "4"},
        {"Output Resolution", "0"},
        {"Transfer Curves", "0 10 20 30 40 50 60 70 80 90 101 0 10 20 30 40 50 60 70 80 90 100 "
                            "0 10 20 30 40 50 60 70 80 90 100 0 10 20 30 40 50 60 70 80 90 100"},
        {"Transfer Curves", "0 10 20"},
        {"Print Flags", "16"},
        {"Print Flags", "-1"},
        {"Separation Values", "2 80"},           // too few
        {"Separation Values", "5 80 280"},       // no such black generation
        {"Separation Values", "2 49 280"},       // weaker than the dialog takes
        {"Separation Values", "2 101 280"},
        {"Separation Values", "2 80 199"},
        {"Separation Values", "2 80 301"},
    };
    // A newly constructed record serves as the reference, so its member defaults have to agree
    // with what OptionsInitDefaults sets.
    const OptionRecord defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Reset for every case, as a dot shape of 1 taken in the previous case would otherwise
        // still be there and hide a value that was not read.
        OptionsInitDefaults();
        MemoryProfile profile;
        profile.writeString("Print", c.key, c.value);
        // A good dot shape of 1 accompanies each damaged value. When the dot shape is itself the
        // damaged one, this second write would replace it, so 4 is written again.
        profile.writeInt("Print", "Dot Shape", std::string_view(c.key) == "Dot Shape" ? 4 : 1);
        LoadPrintSettings(profile);
        const OptionRecord& o = *OptionsGet();
        EXPECT_EQ(o.screenAngles, defaults.screenAngles);
        EXPECT_EQ(o.screenFrequencies, defaults.screenFrequencies);
        EXPECT_EQ(o.printMeasures, defaults.printMeasures);
        EXPECT_EQ(o.transferTables, defaults.transferTables);
        EXPECT_EQ(o.printFlags, defaults.printFlags);
        EXPECT_EQ(o.separationValues, defaults.separationValues);
        // The good value beside the damaged one is taken.
        EXPECT_EQ(o.printValue, std::string_view(c.key) == "Dot Shape" ? defaults.printValue : 1);
    }
}

TEST_F(PreferencesTest, FirstRecentFileNamesTheLastFolder)
{
    fs::create_directories(temp_ + "/shots");
    // The entry names a file; the remembered folder is the part before its last slash, without
    // that slash.
    profile_.writeString("Recent File List", "File1", temp_ + "/shots/a.tif");
    LoadPreferences(profile_, services_);
    EXPECT_EQ(AppGetLastFolder(), temp_ + "/shots");
    EXPECT_EQ(fs::current_path(), savedCwd_) << "the folder is remembered, not entered";

    AppSetLastFolder("/b.tif");
    EXPECT_EQ(AppGetLastFolder(), "/") << "a root keeps its slash";
    // An empty name is ignored, so the folder set just before stays.
    AppSetLastFolder("");
    EXPECT_EQ(AppGetLastFolder(), "/");
    EXPECT_EQ(fs::current_path(), savedCwd_);
}

// Relative names are read in the last folder, not in the program's current
// directory, which no longer follows it; a relative folder given to
// AppSetLastFolder is one in the last folder too.
TEST_F(PreferencesTest, RelativeNamesAreReadInTheLastFolder)
{
    // The shots folder is not created in this test, so the names have to be joined as text,
    // without the folder existing on disk.
    AppSetLastFolder(temp_ + "/shots/a.tif");
    ASSERT_EQ(AppGetLastFolder(), temp_ + "/shots");
    // A null folder selects AppPathInLastFolder, whereas an empty one is passed to
    // AppPathInFolder, where it also stands for the last folder.
    struct Case {
        const char* folder;  // for AppPathInFolder, null: AppPathInLastFolder
        const char* name;
        std::string expected;
    };
    const std::string last = temp_ + "/shots/";
    // An absolute name wins over any folder, an empty name stays empty, and a folder that already
    // ends in a slash does not get another. The relative folder "rel" is itself placed in the last
    // folder first.
    for (const Case& c : std::vector<Case>{
             {nullptr, "b.tif", last + "b.tif"},
             {nullptr, "sub/b.tif", last + "sub/b.tif"},
             {nullptr, "/abs/b.tif", "/abs/b.tif"},
             {nullptr, "", ""},
             {"/shown", "b.tif", "/shown/b.tif"},
             {"/shown/", "b.tif", "/shown/b.tif"},
             {"/shown", "/abs/b.tif", "/abs/b.tif"},
             {"", "b.tif", last + "b.tif"},
             {"rel", "b.tif", last + "rel/b.tif"},
         }) {
        SCOPED_TRACE(std::string(c.folder ? c.folder : "(last)") + " " + c.name);
        EXPECT_EQ(c.folder ? AppPathInFolder(c.folder, c.name) : AppPathInLastFolder(c.name), c.expected);
    }
    // The relative name is resolved against the current last folder before replacing it, so shots
    // becomes shots/more.
    AppSetLastFolder("more/c.tif");
    EXPECT_EQ(AppGetLastFolder(), temp_ + "/shots/more");
    EXPECT_EQ(fs::current_path(), savedCwd_);
}

// ---- memory settings -------------------------------------------------------------

TEST(PhysicalMemoryFigureTest, MachineMemoryLessTheSystemShare)
{
    // The system share is 2560 KB: 32768 - 2560 = 30208.
    EXPECT_EQ(PhysicalMemoryFigureKb(32768), 30208);
    // 3000 - 2560 would leave 440, so the floor of 1024 applies.
    EXPECT_EQ(PhysicalMemoryFigureKb(3000), 1024);
    // A size of zero does not go through the subtraction and floor, which would give 1024; it has
    // a figure of its own.
    EXPECT_EQ(PhysicalMemoryFigureKb(0), 2048);
    // The unsigned size is limited to the signed maximum before the share is taken off, so the
    // result cannot turn negative.
    EXPECT_EQ(PhysicalMemoryFigureKb(std::numeric_limits<std::uint64_t>::max()),
              std::numeric_limits<std::int64_t>::max() - 2560);
}

// One machine size with the stored entries, followed by the figures expected in the option record.
// An empty stored list checks the defaults for that size. All figures are in kilobytes.
struct MemoryCase {
    const char* name;
    std::int64_t physicalKb;
    std::vector<std::pair<const char*, const char*>> stored;
    std::int32_t minSys, maxSys, reserve1, reserve2, min1, min2;
};

// Stored figures are limited to between 1024 and the machine's memory, with a tighter upper limit
// of 4096 for MinSysMemory. Without an entry, the maximum is 75 % of the machine: 30208 gives
// 22656. A machine of 6000 gets 2048 whatever is stored, and one of 1500 gets 1500, which also
// pulls the default reserves down from 4096.
TEST_F(PreferencesTest, MemoryFiguresAreClampedAndNeverWrap)
{
    constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
    // A missing entry takes its own default, but one whose text is not a number repeats the figure
    // read before it: "lots" after 20000 gives 20000. Leading digits are enough, so "2000kb" is
    // 2000. The entry 4294968320 is 2^32 + 1024; cut to 32 bits it would become 1024, a believable
    // figure, so the test expects the 32-bit maximum instead. Likewise 75 % of 8,000,000,000 is
    // 6,000,000,000 and has to be capped.
    const MemoryCase cases[] = {
        {"defaults, 32 MB machine", 30208, {}, 1024, 22656, 4096, 4096, 1024, 1024},
        {"small machine takes 2048", 6000, {{"MaxSysMemory", "100000"}}, 1024, 2048, 4096, 4096, 1024, 1024},
        {"small machine below 2048", 1500, {}, 1024, 1500, 1500, 1500, 1024, 1024},
        {"MinSysMemory bounds", 30208, {{"MinSysMemory", "9000"}}, 4096, 22656, 4096, 4096, 1024, 1024},
        {"figures below the floor", 30208,
         {{"MinSysMemory", "5"}, {"MaxSysMemory", "500"}, {"SpillFile1Reserve", "-3"}, {"SpillFile2Min", "0"}},
         1024, 1024, 1024, 4096, 1024, 1024},
        {"figures above the machine", 30208,
         {{"MaxSysMemory", "99999999"}, {"SpillFile2Reserve", "40000"}, {"SpillFile1Min", "30209"}},
         1024, 30208, 4096, 30208, 30208, 1024},
        {"a text that does not scan keeps the figure before it", 30208,
         {{"MaxSysMemory", "20000"}, {"SpillFile1Reserve", "lots"}, {"SpillFile1Min", "2000kb"}},
         1024, 20000, 20000, 4096, 2000, 1024},
        {"an unscannable MinSysMemory gives the floor", 30208, {{"MinSysMemory", "x"}},
         1024, 22656, 4096, 4096, 1024, 1024},
        {"a large machine: 75 % computed in 64 bits", 16'000'000, {}, 1024, 12'000'000, 4096, 4096, 1024, 1024},
        {"beyond 32 bits the figure is capped, not wrapped", 8'000'000'000,
         {{"MaxSysMemory", "4294968320"}, {"SpillFile1Reserve", "99999999999999999999999"}},
         1024, kInt32Max, kInt32Max, 4096, 1024, 1024},
        {"75 % of a huge machine is capped", 8'000'000'000, {}, 1024, kInt32Max, 4096, 4096, 1024, 1024},
    };
    for (const MemoryCase& c : cases) {
        MemoryProfile profile;
        // Naming a spill folder keeps these cases from depending on the user's cache folder, which
        // is the default.
        profile.writeString("Virtual Memory", "SpillFile1", temp_);
        for (const auto& [key, value] : c.stored)
            profile.writeString("Virtual Memory", key, value);
        OptionsInitDefaults();
        LoadMemorySettings(profile, OptionsGet(), c.physicalKb);
        const OptionRecord* o = OptionsGet();
        EXPECT_EQ(o->minSysMemory, c.minSys) << c.name;
        EXPECT_EQ(o->maxSysMemory, c.maxSys) << c.name;
        EXPECT_EQ(o->spillFile1Reserve, c.reserve1) << c.name;
        EXPECT_EQ(o->spillFile2Reserve, c.reserve2) << c.name;
        EXPECT_EQ(o->spillFile1Min, c.min1) << c.name;
        EXPECT_EQ(o->spillFile2Min, c.min2) << c.name;
    }
}

TEST_F(PreferencesTest, SpillFoldersThatTakeFilesAreKept)
{
    fs::create_directories(temp_ + "/two");
    const std::string keep = temp_ + "/keep.tmp";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // settings are loaded.
    std::ofstream(keep) << "user data";
    profile_.writeString("Virtual Memory", "SpillFile1", temp_);
    profile_.writeString("Virtual Memory", "SpillFile2", temp_ + "/two");
    LoadMemorySettings(profile_, OptionsGet(), 30208);
    EXPECT_STREQ(OptionsGet()->spillFolder1, temp_.c_str());
    EXPECT_STREQ(OptionsGet()->spillFolder2, (temp_ + "/two").c_str());

    // The probe leaves nothing behind and touches nothing that was there.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(temp_))
        ++entries;
    // The two entries are the folder "two" and keep.tmp; the listing does not descend into
    // subfolders.
    EXPECT_EQ(entries, 2);
    std::ifstream in(keep);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "user data");
}

// The settings are read as they stand: whether a folder can take a spill
// file is the start's to find out, which then names a folder it refuses and
// goes on with the next (the image store's start-up tests).
TEST_F(PreferencesTest, SpillFoldersAreReadAsTheSettingsNameThem)
{
    // The missing folder is tried in each position, so neither may be dropped, replaced by a
    // default or swapped with the other.
    for (const auto& [one, two] : {std::pair<std::string, std::string>{temp_, temp_ + "/missing"},
                                   {temp_ + "/missing", temp_}}) {
        MemoryProfile profile;
        profile.writeString("Virtual Memory", "SpillFile1", one);
        profile.writeString("Virtual Memory", "SpillFile2", two);
        LoadMemorySettings(profile, OptionsGet(), 30208);
        EXPECT_EQ(std::string(OptionsGet()->spillFolder1), one);
        EXPECT_EQ(std::string(OptionsGet()->spillFolder2), two);
    }
}

TEST_F(PreferencesTest, SpillFolderDefaultsToTheCacheFolderAndIsCutAt126)
{
    const char* oldCache = std::getenv("XDG_CACHE_HOME");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards
    // oldCache only tells whether the variable was set at all, which decides between restoring and
    // removing it.
    std::string savedCache = oldCache ? oldCache : "";
    setenv("XDG_CACHE_HOME", temp_.c_str(), 1);
    LoadMemorySettings(profile_, OptionsGet(), 30208);
    // These checks are non-fatal on purpose of the order here: even when one fails, the
    // environment variable is still restored below.
    EXPECT_STREQ(OptionsGet()->spillFolder1, temp_.c_str());
    // Only the first spill folder has a default; the second stays empty, meaning none was named.
    EXPECT_STREQ(OptionsGet()->spillFolder2, "");
    if (oldCache)
        setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");

    // A folder name longer than the record keeps is cut (the cut name, which
    // does not exist, the start then refuses).
    std::string deep = temp_ + "/" + std::string(200, 'd');
    profile_.writeString("Virtual Memory", "SpillFile1", deep);
    OptionsInitDefaults();
    LoadMemorySettings(profile_, OptionsGet(), 30208);
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), deep.substr(0, 126));
}

TEST_F(PreferencesTest, MemorySettingsAreSavedInKilobytesAndReadBack)
{
    OptionRecord* o = OptionsGet();
    std::snprintf(o->spillFolder1, sizeof o->spillFolder1, "%s", temp_.c_str());
    o->spillFolder2[0] = '\0';
    o->minSysMemory = 2048;
    // The figure is in kilobytes and fits 32 bits; the same amount in bytes, 3,072,000,000, would
    // not fit a signed 32-bit field.
    o->maxSysMemory = 3'000'000;
    o->spillFile1Reserve = 8192;
    o->spillFile2Reserve = 4096;
    o->spillFile1Min = 1500;
    o->spillFile2Min = 1024;
    SaveMemorySettings(profile_);
    EXPECT_EQ(profile_.getString("Virtual Memory", "SpillFile1", "?"), temp_);
    // An unused second folder is written as an empty value. Were the key left out, the fallback
    // "?" would come back.
    EXPECT_EQ(profile_.getString("Virtual Memory", "SpillFile2", "?"), "");
    EXPECT_EQ(profile_.getString("Virtual Memory", "MinSysMemory", "?"), "2048");
    EXPECT_EQ(profile_.getString("Virtual Memory", "MaxSysMemory", "?"), "3000000");
    EXPECT_EQ(profile_.getString("Virtual Memory", "SpillFile1Reserve", "?"), "8192");
    EXPECT_EQ(profile_.getString("Virtual Memory", "SpillFile1Min", "?"), "1500");

    OptionsInitDefaults();
    // The machine has to be larger than the saved maximum of 3,000,000, or loading would clamp it
    // and the round trip could not match.
    LoadMemorySettings(profile_, OptionsGet(), 4'000'000);
    o = OptionsGet();
    EXPECT_STREQ(o->spillFolder1, temp_.c_str());
    EXPECT_EQ(o->minSysMemory, 2048);
    EXPECT_EQ(o->maxSysMemory, 3'000'000);
    EXPECT_EQ(o->spillFile1Reserve, 8192);
    EXPECT_EQ(o->spillFile2Reserve, 4096);
    EXPECT_EQ(o->spillFile1Min, 1500);
    EXPECT_EQ(o->spillFile2Min, 1024);
}

// ---- palette position ------------------------------------------------------------

TEST_F(PreferencesTest, PalettePositionFromTheProfile)
{
    struct Case {
        const char* stored;  // nullptr: no value
        bool shown;
        OptionPoint pos;
    };
    // Only a first number of 1 means shown; 0 and 2 both mean hidden. When three numbers separated
    // by spaces cannot be read, the palette is shown at {-1, -1}, and that marker is not passed
    // through the conversion.
    const Case cases[] = {
        {"1 20 30", true, {20 - 100, 30 - 50}},
        {"0 20 30", false, {20 - 100, 30 - 50}},
        {"2 20 30", false, {20 - 100, 30 - 50}},
        {"1 20", true, {-1, -1}},
        {"1,20,30", true, {-1, -1}},
        {"*", true, {-1, -1}},
        {nullptr, true, {-1, -1}},
    };
    // Stands in for a window whose client area starts at (100, 50) on the screen, so a stored 20
    // 30 becomes -80, -20.
    auto toClient = [](OptionPoint p) { return OptionPoint{p.x - 100, p.y - 50}; };
    for (const Case& c : cases) {
        MemoryProfile profile;
        if (c.stored)
            profile.writeString("Settings", "PalettePos", c.stored);
        // The shown flag starts out opposite to the expected result, so loading must really set or
        // clear it. Bit 0x1 is an unrelated flag that has to survive both.
        OptionsGet()->windowFlags = c.shown ? 0x1 : kOptionsWindowPaletteShown | 0x1;
        EXPECT_EQ(LoadPalettePosition(profile, toClient), c.shown) << c.stored;
        EXPECT_EQ((OptionsGet()->windowFlags & kOptionsWindowPaletteShown) != 0, c.shown) << c.stored;
        EXPECT_EQ(OptionsGet()->palettePos, c.pos) << c.stored;
        EXPECT_EQ(OptionsGet()->windowFlags & 0x1, 0x1u) << "other window flags stay";
    }
}

TEST_F(PreferencesTest, PalettePositionRoundTrip)
{
    SavePalettePosition(profile_, false, {-40, 700});
    EXPECT_EQ(profile_.getString("Settings", "PalettePos", "?"), "0 -40 700");
    // With no conversion function the stored position is taken as it is, including negative
    // coordinates. The return value is the shown state, so false here does not mean that reading
    // failed.
    EXPECT_FALSE(LoadPalettePosition(profile_, nullptr));
    EXPECT_EQ(OptionsGet()->palettePos, (OptionPoint{-40, 700}));
}

// ---- pixel-information window --------------------------------------------------

TEST_F(PreferencesTest, PixelInformationPlaceFromTheProfileAndBack)
{
    // The placed field separates a window that is hidden but has a remembered position from one
    // with no usable position at all.
    struct Case {
        const char* stored;  // nullptr: no value
        bool shown, placed;
        OptionPoint pos;
    };
    // Unlike the palette, a missing or unreadable value leaves this window hidden, with placed
    // false and the position at {0, 0}. Coordinates are returned unconverted, as screen positions.
    const Case cases[] = {
        {"1 20 30", true, true, {20, 30}},   {"0 -5 700", false, true, {-5, 700}}, {"2 20 30", false, true, {20, 30}},
        {"1 20", false, false, {0, 0}},      {"1,20,30", false, false, {0, 0}},    {"*", false, false, {0, 0}},
        {nullptr, false, false, {0, 0}},
    };
    for (const Case& c : cases) {
        MemoryProfile profile;
        if (c.stored)
            profile.writeString("Settings", "PixelInfoPos", c.stored);
        const FloatingWindowPlace place = LoadPixelInfoPosition(profile);
        EXPECT_EQ(place.shown, c.shown) << (c.stored ? c.stored : "none");
        EXPECT_EQ(place.placed, c.placed) << (c.stored ? c.stored : "none");
        EXPECT_EQ(place.screenPos, c.pos) << (c.stored ? c.stored : "none");
    }
    SavePixelInfoPosition(profile_, true, {-40, 700});
    EXPECT_EQ(profile_.getString("Settings", "PixelInfoPos", "?"), "1 -40 700");
    const FloatingWindowPlace back = LoadPixelInfoPosition(profile_);
    EXPECT_TRUE(back.shown);
    EXPECT_TRUE(back.placed);
    EXPECT_EQ(back.screenPos, (OptionPoint{-40, 700}));
}

}  // namespace

}  // namespace preferences_test
