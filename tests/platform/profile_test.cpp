#include "platform/profile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "Korvane" / "App.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string readFile() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& bytes) const
    {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string path_;
};

struct OddValue {
    const char* what;
    std::string section;
    std::string key;
    std::string value;
};

const std::vector<OddValue>& OddValues()
{
    static const std::vector<OddValue> values = {
        {"plain names with spaces", "Virtual Memory", "SpillFile1", "/home/user/spill"},
        {"empty value", "Settings", "Empty", ""},
        {"blanks at both ends", "Settings", " padded key ", "  two blanks  "},
        {"only a blank", "Settings", "Blank", " "},
        {"equals signs", "Settings", "a=b", "x=y=z"},
        {"comment and header marks", "Settings", ";not a comment", "[not a header]"},
        {"header mark first in a key", "Settings", "[Key", "# value"},
        {"hash first in a key", "Settings", "#Key", "v"},
        {"backslashes", "Settings", "C:\\Path", "\\\\server\\share\\x41\\"},
        {"line breaks and tabs", "Settings", "Multi", "one\ntwo\r\nthree\tfour"},
        {"control and NUL bytes", "Settings", "Bytes", std::string("a\0b\x01\x7f", 5)},
        {"UTF-8 text", "Préférences", "Fichier récent", "日本語 — ünïcödé"},
        {"bytes that are not UTF-8", "Settings", "Raw", "\xff\xfe\x80"},
        {"bracket in a section name", "Odd ] Section", "k", "v"},
        {"section path", "Graphics Filters\\CGM Import", "File Spec", "*.cgm"},
    };
    return values;
}

TEST_F(ProfileFileTest, OddCharactersRoundTripThroughTheFile)
{
    {
        IniFileProfile profile(path_);
        for (const OddValue& v : OddValues())
            ASSERT_TRUE(profile.writeString(v.section, v.key, v.value)) << v.what;
    }
    IniFileProfile reread(path_);
    for (const OddValue& v : OddValues()) {
        EXPECT_EQ(reread.getString(v.section, v.key, "<missing>"), v.value) << v.what;
        const auto keys = reread.keys(v.section);
        EXPECT_NE(std::find(keys.begin(), keys.end(), v.key), keys.end()) << v.what;
    }
    // Every line of the file is one entry: no raw line break or NUL survives.
    const std::string text = readFile();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ProfileFileTest, SectionAndValueNamesStandInTheFileAsWritten)
{
    IniFileProfile profile(path_);
    profile.writeString("Virtual Memory", "SpillFile1", "/tmp");
    profile.writeInt("Preferences", "Default Units", 3);
    profile.writeString("Recent File List", "File1", "/home/a b/c.jpg");
    EXPECT_EQ(readFile(),
              "[Virtual Memory]\nSpillFile1=/tmp\n\n"
              "[Preferences]\nDefault Units=3\n\n"
              "[Recent File List]\nFile1=/home/a b/c.jpg\n");
}

TEST_F(ProfileFileTest, MissingFileReadsAsEmptyAndIsMadeWithItsFolderOnFirstWrite)
{
    IniFileProfile profile(path_);
    EXPECT_EQ(profile.getString("Settings", "WindowPos", "*"), "*");
    EXPECT_TRUE(profile.subsections("").empty());
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(profile.writeString("Settings", "WindowPos", "1 2"));
    EXPECT_TRUE(fs::exists(path_));
}

struct DamagedCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;  // "<missing>" when the value must not be read
};

TEST_F(ProfileFileTest, DamagedFileIsReadAsFarAsItIsSound)
{
    const std::vector<DamagedCase> cases = {
        {"value before any section is skipped", "orphan=1\n[S]\nk=2\n", "S", "orphan", "<missing>"},
        {"value after it is read", "orphan=1\n[S]\nk=2\n", "S", "k", "2"},
        {"unclosed header drops its values", "[S]\na=1\n[Broken\nb=2\n[T]\nc=3\n", "S", "b", "<missing>"},
        {"value under the next sound header", "[S]\na=1\n[Broken\nb=2\n[T]\nc=3\n", "T", "c", "3"},
        {"bad escape skips only its line", "[S]\na=x\\q\nb=ok\n", "S", "a", "<missing>"},
        {"line after a bad escape", "[S]\na=x\\q\nb=ok\n", "S", "b", "ok"},
        {"cut hex escape", "[S]\na=\\x4\n", "S", "a", "<missing>"},
        {"trailing backslash", "[S]\na=abc\\\n", "S", "a", "<missing>"},
        {"line without equals", "[S]\nnonsense\nk=v\n", "S", "k", "v"},
        {"empty key", "[S]\n=v\nk=w\n", "S", "k", "w"},
        {"last line without newline", "[S]\nk=tail", "S", "k", "tail"},
        {"CRLF line ends", "[S]\r\nk=v\r\n", "S", "k", "v"},
        {"byte order mark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        {"comments", "; c\n# c\n[S]\n;k=1\nk=2\n", "S", "k", "2"},
        {"hand-edited blanks", "  [S]  \n  k  =  v  \n", "S", "k", "v"},
        {"later duplicate wins", "[S]\nk=1\n[s]\nK=2\n", "S", "k", "2"},
        {"binary junk", std::string("\x00\xff[\x01]\n==\n\n[S]\nk=v\n", 18), "S", "k", "v"},
        {"header with empty name", "[]\nk=v\n", "", "k", "<missing>"},
    };
    for (const DamagedCase& c : cases) {
        writeFile(c.file);
        IniFileProfile profile(path_);
        EXPECT_EQ(profile.getString(c.section, c.key, "<missing>"), c.expected) << c.what;
    }
}

TEST_F(ProfileFileTest, OversizedFileIsReadUpToTheLimitOnly)
{
    std::string text = "[S]\nfirst=1\n";
    const std::string filler = "pad=" + std::string(100, 'x') + "\n";
    while (text.size() < kProfileMaxFileBytes + 1000)
        text += filler;
    text += "[S]\nlast=2\n";
    writeFile(text);
    IniFileProfile profile(path_);
    EXPECT_EQ(profile.getString("S", "first", ""), "1");
    EXPECT_EQ(profile.getString("S", "last", "<missing>"), "<missing>");
}

// A write that fails part-way (the file-size limit stands in for a full
// disk) must leave the old file as it was and no temporary file behind.
TEST_F(ProfileFileTest, FailedSaveLeavesTheOldFileIntact)
{
    {
        IniFileProfile profile(path_);
        ASSERT_TRUE(profile.writeString("Settings", "Keep", "old"));
    }
    const std::string before = readFile();
    ASSERT_FALSE(before.empty());

    IniFileProfile profile(path_);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = profile.writeString("Settings", "Big", std::string(4096, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"App.ini"});
    // The change is still held and reaches the file once saving works again.
    EXPECT_EQ(profile.getString("Settings", "Big", ""), std::string(4096, 'b'));
    EXPECT_TRUE(profile.save());
    EXPECT_EQ(IniFileProfile(path_).getString("Settings", "Big", ""), std::string(4096, 'b'));
}

TEST(MemoryProfileTest, IntegersReadStrictlyWithTheDefaultOtherwise)
{
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"12", 12},          {" -5 ", -5},       {"+7", 7},          {"0", 0},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", -99}, {"99999999999", -99}, {"abc", -99},    {"12abc", -99},
        {"", -99},           {"-", -99},         {"1 2", -99},       {"0x10", -99},
    };
    MemoryProfile profile;
    for (const Case& c : cases) {
        profile.writeString("Preferences", "Value", c.text);
        EXPECT_EQ(profile.getInt("Preferences", "Value", -99), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(profile.getInt("Preferences", "Missing", 42), 42);
    profile.writeInt("Preferences", "Value", -123);
    EXPECT_EQ(profile.getString("Preferences", "Value", ""), "-123");
}

TEST(MemoryProfileTest, NullValueDeletesAndNamesIgnoreCase)
{
    MemoryProfile profile;
    profile.writeString("Preferences", "Default Units", "3");
    EXPECT_EQ(profile.getInt("PREFERENCES", "default units", 0), 3);
    profile.writeString("preferences", "DEFAULT UNITS", "2");
    EXPECT_EQ(profile.keys("Preferences"), std::vector<std::string>{"Default Units"});
    EXPECT_EQ(profile.getString("Preferences", "Default Units", ""), "2");

    EXPECT_TRUE(profile.writeString("Preferences", "Default Units", nullptr));
    EXPECT_EQ(profile.getInt("Preferences", "Default Units", 7), 7);
    EXPECT_TRUE(profile.keys("Preferences").empty());
    const char* none = nullptr;
    EXPECT_TRUE(profile.writeString("Preferences", "Absent", none));
    EXPECT_TRUE(profile.writeString("No Such Section", "Absent", std::nullopt));
    EXPECT_TRUE(profile.subsections("").size() == 1);
}

TEST(MemoryProfileTest, SubsectionsListFiltersAndDeleteTakesThemAlong)
{
    MemoryProfile profile;
    profile.writeString("Graphics Filters\\CGM", "Extension", "cgm");
    profile.writeString("Graphics Filters\\CGM", "File Spec", "*.cgm");
    profile.writeString("Graphics Filters\\WMF", "Filter", "/lib/wmf.so");
    profile.writeString("Graphics Filters\\wmf\\Deeper", "X", "1");
    profile.writeString("Graphics Filtersx", "X", "1");
    profile.writeString("Settings", "WindowPos", "*");

    EXPECT_EQ(profile.subsections("Graphics Filters"), (std::vector<std::string>{"CGM", "WMF"}));
    EXPECT_EQ(profile.subsections("Graphics Filters\\WMF"), std::vector<std::string>{"Deeper"});
    EXPECT_EQ(profile.subsections(""),
              (std::vector<std::string>{"Graphics Filters", "Graphics Filtersx", "Settings"}));
    EXPECT_EQ(profile.keys("Graphics Filters\\CGM"), (std::vector<std::string>{"Extension", "File Spec"}));

    EXPECT_TRUE(profile.deleteSection("graphics filters"));
    EXPECT_TRUE(profile.subsections("Graphics Filters").empty());
    EXPECT_EQ(profile.getString("Graphics Filters\\CGM", "Extension", "-"), "-");
    EXPECT_EQ(profile.getString("Graphics Filtersx", "X", "-"), "1");
    EXPECT_EQ(profile.getString("Settings", "WindowPos", "-"), "*");
}

TEST(MemoryProfileTest, BinaryValuesRoundTripAndJunkReadsAsNothing)
{
    MemoryProfile profile;
    const std::vector<std::byte> bytes = {std::byte{0}, std::byte{0xff}, std::byte{0x10}, std::byte{0xa5}};
    ASSERT_TRUE(profile.writeBinary("Settings", "BarState", bytes));
    EXPECT_EQ(profile.getBinary("Settings", "BarState"), bytes);
    EXPECT_EQ(profile.getString("Settings", "BarState", ""), "00ff10a5");
    ASSERT_TRUE(profile.writeBinary("Settings", "Empty", {}));
    EXPECT_EQ(profile.getBinary("Settings", "Empty"), std::vector<std::byte>{});
    for (const char* junk : {"abc", "zz", "0g", "00 11"}) {
        profile.writeString("Settings", "Junk", junk);
        EXPECT_FALSE(profile.getBinary("Settings", "Junk").has_value()) << junk;
    }
    EXPECT_FALSE(profile.getBinary("Settings", "Missing").has_value());
}

TEST(MemoryProfileTest, EmptyNamesAreRefused)
{
    MemoryProfile profile;
    EXPECT_FALSE(profile.writeString("", "k", "v"));
    EXPECT_FALSE(profile.writeString("S", "", "v"));
    EXPECT_FALSE(profile.deleteSection(""));
    EXPECT_TRUE(profile.subsections("").empty());
}

TEST(ProfileCurrentTest, WithoutAProfileDefaultsAnswerAndWritesAreRefused)
{
    Profile* before = ProfileSetCurrent(nullptr);
    EXPECT_EQ(ProfileCurrent().getString("Settings", "WindowPos", "*"), "*");
    EXPECT_EQ(ProfileCurrent().getInt("Preferences", "Save Thumbnails", 5), 5);
    EXPECT_FALSE(ProfileCurrent().writeInt("Preferences", "Save Thumbnails", 1));
    EXPECT_EQ(ProfileCurrent().getInt("Preferences", "Save Thumbnails", 5), 5);

    MemoryProfile memory;
    EXPECT_EQ(ProfileSetCurrent(&memory), nullptr);
    EXPECT_TRUE(ProfileCurrent().writeInt("Preferences", "Save Thumbnails", 1));
    EXPECT_EQ(memory.getInt("Preferences", "Save Thumbnails", 0), 1);
    EXPECT_EQ(ProfileSetCurrent(before), &memory);
}

TEST(ProfileCurrentTest, DefaultPathFollowsTheConfigurationFolder)
{
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(ProfileDefaultPath("Vistrl"), "/cfg/Korvane/Vistrl.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ProfileDefaultPath("Vistrl"), "/home/u/.config/Korvane/Vistrl.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ProfileDefaultPath("a/b"), "/home/u/.config/Korvane/a_b.ini");

    if (oldXdg)
        ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(MemoryProfileTest, IniTextReplacesTheWholeContent)
{
    MemoryProfile profile;
    profile.writeString("Old", "k", "v");
    profile.fromIniText("[New]\nk=\\x41\\\\\n");
    EXPECT_EQ(profile.getString("Old", "k", "-"), "-");
    EXPECT_EQ(profile.getString("New", "k", "-"), "A\\");
    EXPECT_EQ(profile.toIniText(), "[New]\nk=A\\\\\n");
}

}  // namespace
