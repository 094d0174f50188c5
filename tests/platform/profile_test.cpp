/*
 * Checks a settings store of sections, keys and values, held in memory or backed by an INI file.
 * The file tests write through one profile, or plant raw bytes, and then read the result through a
 * new profile or straight from the disk, so that a value merely held in memory cannot pass for a
 * saved one. Much of this concerns files that must not be lost: damaged, oversized, unreadable or
 * foreign ones are set aside or left alone. The memory tests cover parsing, naming and text output
 * without a disk. Tests that change process-wide state, such as the current profile or the
 * environment, put it back before they end.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile_test {

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder of its own. The Korvane folder below it is not made here, so
// a test can see the first write create it; tests that plant a file make it themselves or through
// writeFile.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, which
        // afterwards holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "Korvane" / "App.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads in binary, so NUL bytes and carriage returns arrive unchanged. A missing file gives an
    // empty string, just as an empty file does; a test for which the difference matters has to
    // check it separately.
    std::string readFile() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the whole file, making its folder if needed. The stream closes on return, so the
    // bytes are in the file before a test opens a profile on it.
    void writeFile(const std::string& bytes) const
    {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The order of a directory listing is unspecified, so callers compare it only with a list of
    // one name. The iterator throws if the folder does not exist.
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

// One value that the file format has to escape or otherwise carry through unchanged; what names
// the row in a failure message.
struct OddValue {
    const char* what;
    std::string section;
    std::string key;
    std::string value;
};

// Rows for the round trip, each with a section and key pair of its own, so that no row overwrites
// another. The row with control bytes passes its length, 5, because construction from a plain C
// string would stop at the NUL and keep only the letter a.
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
    // A second profile has to get its values from the file; asking the first one would only show
    // what it holds in memory.
    IniFileProfile reread(path_);
    for (const OddValue& v : OddValues()) {
        EXPECT_EQ(reread.getString(v.section, v.key, "<missing>"), v.value) << v.what;
        const auto keys = reread.keys(v.section);
        // The key must also be listed in its exact form: a key such as ;not a comment would be
        // lost if it were written without protection and read back as a comment.
        EXPECT_NE(std::find(keys.begin(), keys.end(), v.key), keys.end()) << v.what;
    }
    // Every line of the file is one entry: no raw line break or NUL survives.
    const std::string text = readFile();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    // A raw newline cannot be looked for in the same way, since it ends each entry. The row with
    // line breaks covers it through the reread above.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ProfileFileTest, SectionAndValueNamesStandInTheFileAsWritten)
{
    IniFileProfile profile(path_);
    profile.writeString("Virtual Memory", "SpillFile1", "/tmp");
    profile.writeInt("Preferences", "Default Units", 3);
    profile.writeString("Recent File List", "File1", "/home/a b/c.jpg");
    // Pins the layout byte for byte: sections in the order they were first written, a blank line
    // between two sections and none after the last, and integers as plain decimal text.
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
    // Opening and reading must leave the disk alone; only the write below makes the folder and the
    // file.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(profile.writeString("Settings", "WindowPos", "1 2"));
    EXPECT_TRUE(fs::exists(path_));
}

// A file's raw bytes and the one look-up made in it. Several rows use the same file to check both
// what is lost and what is still read.
struct DamagedCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;  // "<missing>" when the value must not be read
};

// A bad line costs as little as possible. In the file with [Broken, the value b=2 is dropped
// rather than credited to the section S before it, and reading resumes at [T], so c gives 3. The
// binary row passes its length, 18, because its first byte is a NUL and a C string would be empty.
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
        // A new profile for each row, so that nothing read from the previous file can answer for
        // this one.
        IniFileProfile profile(path_);
        EXPECT_EQ(profile.getString(c.section, c.key, "<missing>"), c.expected) << c.what;
    }
}

TEST_F(ProfileFileTest, OversizedFileIsReadUpToTheLimitOnly)
{
    std::string text = "[S]\nfirst=1\n";
    const std::string filler = "pad=" + std::string(100, 'x') + "\n";
    // The filler takes the text at least 1000 bytes past the limit, so the section added next lies
    // wholly beyond what is read.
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
    // Without this check, an empty before would let the later comparison succeed even if the file
    // had vanished.
    ASSERT_FALSE(before.empty());

    IniFileProfile profile(path_);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error that the profile can report. This must be in
    // place before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The old file is 20 bytes, so the limit becomes 36: far too little for the 4096-byte value.
    // Only the soft limit changes, so it can be raised again afterwards.
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored, so
    // the checks themselves run under normal conditions.
    const bool written = profile.writeString("Settings", "Big", std::string(4096, 'b'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"App.ini"});
    // The change is still held and reaches the file once saving works again.
    EXPECT_EQ(profile.getString("Settings", "Big", ""), std::string(4096, 'b'));
    // No new write is needed: the failed save left the value pending in the profile, and a plain
    // save is enough to store it.
    EXPECT_TRUE(profile.save());
    EXPECT_EQ(IniFileProfile(path_).getString("Settings", "Big", ""), std::string(4096, 'b'));
}

TEST(MemoryProfileTest, IntegersReadStrictlyWithTheDefaultOtherwise)
{
    struct Case {
        const char* text;
        int expected;
    };
    // The whole text must be one decimal number that fits an int. Blanks around it are accepted,
    // but blanks inside, trailing letters and a hex prefix are not. 2147483648 is one above the
    // largest int and gives the default instead of wrapping round. The smallest int is written as
    // a subtraction because 2147483648 itself does not fit an int.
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
    // Writing under another spelling changes the existing entry and keeps the spelling it was
    // first written with.
    EXPECT_EQ(profile.keys("Preferences"), std::vector<std::string>{"Default Units"});
    EXPECT_EQ(profile.getString("Preferences", "Default Units", ""), "2");

    EXPECT_TRUE(profile.writeString("Preferences", "Default Units", nullptr));
    EXPECT_EQ(profile.getInt("Preferences", "Default Units", 7), 7);
    EXPECT_TRUE(profile.keys("Preferences").empty());
    const char* none = nullptr;
    // A null pointer in a variable has a different type from the literal nullptr above, and both
    // must mean deletion rather than be read as text. Deleting what is not there counts as
    // success.
    EXPECT_TRUE(profile.writeString("Preferences", "Absent", none));
    EXPECT_TRUE(profile.writeString("No Such Section", "Absent", std::nullopt));
    // Emptying one section and deleting from one that never existed leave a single section listed:
    // the delete must not add a second.
    EXPECT_TRUE(profile.subsections("").size() == 1);
}

TEST(MemoryProfileTest, SubsectionsListFiltersAndDeleteTakesThemAlong)
{
    MemoryProfile profile;
    profile.writeString("Graphics Filters\\CGM", "Extension", "cgm");
    profile.writeString("Graphics Filters\\CGM", "File Spec", "*.cgm");
    profile.writeString("Graphics Filters\\WMF", "Filter", "/lib/wmf.so");
    // The backslash separates levels, so this section lies below the WMF one despite the different
    // case. The next name merely begins with the same letters and must not be taken for a
    // subsection.
    profile.writeString("Graphics Filters\\wmf\\Deeper", "X", "1");
    profile.writeString("Graphics Filtersx", "X", "1");
    profile.writeString("Settings", "WindowPos", "*");

    // Only the direct children are listed, and WMF appears once although two sections contribute
    // to it.
    EXPECT_EQ(profile.subsections("Graphics Filters"), (std::vector<std::string>{"CGM", "WMF"}));
    EXPECT_EQ(profile.subsections("Graphics Filters\\WMF"), std::vector<std::string>{"Deeper"});
    // Graphics Filters is listed although nothing was written directly into it; its subsections
    // are enough.
    EXPECT_EQ(profile.subsections(""),
              (std::vector<std::string>{"Graphics Filters", "Graphics Filtersx", "Settings"}));
    EXPECT_EQ(profile.keys("Graphics Filters\\CGM"), (std::vector<std::string>{"Extension", "File Spec"}));

    EXPECT_TRUE(profile.deleteSection("graphics filters"));
    EXPECT_TRUE(profile.subsections("Graphics Filters").empty());
    EXPECT_EQ(profile.getString("Graphics Filters\\CGM", "Extension", "-"), "-");
    // A delete that compared only the leading characters would have taken this section too.
    EXPECT_EQ(profile.getString("Graphics Filtersx", "X", "-"), "1");
    EXPECT_EQ(profile.getString("Settings", "WindowPos", "-"), "*");
}

TEST(MemoryProfileTest, BinaryValuesRoundTripAndJunkReadsAsNothing)
{
    MemoryProfile profile;
    const std::vector<std::byte> bytes = {std::byte{0}, std::byte{0xff}, std::byte{0x10}, std::byte{0xa5}};
    ASSERT_TRUE(profile.writeBinary("Settings", "BarState", bytes));
    EXPECT_EQ(profile.getBinary("Settings", "BarState"), bytes);
    // Each byte is stored as two lowercase hex digits, in order: 0, 0xff, 0x10 and 0xa5 become 00,
    // ff, 10 and a5.
    EXPECT_EQ(profile.getString("Settings", "BarState", ""), "00ff10a5");
    ASSERT_TRUE(profile.writeBinary("Settings", "Empty", {}));
    // An empty value is present and has no bytes, which differs from the missing value at the end
    // of the test, where no result is returned at all.
    EXPECT_EQ(profile.getBinary("Settings", "Empty"), std::vector<std::byte>{});
    // An odd number of digits, characters that are not hex digits and a blank between pairs each
    // make the whole value unreadable; no partial bytes are returned.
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
    // For subsections the empty name stands for the top level, but here it is refused and does not
    // mean deleting everything.
    EXPECT_FALSE(profile.deleteSection(""));
    EXPECT_TRUE(profile.subsections("").empty());
}

TEST(ProfileCurrentTest, WithoutAProfileDefaultsAnswerAndWritesAreRefused)
{
    // Setting a profile returns the one it replaces. The test keeps that pointer to restore it at
    // the end, and uses the same return value to check each switch.
    Profile* before = ProfileSetCurrent(nullptr);
    EXPECT_EQ(ProfileCurrent().getString("Settings", "WindowPos", "*"), "*");
    EXPECT_EQ(ProfileCurrent().getInt("Preferences", "Save Thumbnails", 5), 5);
    EXPECT_FALSE(ProfileCurrent().writeInt("Preferences", "Save Thumbnails", 1));
    // The refused write left no trace: the answer is still the caller's default, not 1.
    EXPECT_EQ(ProfileCurrent().getInt("Preferences", "Save Thumbnails", 5), 5);

    MemoryProfile memory;
    EXPECT_EQ(ProfileSetCurrent(&memory), nullptr);
    EXPECT_TRUE(ProfileCurrent().writeInt("Preferences", "Save Thumbnails", 1));
    EXPECT_EQ(memory.getInt("Preferences", "Save Thumbnails", 0), 1);
    // memory is a local object, so it must stop being the current profile before it goes out of
    // scope, or the global pointer would dangle.
    EXPECT_EQ(ProfileSetCurrent(before), &memory);
}

TEST(ProfileCurrentTest, DefaultPathFollowsTheConfigurationFolder)
{
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv and unsetenv calls below may invalidate the text that
    // getenv points to.
    const std::string savedXdg = oldXdg ? oldXdg : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(ProfileDefaultPath("Vistrl"), "/cfg/Korvane/Vistrl.ini");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config below HOME.
    EXPECT_EQ(ProfileDefaultPath("Vistrl"), "/home/u/.config/Korvane/Vistrl.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    // The slash in the name becomes an underscore, so a program name cannot add a folder level to
    // the path.
    EXPECT_EQ(ProfileDefaultPath("a/b"), "/home/u/.config/Korvane/a_b.ini");

    // No else is needed here, since the variable has already been unset above. HOME was set by
    // this test and so needs both branches.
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
    // The file text is \x41 followed by two backslashes, which reads as the letter A and one
    // backslash. Writing it out again gives a plain A, as only characters that need an escape get
    // one, and the backslash doubled.
    EXPECT_TRUE(profile.fromIniText("[New]\nk=\\x41\\\\\n"));
    EXPECT_EQ(profile.getString("Old", "k", "-"), "-");
    EXPECT_EQ(profile.getString("New", "k", "-"), "A\\");
    EXPECT_EQ(profile.toIniText(), "[New]\nk=A\\\\\n");
}

TEST(MemoryProfileTest, IniTextTellsWhetherEveryLineWasSound)
{
    MemoryProfile profile;
    // Comments and blank lines count as sound. A false result, as below, tells of a skipped line,
    // not that nothing was loaded.
    EXPECT_TRUE(profile.fromIniText("; note\n\n[S]\nk=v\n"));
    EXPECT_FALSE(profile.fromIniText("[S]\nk=v\nnonsense\n"));
    EXPECT_EQ(profile.getString("S", "k", "-"), "v") << "the sound lines are still read";
}

// A link in the settings file's place could lead a save onto any file the
// user may write (for the superuser, any file at all); a file of another
// user is not the program's either. Neither is read, moved or written, and
// the profile says so.
TEST_F(ProfileFileTest, ALinkOrAnotherUsersFileIsNeitherReadNorWritten)
{
    // Lies in a folder beside the settings folder, so a save that followed the link would show up
    // there and not among the settings files.
    const fs::path target = dir_ / "elsewhere" / "passwd";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool targetExists;
    };
    // The relative link resolves from the folder that holds it, and so reaches the same target.
    // The link to a missing file matters because writing through it would create that file.
    std::vector<Case> cases = {
        {"link to a file", [&] { fs::create_symlink(target, path_); }, true},
        {"relative link to a file", [&] { fs::create_symlink("../elsewhere/passwd", path_); }, true},
        {"link to a missing file", [&] { fs::create_symlink(dir_ / "elsewhere" / "missing", path_); }, false},
    };
    // Only the superuser can give a file to another user, so this row is added only then.
    if (::geteuid() == 0)
        cases.push_back({"another user's file", [&] {
                             fs::copy_file(target, path_);
                             ASSERT_EQ(::chown(path_.c_str(), 4242, 4242), 0);
                         }, true});
    for (const Case& c : cases) {
        // Everything is rebuilt for each row, so a target altered by one row cannot affect the
        // next.
        fs::remove_all(dir_);
        fs::create_directories(target.parent_path());
        fs::create_directories(fs::path(path_).parent_path());
        {
            std::ofstream out(target, std::ios::binary);
            out << "[S]\nk=system\n";
        }
        // Sets the mode explicitly, since the umask decides what a new file gets; the check below
        // expects exactly 0644.
        fs::permissions(target, fs::perms(0644));
        c.make();
        // symlink_status looks at the link itself, where status would follow it and report on the
        // target.
        const auto before = fs::symlink_status(path_);
        {
            IniFileProfile profile(path_);
            EXPECT_EQ(profile.notice(), IniFileProfile::Notice::kNotOurs) << c.what;
            EXPECT_EQ(profile.getString("S", "k", "-"), "-") << c.what << ": nothing is read through it";
            EXPECT_FALSE(profile.writeString("S", "k", "mine")) << c.what;
            // Stands for the shut-down, where several settings are written together. Its end must
            // report the failure as the single write did.
            ProfileBatch shutDown(profile);
            (void)profile.writeString("Settings", "WindowPos", "1 2 3");
            EXPECT_FALSE(shutDown.end()) << c.what;
            EXPECT_EQ(profile.getString("S", "k", "-"), "mine") << c.what << ": the session keeps its changes";
        }
        EXPECT_EQ(fs::symlink_status(path_).type(), before.type()) << c.what;
        // No temporary file and no set-aside copy may appear: the entry is left in place, not
        // moved.
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"App.ini"}) << c.what;
        std::ifstream in(target, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "[S]\nk=system\n") << c.what;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0644)) << c.what;
        EXPECT_EQ(fs::exists(dir_ / "elsewhere" / "missing"), false) << c.what;
        EXPECT_EQ(fs::exists(target), true) << c.what;
        (void)c.targetExists;
    }
}

// A file far over the limit is read up to it in linear time (a quadratic
// look-up of the values took half a minute here), and what the program
// writes back stays within the limit, so the next start reads it whole and
// sets nothing aside again. The program's own values survive the cut.
TEST_F(ProfileFileTest, AHugeFileReadsFastAndWhatIsWrittenBackReadsBackWhole)
{
    fs::create_directories(fs::path(path_).parent_path());
    {
        std::ofstream out(path_, std::ios::binary);
        std::string text = "[Junk]\n";
        // Many values, each look-up of which scanned all the earlier ones.
        for (int i = 0; text.size() < kProfileMaxFileBytes + 4096; ++i)
            text += "value-of-some-length-k" + std::to_string(i) + "=\\x01\n";
        out << text;
    }
    // The rest of 100 MB, as a hole: only its size matters.
    fs::resize_file(path_, 100u * 1024 * 1024);

    const auto start = std::chrono::steady_clock::now();
    // Held by pointer so that it can be destroyed before the file is measured and opened again.
    auto profile = std::make_unique<IniFileProfile>(path_);
    const auto took = std::chrono::steady_clock::now() - start;
    // Linear: well under a second; quadratic: many minutes.
    EXPECT_LT(took, std::chrono::seconds(10));
    // A file that is too long counts as one that could not be read whole, so the original is moved
    // aside before anything is written back.
    EXPECT_EQ(profile->notice(), IniFileProfile::Notice::kSetAside);
    EXPECT_EQ(profile->getString("Junk", "value-of-some-length-k0", ""), "\x01");
    EXPECT_GT(profile->keys("Junk").size(), 100000u) << "values read: 4 MB of them";

    {
        ProfileBatch shutDown(*profile);
        (void)profile->writeString("Settings", "WindowPos", "0 1 2 3");
        (void)profile->writeString("Junk", "value-of-some-length-k1", "written");
        EXPECT_TRUE(shutDown.end());
    }
    profile.reset();
    // The values read had already filled the limit, so adding the window position means some of
    // them must be dropped from the new file. The two values written in this session must not be
    // among them.
    EXPECT_LE(fs::file_size(path_), kProfileMaxFileBytes);
    IniFileProfile next(path_);
    EXPECT_TRUE(next.readWhole());
    EXPECT_EQ(next.notice(), IniFileProfile::Notice::kNone);
    EXPECT_EQ(next.getString("Settings", "WindowPos", ""), "0 1 2 3");
    EXPECT_EQ(next.getString("Junk", "value-of-some-length-k1", ""), "written");
    EXPECT_EQ(next.getString("Junk", "value-of-some-length-k0", ""), "\x01") << "the first values read stay";
    // The first start used the name ending in .damaged; a second copy would mean that the file
    // written back was itself found damaged.
    EXPECT_FALSE(fs::exists(path_ + ".damaged-2"));
}

TEST(MemoryProfileTest, TheBoundedTextDropsReadValuesFirstFromTheEnd)
{
    MemoryProfile profile;
    ASSERT_TRUE(profile.fromIniText("[A]\nr1=1\nr2=2\n[B]\nr3=3\n"));
    ASSERT_TRUE(profile.writeString("A", "w", "x"));
    // Overwriting r3 turns it from a read value into a written one, which protects it when the
    // text is shortened below.
    ASSERT_TRUE(profile.writeString("B", "r3", "written"));
    const std::string whole = profile.toIniText();
    EXPECT_EQ(whole, "[A]\nr1=1\nr2=2\nw=x\n\n[B]\nr3=written\n");
    // Starts at a value the call cannot produce here, so the 0 below shows that the count was
    // really set.
    std::size_t dropped = 99;
    EXPECT_EQ(profile.toIniText(whole.size() + 1, &dropped), whole);
    EXPECT_EQ(dropped, 0u);
    // The whole text is 34 bytes, and 33 are allowed. r2 goes first, being the last value that was
    // only read; r3 stands later but was written. That leaves 29 bytes.
    EXPECT_EQ(profile.toIniText(whole.size() - 1, &dropped), "[A]\nr1=1\nw=x\n\n[B]\nr3=written\n");
    EXPECT_EQ(dropped, 1u);
    // Dropping r2 and r1 leaves 24 bytes, still over 18, so the last written value, r3, goes too.
    // Its section header goes with it, and 8 bytes remain.
    EXPECT_EQ(profile.toIniText(18, &dropped), "[A]\nw=x\n") << "read values first, then written ones";
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(profile.toIniText(0, &dropped), "");
    EXPECT_EQ(dropped, 4u);
}

TEST_F(ProfileFileTest, ANewFileIsPrivateAndAReplacedOneKeepsItsMode)
{
    IniFileProfile profile(path_);
    ASSERT_TRUE(profile.writeString("S", "k", "1"));
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms(0600));
    // Widens the mode by hand, so the next save has to carry over 0664 instead of applying the
    // private mode of a new file again.
    fs::permissions(path_, fs::perms(0664));
    ASSERT_TRUE(profile.writeString("S", "k", "2"));
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms(0664));
}

struct HostileCase {
    const char* what;
    std::string bytes;
};

// A xorshift generator with a fixed start value, so every run tests the same bytes and a failure
// can be repeated. The start value must not be zero: shifts and exclusive-ors of zero give zero
// for ever.
std::string RandomBytes(std::size_t n)
{
    std::string bytes(n, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xff);
    }
    return bytes;
}

// A settings file that cannot be read whole survives a start and a shut-down
// (which writes the settings): it is kept beside the new file, byte for byte.
TEST_F(ProfileFileTest, ADamagedFileSurvivesAStartAndAShutDown)
{
    // Each row fails in at least one line. In the last, the key alone is as long as the limit, so
    // the equals sign lies beyond what is read and the line is cut.
    const std::vector<HostileCase> cases = {
        {"garbage text", "this is not\na settings file\n"},
        {"one line of 10 MB", std::string(10 * 1024 * 1024, 'x')},
        {"random binary", RandomBytes(64 * 1024)},
        {"sound values then one bad line", "[S]\nk=v\n[Broken\n"},
        {"cut at the size limit", "[S]\n" + std::string(kProfileMaxFileBytes, 'k') + "=v\n"},
    };
    for (const HostileCase& c : cases) {
        // Removes the copy that the previous row set aside, so the first name is free again and
        // setAside can be compared with it.
        fs::remove_all(fs::path(path_).parent_path());
        writeFile(c.bytes);
        {
            IniFileProfile profile(path_);  // the start
            EXPECT_FALSE(profile.readWhole()) << c.what;
            EXPECT_EQ(profile.notice(), IniFileProfile::Notice::kSetAside) << c.what;
            ProfileBatch shutDown(profile);
            profile.writeString("Settings", "WindowPos", "0 1 2 3");
            profile.writeString("Preferences", "Units", "3");
            EXPECT_TRUE(shutDown.end()) << c.what;
            EXPECT_EQ(profile.setAside(), path_ + ".damaged") << c.what;
        }
        std::ifstream kept(path_ + ".damaged", std::ios::binary);
        std::ostringstream keptBytes;
        keptBytes << kept.rdbuf();
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two texts of several
        // megabytes.
        EXPECT_TRUE(keptBytes.str() == c.bytes) << c.what;
        IniFileProfile next(path_);
        EXPECT_TRUE(next.readWhole()) << c.what;
        EXPECT_EQ(next.getString("Settings", "WindowPos", ""), "0 1 2 3") << c.what;
    }
}

TEST_F(ProfileFileTest, AnEarlierDamagedCopyIsNeverReplaced)
{
    writeFile("first damage\n");
    // The temporary profile reads the damage, moves the file aside and saves a sound one. It is
    // gone at the end of the statement, before the file is damaged a second time.
    IniFileProfile(path_).writeString("S", "k", "1");
    writeFile("second damage\n");
    IniFileProfile second(path_);
    ASSERT_TRUE(second.writeString("S", "k", "2"));
    EXPECT_EQ(second.setAside(), path_ + ".damaged-2");
    std::ifstream first(path_ + ".damaged");
    std::string line;
    std::getline(first, line);
    EXPECT_EQ(line, "first damage");
}

// With every name for a damaged copy taken, the file stays where it is and
// nothing is ever written over it.
TEST_F(ProfileFileTest, ADamagedFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    writeFile("damaged\n");
    // Takes all 99 names: the first has no number, and the others run from .damaged-2 to
    // .damaged-99.
    for (int n = 1; n < 100; ++n)
        std::ofstream(path_ + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n))) << "older";
    IniFileProfile profile(path_);
    // Known as soon as the profile is made, before any write is tried. Both a changed value and a
    // plain save are then refused.
    EXPECT_EQ(profile.notice(), IniFileProfile::Notice::kNotKept);
    EXPECT_FALSE(profile.writeString("S", "k", "v"));
    EXPECT_FALSE(profile.save());
    EXPECT_EQ(readFile(), "damaged\n");
}

TEST_F(ProfileFileTest, ASoundFileIsNotSetAside)
{
    // The comment line is there to show that text which holds no value is still not damage.
    writeFile("; kept by hand\n[S]\nk=v\n");
    IniFileProfile profile(path_);
    EXPECT_TRUE(profile.readWhole());
    EXPECT_EQ(profile.notice(), IniFileProfile::Notice::kNone);
    ASSERT_TRUE(profile.writeString("S", "k", "w"));
    EXPECT_TRUE(profile.setAside().empty());
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"App.ini"});
}

TEST_F(ProfileFileTest, SomethingOtherThanAFileIsNotReadNorWaitedFor)
{
    fs::create_directories(fs::path(path_).parent_path());
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(path_); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(fs::path(path_).parent_path());
        fs::create_directories(fs::path(path_).parent_path());
        c.make();
        // Opening a pipe for reading would wait for a writer: the start
        // must not.
        auto made = std::async(std::launch::async, [&] { return std::make_unique<IniFileProfile>(path_); });
        // The constructor runs on another thread, so a reader that hangs makes the test fail after
        // ten seconds instead of blocking it for ever.
        if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the reader go so the test can end.
            const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            // The thread uses the path, so it has to finish before the next row removes the
            // folder. Opening the pipe for writing above releases a reader stuck in open, and
            // closing it again gives that reader the end of the file.
            made.wait();
            ADD_FAILURE() << c.what << ": reading the settings waited";
            continue;
        }
        auto profile = made.get();
        EXPECT_FALSE(profile->readWhole()) << c.what;
        // The write succeeds because the pipe or folder has been moved aside by then, which leaves
        // the name free for a regular file.
        EXPECT_TRUE(profile->writeString("S", "k", "v")) << c.what;
        EXPECT_TRUE(fs::is_regular_file(path_)) << c.what;
        EXPECT_FALSE(fs::is_regular_file(path_ + ".damaged")) << c.what << ": the original is kept as it was";
        // Together with the check above, this shows that the pipe or folder itself was moved, and
        // not replaced by a regular file with its contents.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path_ + ".damaged"))) << c.what;
    }
}

TEST_F(ProfileFileTest, AFileThatCannotBeReadIsKept)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    writeFile("[S]\nk=secret\n");
    // Nobody but the superuser can open the file now, but it can still be renamed, since that
    // depends on the permissions of the folder.
    fs::permissions(path_, fs::perms::none);
    IniFileProfile profile(path_);
    EXPECT_FALSE(profile.readWhole());
    ASSERT_TRUE(profile.writeString("S", "k", "new"));
    // The copy kept its lack of permissions, so the test has to grant itself read access before it
    // can compare the contents.
    fs::permissions(path_ + ".damaged", fs::perms::owner_read);
    std::ifstream kept(path_ + ".damaged");
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[S]\nk=secret\n");
}

TEST_F(ProfileFileTest, ABatchSavesOnceAtItsEnd)
{
    IniFileProfile profile(path_);
    ASSERT_TRUE(profile.writeString("S", "before", "0"));
    const std::string before = readFile();
    {
        // Ended by its destructor, without a call to end, so the save at the closing brace is what
        // the check after the block relies on.
        ProfileBatch outer(profile);
        {
            ProfileBatch inner(profile);
            EXPECT_TRUE(profile.writeString("S", "a", "1"));
            EXPECT_TRUE(profile.writeInt("S", "b", 2));
        }
        EXPECT_EQ(readFile(), before) << "an inner batch does not save";
        // Deleting a section that does not exist succeeds, inside a batch as well.
        EXPECT_TRUE(profile.deleteSection("Gone"));
        EXPECT_TRUE(profile.writeString("S", "before", nullptr));
        EXPECT_EQ(readFile(), before) << "nothing is saved before the outer batch ends";
    }
    EXPECT_EQ(readFile(), "[S]\na=1\nb=2\n");
    // Outside a batch each change is saved at once, as before.
    ASSERT_TRUE(profile.writeString("S", "c", "3"));
    EXPECT_EQ(readFile(), "[S]\na=1\nb=2\nc=3\n");
}

TEST_F(ProfileFileTest, ABatchWithoutChangesWritesNothing)
{
    IniFileProfile profile(path_);
    {
        ProfileBatch batch(profile);
        EXPECT_EQ(profile.getString("S", "k", "-"), "-");
        // With nothing changed there is nothing to save, which counts as success and must not
        // create the file.
        EXPECT_TRUE(batch.end());
    }
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ProfileFileTest, StaleTemporariesOfKilledSavesAreRemovedAndNothingElse)
{
    writeFile("[S]\nk=v\n");
    const fs::path folder = fs::path(path_).parent_path();
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    struct Entry {
        std::string name;
        bool stale;       // made five minutes ago
        bool removed;
    };
    // A leftover is removed only if its name is App.ini, a dot and exactly six letters or digits,
    // and it is old enough. The rows miss this by one condition each: a recent file, five or seven
    // characters, a hyphen, another file's name. The word damaged has seven letters, so a copy
    // that was set aside is kept.
    const std::vector<Entry> entries = {
        {"App.ini.a1B2c3", true, true},
        {"App.ini.zzzzzz", true, true},
        {"App.ini.Q9q9Q9", false, false},   // a save that may be running now
        {"App.ini.notes", true, false},     // not a temporary's name
        {"App.ini.abcdefg", true, false},
        {"App.ini.ab-def", true, false},
        {"Other.ini.a1B2c3", true, false},
        {"App.ini.damaged", true, false},
    };
    for (const Entry& e : entries) {
        std::ofstream(folder / e.name) << "x";
        if (e.stale)
            fs::last_write_time(folder / e.name, old);
    }
    // Opening the profile does the clearing; no write or save is needed. The settings file itself
    // must still be read as usual.
    IniFileProfile profile(path_);
    EXPECT_EQ(profile.getString("S", "k", ""), "v");
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(folder / e.name), !e.removed) << e.name;
}

}  // namespace

}  // namespace profile_test
