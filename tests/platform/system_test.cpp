#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include "platform/cursors.h"
#include "platform/system_info.h"
#include "platform/system_metrics.h"

namespace system_test {

namespace {

TEST(SystemMetricsTest, ClassicDefaultsOverridesAndReset)
{
    // Starts from known values whatever an earlier test has set.
    ResetSystemMetricsAndColors();
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Rgb(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), Rgb(128, 128, 128));
    EXPECT_EQ(GetSysColor(COLOR_BTNHIGHLIGHT), Rgb(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWFRAME), Rgb(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), Rgb(0, 0, 128));
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
    // Indexes just outside both ends answer 0 instead of reading past the table.
    EXPECT_EQ(GetSystemMetrics(-1), 0);
    EXPECT_EQ(GetSystemMetrics(kSystemMetricCount), 0);
    EXPECT_EQ(GetSysColor(99), 0u);
    SetSystemMetric(SM_CYCAPTION, 18);
    SetSysColor(COLOR_BTNFACE, Rgb(1, 2, 3));
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 18);
    // Three different channel values make a swapped byte order visible.
    EXPECT_EQ(RedOf(GetSysColor(COLOR_BTNFACE)), 1);
    EXPECT_EQ(GreenOf(GetSysColor(COLOR_BTNFACE)), 2);
    EXPECT_EQ(BlueOf(GetSysColor(COLOR_BTNFACE)), 3);
    ResetSystemMetricsAndColors();
    // The default is 19, so the override of 18 above is a real change and its removal can be seen.
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), Rgb(192, 192, 192));
}

TEST(SystemInfoTest, ListSeparatorFollowsDecimal)
{
    // Where the comma marks decimals it cannot also separate items: 1,5 would read as two numbers.
    EXPECT_EQ(ListSeparatorFor(","), ";");
    EXPECT_EQ(ListSeparatorFor("."), ",");
}

TEST(SystemInfoTest, RealMachineAnswersAndOverrides)
{
    ResetSystemInfoForTests();
    auto tmp = std::filesystem::temp_directory_path();
    EXPECT_GT(PhysicalMemoryKb(), 0u);
    ASSERT_TRUE(FreeSpaceKb(tmp).has_value());
    ASSERT_TRUE(VolumeId(tmp).has_value());
    // Two spellings of one folder must give the same volume.
    EXPECT_EQ(VolumeId(tmp), VolumeId(tmp / "."));
    EXPECT_FALSE(VolumeId("/no/such/folder/at/all").has_value());
    EXPECT_FALSE(FreeSpaceKb("/no/such/folder/at/all").has_value());
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder()));

    // The overrides are given by position, and a null entry leaves the real query in force. Memory
    // and program folder are replaced here; free space keeps asking the machine.
    SetSystemInfoOverrides({[] { return std::uint64_t{32768}; }, nullptr, nullptr, [] { return std::filesystem::path("/opt/x"); }});
    EXPECT_EQ(PhysicalMemoryKb(), 32768u);
    EXPECT_EQ(ProgramFolder(), std::filesystem::path("/opt/x"));
    EXPECT_TRUE(FreeSpaceKb(tmp).has_value()) << "not overridden: real";

    int beeps = 0;
    SetBeepHandler([&] { ++beeps; });
    MessageBeep();
    EXPECT_EQ(beeps, 1);
    SetLastFileError(28);
    EXPECT_EQ(LastFileError(), 28);
    ResetSystemInfoForTests();
    // The reset clears the remembered file error along with the overrides.
    EXPECT_EQ(LastFileError(), 0);
    EXPECT_EQ(GetLocaleInfo().decimal, ".");
}

TEST(CursorTest, SystemNumbersMapToShapesOthersArePictures)
{
    // The last two rows are numbers outside the system set, which must be treated as pictures from
    // the program's own resources.
    struct Case {
        std::uint32_t number;
        CursorShape shape;
    } cases[] = {
        {IDC_ARROW, CursorShape::Arrow},       {IDC_WAIT, CursorShape::Wait},
        {IDC_CROSS, CursorShape::Cross},       {IDC_IBEAM, CursorShape::IBeam},
        {IDC_SIZENESW, CursorShape::SizeNesw}, {IDC_SIZENS, CursorShape::SizeNs},
        {IDC_SIZENWSE, CursorShape::SizeNwse}, {IDC_SIZEWE, CursorShape::SizeWe},
        {IDC_SIZEALL, CursorShape::SizeAll},   {101, CursorShape::Picture},
        {153, CursorShape::Picture},
    };
    for (auto& c : cases)
        EXPECT_EQ(CursorShapeOf(c.number), c.shape) << c.number;
}

TEST(CursorTest, PictureSourceIsCheckedAndRecorded)
{
    // A picture is accepted only if its pixels match its size: 101 is 2 by 2 with four pixels,
    // while 102 claims 4 by 4, or 16, and brings two.
    SetCursorPictureSource([](std::uint32_t n) -> std::optional<CursorPicture> {
        if (n == 101)
            return CursorPicture{2, 2, {1, 2, 3, 4}, 1, 1};
        if (n == 102)
            return CursorPicture{4, 4, {1, 2}, 0, 0};  // too few pixels
        return std::nullopt;
    });
    EXPECT_TRUE(FindCursorPicture(101).has_value());
    EXPECT_FALSE(FindCursorPicture(102).has_value());
    EXPECT_FALSE(FindCursorPicture(103).has_value());
    EXPECT_FALSE(FindCursorPicture(IDC_ARROW).has_value());
    // An empty function removes the source, after which even 101 is no longer found.
    SetCursorPictureSource({});
    EXPECT_FALSE(FindCursorPicture(101).has_value());

    std::vector<std::uint32_t> shown;
    SetCursorHandler([&](std::uint32_t n) { shown.push_back(n); });
    SetCursor(IDC_CROSS);
    SetCursor(110);
    EXPECT_EQ(GetCursorNumber(), 110u);
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{IDC_CROSS, 110}));
    // The handler refers to the local vector, so it has to go before that vector does; it also
    // keeps the arrow set next out of the record.
    SetCursorHandler({});
    SetCursor(IDC_ARROW);
}

// A scope shows the wait cursor for its life and then leaves the state it
// found: an inner scope does not take the cursor away from an outer one.
TEST(CursorTest, AWaitCursorScopeRestoresTheStateItFound)
{
    std::vector<bool> told;
    // Keeps the handler that was installed, so that it can be put back below.
    const auto before = SetWaitCursorHandler([&](bool on) { told.push_back(on); });
    {
        const WaitCursorScope outer;
        EXPECT_TRUE(WaitCursorOverride());
        {
            const WaitCursorScope inner;
            EXPECT_TRUE(WaitCursorOverride());
        }
        EXPECT_TRUE(WaitCursorOverride()) << "the outer scope still runs";
    }
    EXPECT_FALSE(WaitCursorOverride());
    // Two scopes opened and closed, yet only two calls: the handler hears of changes of state, and
    // the inner scope makes none.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Setting a handler answers the one it replaces.
    const auto mine = SetWaitCursorHandler(before);
    ASSERT_TRUE(mine);
    // Calling the returned function adds to the same vector, which proves it is the one installed
    // above.
    mine(true);
    EXPECT_EQ(told.back(), true);
}

// The expected value is 1 for U.S. units, 0 for metric and -1 when the strings do not decide it.
TEST(LocaleTest, MeasurementSystemFromTheEnvironment)
{
    struct Case {
        const char* lcAll;
        const char* lcMeasurement;
        const char* lang;
        int expected;
    };
    // LC_ALL outranks LC_MEASUREMENT, which outranks LANG, and an empty string counts as unset.
    // The country decides: en_US, en_LR and my_MM give 1, while plain en names no country and
    // gives -1. Encoding and modifier suffixes do not matter.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, -1},
        {"C", nullptr, nullptr, -1},
        {nullptr, nullptr, "C.UTF-8", -1},
        {nullptr, nullptr, "POSIX", -1},
        {nullptr, "en_US.UTF-8", nullptr, 1},
        {nullptr, nullptr, "de_DE.UTF-8", 0},
        {"de_DE.UTF-8", "en_US.UTF-8", nullptr, 0},
        {"", "en_US.UTF-8", "de_DE.UTF-8", 1},
        {nullptr, nullptr, "en_LR", 1},
        {nullptr, nullptr, "my_MM.UTF-8", 1},
        {nullptr, nullptr, "fr_FR@euro", 0},
        {nullptr, nullptr, "en", -1},
    };
    // Null strings are printed as a dash, because streaming a null character pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(MeasurementSystemOf(c.lcAll, c.lcMeasurement, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMeasurement ? c.lcMeasurement : "-") << " "
            << (c.lang ? c.lang : "-");
}


// With nothing installed, the locale is read from the environment, once;
// installing one (as the toolkit does at start-up) replaces it.
TEST(LocaleTest, EnvironmentUntilInstalled)
{
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    const std::string savedValue = saved ? saved : "";
    // Drops any locale already held, so that the next query reads the environment.
    ResetSystemInfoForTests();
    ::setenv("LC_ALL", "de_DE.NOT-INSTALLED", 1);
    // The first query fixes the value. The country in the name has to be enough, as the encoding
    // names no real locale.
    EXPECT_EQ(GetLocaleInfo().measurement, kMeasureMetric);
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(GetLocaleInfo().measurement, kMeasureMetric) << "read once, not at every call";
    ResetSystemInfoForTests();
    EXPECT_EQ(GetLocaleInfo().measurement, kMeasureUs) << "plain C counts as the U.S. system";
    EXPECT_EQ(GetLocaleInfo().decimal, ".");

    LocaleInfo installed;
    installed.measurement = kMeasureMetric;
    installed.decimal = ",";
    SetLocaleInfo(installed);
    EXPECT_EQ(GetLocaleInfo().decimal, ",");

    // Tests the pointer and not the text, so a variable that was set but empty is restored as
    // such.
    if (saved)
        ::setenv("LC_ALL", savedValue.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    // Comes after the environment is restored, so later tests do not see the installed locale.
    ResetSystemInfoForTests();
}

}  // namespace

}  // namespace system_test
