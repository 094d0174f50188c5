// The memory and spill-file settings dialog driven as a user would: figures
// typed, folders chosen in the lists, OK and Cancel; what it writes to the
// option record and the profile, and the messages of its checks.
#include "shell/memory_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"

#include "document/store_startup.h"
#include "platform/dir_list.h"
#include "platform/profile.h"
#include "platform/system_info.h"
#include "services/preferences.h"
#include "store/drive_list.h"

namespace memory_dialog_test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCaption = "Memory and Spill Files";
constexpr std::uint64_t kMachineKB = 1'002'560;  // less the system's 2560: P = 1 000 000
constexpr std::uint64_t kP = 1'000'000;
constexpr std::uint64_t kFreeA = 50'000;
constexpr std::uint64_t kFreeB = 20'000;
constexpr std::uint64_t kFreeC = 30'000;

class MemoryDialogTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        root_ = fs::temp_directory_path() / ("memdlg-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "a" / "sub");
        fs::create_directories(root_ / "b" / "inner");
        fs::create_directories(root_ / "c");
        a_ = (root_ / "a").string();
        b_ = (root_ / "b").string();
        c_ = (root_ / "c").string();
        // Three file systems: a, b and c, each its own device.
        SystemInfoOverrides o;
        o.physicalMemoryKb = [] { return kMachineKB; };
        o.volumeId = [this](const fs::path& p) { return std::optional<std::uint64_t>(VolumeNumber(p.string())); };
        o.freeSpaceKb = [this](const fs::path& p) {
            const std::uint64_t v = VolumeNumber(p.string());
            return std::optional<std::uint64_t>(v == 2 ? kFreeB : v == 3 ? kFreeC : kFreeA);
        };
        SetSystemInfoOverrides(o);
        Mounts({a_, b_, c_});
        previousProfile_ = ProfileSetCurrent(&profile_);

        OptionRecord* r = OptionsGet();
        SetText(r->spillFolder1, a_);
        SetText(r->spillFolder2, "");
        r->minSysMemory = 1024;
        r->maxSysMemory = 4096;
        r->spillFile1Min = 1024;
        r->spillFile1Reserve = 4096;
        r->spillFile2Min = 2048;
        r->spillFile2Reserve = 1024;
    }
    void TearDown() override
    {
        ProfileSetCurrent(previousProfile_);
        DriveResetForTests();
        DirListResetForTests();
        ResetSystemInfoForTests();
        fs::remove_all(root_);
        ShellDialogTest::TearDown();
    }

    static void SetText(char* field, const std::string& text)
    {
        std::snprintf(field, kOptionTextChars + 1, "%s", text.c_str());
    }

    std::uint64_t VolumeNumber(const std::string& path) const
    {
        if (path.rfind(b_, 0) == 0)
            return 2;
        if (path.rfind(c_, 0) == 0)
            return 3;
        return 1;
    }

    // The mounted file systems, as the mount table and the lists see them.
    void Mounts(std::vector<std::string> points)
    {
        std::string table;
        for (std::size_t i = 0; i < points.size(); ++i)
            table += "/dev/sd" + std::string(1, static_cast<char>('a' + i)) + " " + points[i] + " ext4 rw 0 0\n";
        DriveSetMountTableSource([table] { return table; });
        DirListSetVolumeSource([points] { return points; });
    }

    std::int16_t Run(std::function<void(PDialog*)> script)
    {
        return WhileShown(kCaption, std::move(script), [] { return MemorySettingsDialog(); });
    }

    static std::string Text(PDialog* d, int id) { return GetDlgItemText(d->hwnd(), id); }
    static bool Enabled(PDialog* d, int id) { return IsDlgItemEnabled(d->hwnd(), id); }
    static void Type(PDialog* d, int id, const std::string& text) { Retype(ControlOf<QLineEdit>(d, id), text); }
    static void Press(PDialog* d, int id) { QTest::mouseClick(ControlOf<QPushButton>(d, id), Qt::LeftButton); }

    std::string Written(std::string_view key) const
    {
        return profile_.getString(kProfileVirtualMemory, key, "<none>");
    }

    fs::path root_;
    std::string a_, b_, c_;
    MemoryProfile profile_;
    Profile* previousProfile_ = nullptr;
};

TEST_F(MemoryDialogTest, OpensWithTheFiguresAndOffersAnotherDiskForTheSecondFolder)
{
    Run([this](PDialog* d) {
        EXPECT_EQ(Text(d, kMemoryMinSys), "1024");
        EXPECT_EQ(Text(d, kMemoryMaxSys), "4096");
        EXPECT_EQ(Text(d, kMemoryFolder1), a_);
        const std::vector<std::string> first = ListEntries(ControlOf<QListWidget>(d, kMemoryList1));
        EXPECT_NE(std::find(first.begin(), first.end(), "[sub]"), first.end());
        EXPECT_NE(std::find(first.begin(), first.end(), b_), first.end());
        EXPECT_EQ(Text(d, kMemorySpill1Min), "1024");
        EXPECT_EQ(Text(d, kMemorySpill1Reserve), "4096");
        // No second folder: the first other disk is offered, not in use.
        EXPECT_EQ(IsDlgButtonChecked(d->hwnd(), kMemoryUseSecond), BST_UNCHECKED);
        EXPECT_EQ(Text(d, kMemoryFolder2), b_);
        EXPECT_EQ(Text(d, kMemorySpill2Min), "2048");
        EXPECT_EQ(Text(d, kMemorySpill2Reserve), "1024");
        for (int id : {kMemoryList2, kMemoryFolder2, kMemorySpill2Min, kMemorySpill2Reserve})
            EXPECT_FALSE(Enabled(d, id)) << id;
        // The check box turns the second folder's controls on and off.
        Click(ControlOf<QCheckBox>(d, kMemoryUseSecond));
        for (int id : {kMemoryList2, kMemoryFolder2, kMemorySpill2Min, kMemorySpill2Reserve})
            EXPECT_TRUE(Enabled(d, id)) << id;
        Click(ControlOf<QCheckBox>(d, kMemoryUseSecond));
        EXPECT_FALSE(Enabled(d, kMemoryList2));
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, WithOneDiskTheSecondFolderCannotBeChosenAndShowsTheStoredFigures)
{
    Mounts({a_});
    OptionsGet()->spillFile2Min = 4096;
    OptionsGet()->spillFile2Reserve = 1024;
    Run([this](PDialog* d) {
        EXPECT_EQ(Text(d, kMemoryFolder1), a_);
        EXPECT_EQ(Text(d, kMemoryFolder2), "");
        // What the settings file holds, not figures of a folder that is not there.
        EXPECT_EQ(Text(d, kMemorySpill2Min), "4096");
        EXPECT_EQ(Text(d, kMemorySpill2Reserve), "1024");
        EXPECT_TRUE(ControlOf<QListWidget>(d, kMemoryList2)->count() == 0);
        EXPECT_FALSE(Enabled(d, kMemoryUseSecond));
        EXPECT_FALSE(Enabled(d, kMemoryList2));
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, ASecondFolderOnTheFirstFoldersDiskIsReplacedByAnotherDisk)
{
    SetText(OptionsGet()->spillFolder2, a_ + "/sub");
    Run([this](PDialog* d) {
        EXPECT_EQ(IsDlgButtonChecked(d->hwnd(), kMemoryUseSecond), BST_UNCHECKED);
        EXPECT_EQ(Text(d, kMemoryFolder2), b_);
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, OkChecksTheFiguresInOrderAndShowsTheFirstFailure)
{
    struct Case {
        const char* name;
        std::string minSys, maxSys, min1, reserve1;
        bool second;
        std::string min2, reserve2;
        std::string message;  // empty: accepted
    };
    const std::string range = "Enter memory figures from 1024 KB to 1000000 KB, the maximum no smaller than the minimum.";
    const std::string small = "The first spill file needs a minimum size of at least 1024 KB.";
    auto noRoom1 = [](const char* figures) {
        return std::string("The first spill folder's disk has ") + figures;
    };
    const Case cases[] = {
        {"minimum of 512, below what a start takes", "512", "4096", "1024", "4096", false, "", "", range},
        {"minimum below 1024", "1023", "4096", "1024", "4096", false, "", "", range},
        {"minimum of 1024", "1024", "8192", "1024", "4096", false, "", "", ""},
        {"maximum below 1024", "1023", "1023", "1024", "4096", false, "", "", range},
        {"minimum not a number", "lots", "4096", "1024", "4096", false, "", "",
         "lots is not a number: enter a value from 1024 to 1000000."},
        {"maximum not a number", "1024", "k4", "1024", "4096", false, "", "",
         "k4 is not a number: enter a value from 1024 to 1000000."},
        {"minimum negative", "-5", "4096", "1024", "4096", false, "", "", range},
        {"minimum missing", "", "4096", "1024", "4096", false, "", "", range},
        {"maximum above P", "1024", "1000001", "1024", "4096", false, "", "", range},
        {"maximum at P", "1024", "1000000", "1024", "4096", false, "", "", ""},
        {"maximum below minimum", "4096", "2048", "1024", "4096", false, "", "", range},
        {"figures past sixteen bits", "70000", "900000", "1024", "4096", false, "", "", ""},
        {"first minimum below 1024", "1024", "4096", "1023", "4096", false, "", "", small},
        {"first minimum missing", "1024", "4096", "", "4096", false, "", "", small},
        {"first minimum and reserve above the free space", "1024", "4096", "46000", "4001", false, "", "",
         noRoom1("50000 KB free: it cannot hold a spill file of 46000 KB and keep 4001 KB free.")},
        {"first reserve not a number", "1024", "4096", "2048", "x", false, "", "",
         noRoom1("50000 KB free: it cannot hold a spill file of 2048 KB and keep 0 KB free.")},
        {"first minimum and reserve exactly the free space", "1024", "4096", "46000", "4000", false, "", "", ""},
        {"second minimum and reserve above its free space", "1024", "4096", "1024", "4096", true, "15000", "5001",
         "The second spill folder's disk has 20000 KB free: it cannot hold a spill file of 15000 KB and keep 5001 KB "
         "free."},
        {"second reserve missing", "1024", "4096", "1024", "4096", true, "15000", "",
         "The second spill folder's disk has 20000 KB free: it cannot hold a spill file of 15000 KB and keep 0 KB "
         "free."},
        {"second folder within its free space", "1024", "4096", "1024", "4096", true, "15000", "5000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.shown.clear();
        bool openAfterOk = false;
        const std::int16_t result = Run([&](PDialog* d) {
            Type(d, kMemoryMinSys, c.minSys);
            Type(d, kMemoryMaxSys, c.maxSys);
            Type(d, kMemorySpill1Min, c.min1);
            Type(d, kMemorySpill1Reserve, c.reserve1);
            if (c.second) {
                Click(ControlOf<QCheckBox>(d, kMemoryUseSecond));
                Type(d, kMemorySpill2Min, c.min2);
                Type(d, kMemorySpill2Reserve, c.reserve2);
            }
            Press(d, IDOK);
            openAfterOk = ShownDialog(kCaption) != nullptr && !c.message.empty();
            if (!c.message.empty())
                Press(d, IDCANCEL);
        });
        if (c.message.empty()) {
            EXPECT_EQ(result, 1);
            ASSERT_FALSE(messages_.shown.empty());
            EXPECT_EQ(messages_.shown.back().text, LoadResString(kStringMemoryTakesEffect));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(openAfterOk) << "a failed check leaves the dialog open";
            ASSERT_EQ(messages_.shown.size(), 1u);
            EXPECT_EQ(messages_.shown[0].text, c.message);
            EXPECT_EQ(messages_.shown[0].caption, kTitle);
        }
    }
}

TEST_F(MemoryDialogTest, AcceptedFiguresGoToTheRecordAndTheProfileInFull)
{
    const std::int16_t result = Run([this](PDialog* d) {
        Type(d, kMemoryMinSys, "70000");
        Type(d, kMemoryMaxSys, "900000");
        Type(d, kMemorySpill1Min, "30000");
        Type(d, kMemorySpill1Reserve, "2000");
        Click(ControlOf<QCheckBox>(d, kMemoryUseSecond));
        Type(d, kMemorySpill2Min, "10000");
        Type(d, kMemorySpill2Reserve, "3000");
        Press(d, IDOK);
    });
    EXPECT_EQ(result, 1);
    const OptionRecord* r = OptionsGet();
    EXPECT_EQ(r->minSysMemory, 70000);  // past 16 bits, not wrapped
    EXPECT_EQ(r->maxSysMemory, 900000);
    EXPECT_EQ(r->spillFile1Min, 30000);
    EXPECT_EQ(r->spillFile1Reserve, 2000);
    EXPECT_EQ(std::string(r->spillFolder2), b_);
    EXPECT_EQ(r->spillFile2Min, 10000);
    EXPECT_EQ(r->spillFile2Reserve, 3000);
    EXPECT_EQ(Written("MinSysMemory"), "70000");
    EXPECT_EQ(Written("MaxSysMemory"), "900000");
    EXPECT_EQ(Written("SpillFile1"), a_);
    EXPECT_EQ(Written("SpillFile2"), b_);
    EXPECT_EQ(Written("SpillFile1Min"), "30000");
    EXPECT_EQ(Written("SpillFile1Reserve"), "2000");
    EXPECT_EQ(Written("SpillFile2Min"), "10000");
    EXPECT_EQ(Written("SpillFile2Reserve"), "3000");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadResString(kStringMemoryTakesEffect)});
}

// The smallest figures the dialog takes are the ones the next start uses: a
// start does not quietly raise what the user was told was accepted.
TEST_F(MemoryDialogTest, TheSmallestFiguresAcceptedAreTheOnesTheNextStartUses)
{
    OptionRecord* r = OptionsGet();
    r->minSysMemory = 2048;
    r->maxSysMemory = 8192;
    const std::int16_t result = Run([](PDialog* d) {
        Type(d, kMemoryMinSys, std::to_string(kMemoryDialogFloorKB));
        Type(d, kMemoryMaxSys, std::to_string(kMemoryDialogFloorKB));
        Press(d, IDOK);
    });
    ASSERT_EQ(result, 1);
    ASSERT_EQ(Written("MinSysMemory"), std::to_string(kMemoryDialogFloorKB));
    ASSERT_EQ(Written("MaxSysMemory"), std::to_string(kMemoryDialogFloorKB));
    OptionRecord started = *r;
    started.minSysMemory = 0;
    started.maxSysMemory = 0;
    LoadMemorySettings(profile_, &started, kP);
    EXPECT_EQ(started.minSysMemory, kMemoryDialogFloorKB);
    EXPECT_EQ(started.maxSysMemory, kMemoryDialogFloorKB);

    // One below is refused, with the same floor in its message.
    messages_.shown.clear();
    Run([](PDialog* d) {
        Type(d, kMemoryMinSys, std::to_string(kMemoryDialogFloorKB - 1));
        Press(d, IDOK);
        Press(d, IDCANCEL);
    });
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_NE(messages_.shown[0].text.find("from " + std::to_string(kMemoryDialogFloorKB) + " KB"), std::string::npos)
        << messages_.shown[0].text;
}

TEST_F(MemoryDialogTest, OkWithoutChangesWritesNothingAndSaysNothing)
{
    EXPECT_EQ(Run([](PDialog* d) { Press(d, IDOK); }), 1);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(Written("MinSysMemory"), "<none>");
    EXPECT_EQ(Written("SpillFile1"), "<none>");
}

// A start that refused the spill folder the settings name runs on another,
// which the dialog shows: OK stores it, changed or not, so that the next start
// does not refuse the same folder again.
TEST_F(MemoryDialogTest, OkStoresTheFolderInUseWhenTheStartRefusedTheNamedOne)
{
    const std::string cache = (root_ / "cache").string();
    fs::create_directories(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    profile_.writeString(kProfileVirtualMemory, kProfileSpillFile1, (root_ / "missing").string());
    const Status started = StartImageStore();
    EXPECT_EQ(started, kStatusOk);
    EXPECT_TRUE(SpillFoldersReplacedAtStart());
    ASSERT_EQ(messages_.shown.size(), 1u) << "the start names the folder it refused";
    messages_.shown.clear();
    EXPECT_EQ(Run([](PDialog* d) { Press(d, IDOK); }), 1);
    if (started == kStatusOk)
        StopImageStore();
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Written("SpillFile1"), "") << "the cache folder, where the files went";
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadResString(kStringMemoryTakesEffect)});
    EXPECT_FALSE(SpillFoldersReplacedAtStart());

    // Settled now: the next OK without changes writes nothing.
    profile_.writeString(kProfileVirtualMemory, kProfileSpillFile1, nullptr);
    messages_.shown.clear();
    EXPECT_EQ(Run([](PDialog* d) { Press(d, IDOK); }), 1);
    EXPECT_EQ(Written("SpillFile1"), "<none>");
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(MemoryDialogTest, CancelKeepsEverything)
{
    EXPECT_EQ(Run([](PDialog* d) {
                  Type(d, kMemoryMinSys, "2048");
                  Press(d, IDCANCEL);
              }),
              0);
    EXPECT_EQ(OptionsGet()->minSysMemory, 1024);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(Written("MinSysMemory"), "<none>");
}

TEST_F(MemoryDialogTest, UncheckingTheSecondFolderEmptiesIt)
{
    SetText(OptionsGet()->spillFolder2, c_);
    Run([this](PDialog* d) {
        EXPECT_EQ(IsDlgButtonChecked(d->hwnd(), kMemoryUseSecond), BST_CHECKED);
        EXPECT_EQ(Text(d, kMemoryFolder2), c_);
        Click(ControlOf<QCheckBox>(d, kMemoryUseSecond));
        Press(d, IDOK);
    });
    EXPECT_EQ(std::string(OptionsGet()->spillFolder2), "");
    EXPECT_EQ(Written("SpillFile2"), "");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{LoadResString(kStringMemoryTakesEffect)});
}

TEST_F(MemoryDialogTest, TheListsNavigateButNeverOntoTheOtherFoldersDisk)
{
    SetText(OptionsGet()->spillFolder2, c_);
    Run([this](PDialog* d) {
        auto* list1 = ControlOf<QListWidget>(d, kMemoryList1);
        auto* list2 = ControlOf<QListWidget>(d, kMemoryList2);
        // Onto the second folder's disk: the first list stays where it was.
        ASSERT_TRUE(DoubleClickListEntry(list1, c_));
        EXPECT_EQ(Text(d, kMemoryFolder1), a_);
        // Another disk, then into a folder of it.
        ASSERT_TRUE(DoubleClickListEntry(list1, b_));
        EXPECT_EQ(Text(d, kMemoryFolder1), b_);
        ASSERT_TRUE(DoubleClickListEntry(list1, "[inner]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), b_ + "/inner");
        // The second list may not go onto the first folder's disk now.
        ASSERT_TRUE(DoubleClickListEntry(list2, b_));
        EXPECT_EQ(Text(d, kMemoryFolder2), c_);
        ASSERT_TRUE(DoubleClickListEntry(list2, a_));
        EXPECT_EQ(Text(d, kMemoryFolder2), a_);
        Press(d, IDOK);
    });
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), b_ + "/inner");
    EXPECT_EQ(std::string(OptionsGet()->spillFolder2), a_);
    EXPECT_EQ(Written("SpillFile1"), b_ + "/inner");
}

// A click chooses an entry and a double click opens it, one level down.
TEST_F(MemoryDialogTest, AClickChoosesAFolderAndADoubleClickOpensItOneLevelDown)
{
    fs::create_directories(root_ / "a" / "sub" / "deeper" / "deepest");
    Run([this](PDialog* d) {
        auto* list = ControlOf<QListWidget>(d, kMemoryList1);
        ASSERT_TRUE(ClickListEntry(list, "[sub]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), a_) << "one click opens nothing";
        ASSERT_TRUE(DoubleClickListEntry(list, "[sub]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), a_ + "/sub");
        ASSERT_TRUE(DoubleClickListEntry(list, "[deeper]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), a_ + "/sub/deeper");
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, WithoutASecondFolderTheFirstListGoesAnywhere)
{
    Run([this](PDialog* d) {
        ASSERT_TRUE(DoubleClickListEntry(ControlOf<QListWidget>(d, kMemoryList1), b_));
        EXPECT_EQ(Text(d, kMemoryFolder1), b_);
        // The unchecked second list does not move.
        ASSERT_TRUE(DoubleClickListEntry(ControlOf<QListWidget>(d, kMemoryList2), "[inner]"));
        EXPECT_EQ(Text(d, kMemoryFolder2), b_);
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, AFirstFolderThatCannotBeListedShowsTheTopOfItsDisk)
{
    SetText(OptionsGet()->spillFolder1, a_ + "/gone");
    Run([this](PDialog* d) {
        EXPECT_EQ(Text(d, kMemoryFolder1), a_);
        const std::vector<std::string> first = ListEntries(ControlOf<QListWidget>(d, kMemoryList1));
        EXPECT_NE(std::find(first.begin(), first.end(), "[sub]"), first.end());
        Press(d, IDCANCEL);
    });
}

TEST_F(MemoryDialogTest, AFolderPathLongerThanTheSettingsKeepIsNotTaken)
{
    // The settings keep 126 characters; a longer path would be cut into
    // another folder's name.
    std::string deep = a_ + "/sub";
    while (deep.size() <= kSpillFolderMaxChars)
        deep += "/" + std::string(20, 'd');
    fs::create_directories(deep);
    const std::string parent = deep.substr(0, deep.rfind('/'));
    const std::string last = deep.substr(deep.rfind('/') + 1);
    ASSERT_LE(parent.size(), kSpillFolderMaxChars);
    SetText(OptionsGet()->spillFolder1, parent);
    Run([&](PDialog* d) {
        EXPECT_EQ(Text(d, kMemoryFolder1), parent);
        ASSERT_TRUE(DoubleClickListEntry(ControlOf<QListWidget>(d, kMemoryList1), "[" + last + "]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), parent);
        ASSERT_TRUE(DoubleClickListEntry(ControlOf<QListWidget>(d, kMemoryList1), "[..]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), parent.substr(0, parent.rfind('/')));
        Press(d, IDOK);
    });
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), parent.substr(0, parent.rfind('/')));
}

TEST_F(MemoryDialogTest, FoldersDifferingOnlyInCaseAreDifferentFolders)
{
    fs::create_directories(root_ / "a" / "Sub");
    SetText(OptionsGet()->spillFolder1, a_ + "/Sub");
    Run([this](PDialog* d) {
        auto* list = ControlOf<QListWidget>(d, kMemoryList1);
        ASSERT_TRUE(DoubleClickListEntry(list, "[..]"));
        ASSERT_TRUE(DoubleClickListEntry(list, "[sub]"));
        EXPECT_EQ(Text(d, kMemoryFolder1), a_ + "/sub");
        Press(d, IDOK);
    });
    EXPECT_EQ(std::string(OptionsGet()->spillFolder1), a_ + "/sub");
    EXPECT_EQ(Written("SpillFile1"), a_ + "/sub");
}

TEST_F(MemoryDialogTest, HelpOpensTheDialogsTopic)
{
    static std::vector<std::int32_t> topics;
    topics.clear();
    DlgSetHelpHandler([](std::int32_t id) { topics.push_back(id); });
    Run([](PDialog* d) {
        Press(d, IDHELP);
        QTest::keyClick(d, Qt::Key_F1);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(topics, (std::vector<std::int32_t>{kMemoryDialogHelp, kMemoryDialogHelp}));
}

TEST(MemoryDialogFormat, FiguresFillTheConversionsInOrder)
{
    EXPECT_EQ(FormatKilobytes("%lu free, %lu and %u; 100%%", {50000, 46000, 4001}), "50000 free, 46000 and 4001; 100%");
    // Conversions without a value, or of another kind, stand as written.
    EXPECT_EQ(FormatKilobytes("%s %lu %lu", {7}), "%s 7 %lu");
    EXPECT_EQ(FormatKilobytes("%lu", {18446744073709551615ull}), "18446744073709551615");
}

}  // namespace

}  // namespace memory_dialog_test
