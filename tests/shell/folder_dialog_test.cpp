// The file-type filter table, and the folder choosers driven as a user
// would: a folder and a type chosen, OK and Cancel, the copy and move rule.
#include "shell/folder_dialog.h"

#include "tests/dialogs/support/shell_dialogs.h"

#include <QDialogButtonBox>
#include <QPointer>

#include <memory>

#include "platform/qt/common_dialogs.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "tests/support/test_scope.h"

namespace folder_dialog_test {

namespace fs = std::filesystem;

namespace {

// One expected row of the table. The extension is what the row stores and the pattern is what
// FileTypeFilterPattern makes of it; the two differ for PCX, stored as "PCX" but filtered as
// "*.PC?".
struct ExpectedRow {
    std::int16_t code;
    std::int16_t name;
    const char* extension;
    const char* pattern;
};

// The order matters as much as the content: the tests compare by index, and the browse test picks
// types by the same positions, 3 for JPG and 5 for PCX. A new format here also moves the two
// closing rows, 9 and 10.
const ExpectedRow kBuiltIn[] = {
    {7, 1583, "BMP", "*.BMP"}, {3, 1605, "EPS", "*.EPS"}, {6, 1587, "GIF", "*.GIF"},
    {11, 1591, "JPG", "*.JPG"}, {4, 1585, "PCT", "*.PCT"}, {2, 1582, "PCX", "*.PC?"},
    {20, 1593, "PCD", "*.PCD"}, {26, 1604, "TGA", "*.TGA"}, {0, 1580, "TIF", "*.TIF"},
};
// The nine patterns joined in row order, with no semicolon at the end, so a test can append
// ";*.CGM" and the like.
constexpr const char* kAllBuiltIn = "*.BMP;*.EPS;*.GIF;*.JPG;*.PCT;*.PC?;*.PCD;*.TGA;*.TIF";

// A chain of import filters as the application keeps them.
struct Filters {
    // Owns the entries. Each one is allocated separately, so the plain next pointers stay good
    // when the vector grows and moves its elements.
    std::vector<std::unique_ptr<ImportFilterEntry>> entries;
    void Add(const std::string& extension, const std::string& description)
    {
        auto e = std::make_unique<ImportFilterEntry>();
        e->extension = CTextString(extension.c_str());
        e->fileSpec = CTextString(description.c_str());
        // The link is set before the push, while back() is still the previous entry; the first
        // entry has nobody to link it.
        if (!entries.empty())
            entries.back()->next = e.get();
        entries.push_back(std::move(e));
    }
    // An empty chain gives null, the same argument that stands for "no import filters" in the
    // first test.
    const ImportFilterEntry* First() const { return entries.empty() ? nullptr : entries.front().get(); }
};

TEST(FileTypeFilters, WithoutImportFiltersElevenRowsTheLastTheDefault)
{
    // Building fills one shared table and FileTypeFilters hands back whatever was built last, so
    // each test builds before it reads.
    BuildFileTypeFilters(nullptr);
    const FileTypeFilterTable& t = FileTypeFilters();
    // Nine formats, then all files, then all images. The size is asserted because the lines below
    // index the rows directly.
    ASSERT_EQ(t.rows.size(), 11u);
    for (std::size_t i = 0; i < std::size(kBuiltIn); ++i) {
        SCOPED_TRACE(kBuiltIn[i].extension);
        EXPECT_EQ(t.rows[i].formatCode, kBuiltIn[i].code);
        EXPECT_EQ(t.rows[i].name, kBuiltIn[i].name);
        EXPECT_EQ(t.rows[i].extension, kBuiltIn[i].extension);
        EXPECT_EQ(FileTypeFilterPattern(t.rows[i]), kBuiltIn[i].pattern);
    }
    EXPECT_EQ(t.rows[9].formatCode, kFileTypeAllFiles);
    EXPECT_EQ(t.rows[9].name, 1595);
    EXPECT_EQ(t.rows[9].extension, "*");
    EXPECT_EQ(FileTypeFilterPattern(t.rows[9]), "*.*");
    EXPECT_EQ(t.rows[10].formatCode, kFileTypeAllImages);
    EXPECT_EQ(t.rows[10].name, 1596);
    // Both closing rows store "*" as their extension, so only the format code tells them apart:
    // one yields "*.*", the other the joined list.
    EXPECT_EQ(t.rows[10].extension, "*");
    EXPECT_EQ(FileTypeFilterPattern(t.rows[10]), kAllBuiltIn);
    EXPECT_EQ(t.defaultRow, 10);
}

TEST(FileTypeFilters, ImportFiltersComeAfterTheBuiltInFormatsNamedByTheirDescription)
{
    Filters f;
    f.Add("CGM", "Computer Graphics Metafile");
    f.Add("WMF", "Windows Metafile");
    BuildFileTypeFilters(f.First());
    const FileTypeFilterTable& t = FileTypeFilters();
    // Nine formats, two import filters and the two closing rows; the import filters push the
    // closing rows to 11 and 12.
    ASSERT_EQ(t.rows.size(), 13u);
    EXPECT_EQ(t.rows[9].formatCode, kFileTypeImportFilter);
    // A negative name counts import filters from -1 in chain order, and its text comes from the
    // filter's description. Built-in rows hold a string resource id instead.
    EXPECT_EQ(t.rows[9].name, -1);
    EXPECT_EQ(FileTypeFilterName(t.rows[9]), "Computer Graphics Metafile");
    EXPECT_EQ(FileTypeFilterPattern(t.rows[9]), "*.CGM");
    EXPECT_EQ(t.rows[10].name, -2);
    EXPECT_EQ(FileTypeFilterPattern(t.rows[10]), "*.WMF");
    EXPECT_EQ(FileTypeFilterPattern(t.rows[12]), std::string(kAllBuiltIn) + ";*.CGM;*.WMF");
    EXPECT_EQ(t.defaultRow, 12);
}

TEST(FileTypeFilters, ManyImportFiltersStayWithinTheTableAndTheJoinedList)
{
    Filters f;
    // More filters than the table takes. Each pattern, such as "*.X1000LONGEXT", is 14 characters,
    // 15 with its semicolon, so the joined list is put under pressure too.
    for (int i = 0; i < 30; ++i)
        f.Add("X" + std::to_string(1000 + i) + "LONGEXT", "Filter " + std::to_string(i));
    BuildFileTypeFilters(f.First());
    const FileTypeFilterTable& t = FileTypeFilters();
    ASSERT_EQ(t.rows.size(), static_cast<std::size_t>(kFileTypeFilterMaxRows));
    // The surplus filters are dropped, not the closing rows: formats take 0 to 8, filters 9 to 18,
    // and all files and all images still end the table at 19 and 20.
    EXPECT_EQ(t.rows[19].formatCode, kFileTypeAllFiles);
    EXPECT_EQ(t.rows[20].formatCode, kFileTypeAllImages);
    EXPECT_EQ(t.rows[18].name, -10);  // ten filters fit
    EXPECT_EQ(t.defaultRow, 20);
    const std::string joined = FileTypeFilterPattern(t.rows[20]);
    EXPECT_LE(joined.size(), kFileTypeJoinedMaxChars);
    // Only whole patterns: the list ends with one that fitted.
    EXPECT_EQ(joined.rfind(kAllBuiltIn, 0), 0u);
    // After the built-in part a T occurs only at the end of an import pattern. So this shows that
    // at least one was added, that none was cut short and that no semicolon trails.
    EXPECT_EQ(joined.back(), 'T');
    // One more pattern of 15 characters would have passed the limit, so the list did not stop
    // earlier than it had to.
    EXPECT_EQ(joined.size() + std::string(";*.X1000LONGEXT").size() > kFileTypeJoinedMaxChars, true);
}

TEST(FileTypeFilters, ThePluginFolderHasAllFilesAndPluginModules)
{
    // Replaces the same shared table. There are no picture formats here, and the default is again
    // the last row, now the plugin modules.
    BuildPluginFileTypeFilters();
    const FileTypeFilterTable& t = FileTypeFilters();
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.rows[0].formatCode, kFileTypeAllFiles);
    EXPECT_EQ(FileTypeFilterPattern(t.rows[0]), "*.*");
    EXPECT_EQ(t.rows[1].formatCode, kFileTypePlugin);
    EXPECT_EQ(t.rows[1].name, 1606);
    EXPECT_EQ(FileTypeFilterPattern(t.rows[1]), "*.8B?");
    EXPECT_EQ(t.defaultRow, 1);
}

// ---- the choosers ------------------------------------------------------------------

FolderChooser* ShownChooser()
{
    // FileDialogRun makes the chooser itself and does not hand it out, so it is looked up among
    // the top-level windows. Null means that none is on the screen yet.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<FolderChooser*>(w); c && c->isVisible())
            return c;
    return nullptr;
}

// Null when there is no chooser, no button box, or no such button in the box.
QPushButton* ChooserButton(FolderChooser* c, QDialogButtonBox::StandardButton which)
{
    auto* box = c ? c->findChild<QDialogButtonBox*>() : nullptr;
    return box ? box->button(which) : nullptr;
}

class FolderDialogTest : public ShellDialogTest {
protected:
    void SetUp() override
    {
        ShellDialogTest::SetUp();
        // Kept so that TearDown can put the process back where it was.
        cwd_ = CurrentFolder();
        // The process id keeps test programs running side by side apart. Clearing the folder first
        // removes what an earlier run with the same id may have left.
        root_ = fs::temp_directory_path() / ("folderdlg-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "photos" / "2024");
        fs::create_directories(root_ / "plugins");
        fs::create_directories(root_ / "backup");
        photos_ = (root_ / "photos").string();
        AppPaths().lastFolder = photos_;
        // The trailing slash is deliberate: the chooser is expected to report this folder without
        // it.
        AppPaths().pluginFolder = (root_ / "plugins").string() + "/";
    }
    void TearDown() override
    {
        // Leaves the test tree before it is removed, so the process does not stay in a folder that
        // is gone.
        SetCurrentFolder(cwd_);
        PreferencesResetForTests();
        FolderDialogResetForTests();
        fs::remove_all(root_);
        ShellDialogTest::TearDown();
    }

    // Runs FileDialogRun with script acting on the chooser once it shows (the
    // toolkit may turn its loop while building the chooser, so the script
    // waits for it to be on the screen).
    int Run(std::string& buffer, int type, std::function<void(FolderChooser*)> script)
    {
        // The function holds a pointer to itself so that it can queue itself again; sharing it
        // keeps it alive between timer turns, when no caller is on the stack.
        auto act = std::make_shared<std::function<void(int)>>();
        *act = [script, act](int triesLeft) {
            FolderChooser* c = ShownChooser();
            if (!c && triesLeft > 0) {
                // Looks again 10 ms later with one try fewer, which lets the dialog's event loop
                // go on building the window meanwhile.
                QTimer::singleShot(10, TestScope(), [act, triesLeft] { (*act)(triesLeft - 1); });
                return;
            }
            EXPECT_NE(c, nullptr);
            if (!c)
                return;
            // Runs inside FileDialogRun's event loop, while Run has not yet returned, so a script
            // may capture the test's locals by reference.
            script(c);
            // Only this chooser: a later one is another run's.
            QTimer::singleShot(0, TestScope(), [chooser = QPointer<FolderChooser>(c)] {
                // A script that left the chooser open would keep FileDialogRun waiting, so it is
                // cancelled on the next turn. The guarded pointer is null if the chooser has been
                // destroyed by then.
                if (chooser && chooser->isVisible())
                    chooser->reject();
            });
            *act = nullptr;
        };
        // Queued before the call because FileDialogRun returns only once the chooser has closed;
        // the timer fires from within its loop.
        QTimer::singleShot(0, TestScope(), [act] { (*act)(kPatienceTurns); });
        return FileDialogRun(buffer, type);
    }

    fs::path cwd_;
    fs::path root_;
    std::string photos_;
};

TEST_F(FolderDialogTest, ABrowsedFolderComesBackWithTheChosenTypesPattern)
{
    struct Case {
        const char* name;
        int typeIndex;  // -1: the default
        const char* pattern;
    };
    // The answer follows the row's extension, not its filter pattern: PCX gives "*.PCX" although
    // it lists "*.PC?", and the default all-images row gives "*.*", not the joined list.
    for (const Case& c : {Case{"default type", -1, "*.*"}, Case{"JPEG", 3, "*.JPG"}, Case{"all files", 9, "*.*"},
                          Case{"PCX", 5, "*.PCX"}}) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the case before moved the last folder to photos/2024 and
        // the starting folder is checked below.
        AppPaths().lastFolder = photos_;
        std::string buffer = "untouched";
        std::string title, initial;
        std::vector<std::string> types;
        const int result = Run(buffer, kFolderBrowse, [&](FolderChooser* chooser) {
            title = chooser->windowTitle().toStdString();
            initial = chooser->folder();
            auto* combo = chooser->findChild<QComboBox*>();
            // A failed ASSERT leaves only this lambda. The chooser is then cancelled by Run, and
            // the result check below fails as well.
            ASSERT_NE(combo, nullptr);
            for (int i = 0; i < combo->count(); ++i)
                types.push_back(combo->itemText(i).toStdString());
            // Row 10 is the table's default row, chosen before the user touches the list.
            EXPECT_EQ(combo->currentIndex(), 10);
            if (c.typeIndex >= 0)
                combo->setCurrentIndex(c.typeIndex);
            chooser->SelectFolder(photos_ + "/2024");
            QTest::mouseClick(ChooserButton(chooser, QDialogButtonBox::Ok), Qt::LeftButton);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(title, LoadResString(kStringFolderBrowseTitle));
        EXPECT_EQ(initial, photos_);
        ASSERT_EQ(types.size(), 11u);
        EXPECT_EQ(types[0], LoadResString(1583));
        EXPECT_EQ(types[10], LoadResString(1596));
        EXPECT_EQ(buffer, photos_ + "/2024/" + c.pattern);
        // The chosen folder is the last folder from now on.
        EXPECT_EQ(AppGetLastFolder(), photos_ + "/2024");
    }
}

TEST_F(FolderDialogTest, ThePluginFolderStartsThereAndAnswersPluginModules)
{
    std::string buffer;
    std::string title, initial;
    const int result = Run(buffer, kFolderPlugins, [&](FolderChooser* chooser) {
        title = chooser->windowTitle().toStdString();
        initial = chooser->folder();
        // OK with nothing changed, so the answer shows the starting folder and the default type.
        QTest::mouseClick(ChooserButton(chooser, QDialogButtonBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(title, LoadResString(kStringFolderPluginTitle));
    EXPECT_EQ(initial, (root_ / "plugins").string());
    EXPECT_EQ(buffer, (root_ / "plugins").string() + "/*.8B?");
    EXPECT_EQ(AppGetLastFolder(), photos_);  // only browsing moves the last folder
}

TEST_F(FolderDialogTest, CancelAnswersZeroAndLeavesTheBuffer)
{
    std::string buffer = "kept";
    EXPECT_EQ(Run(buffer, kFolderBrowse,
                  [](FolderChooser* c) {
                      QTest::mouseClick(ChooserButton(c, QDialogButtonBox::Cancel), Qt::LeftButton);
                  }),
              0);
    EXPECT_EQ(buffer, "kept");
    EXPECT_EQ(AppGetLastFolder(), photos_);
}

TEST_F(FolderDialogTest, CopyAndMoveRefuseTheFilesOwnFolder)
{
    struct Case {
        int type;
        std::uint32_t title;
        std::uint32_t ok;
    };
    for (const Case& c : {Case{kFolderCopyTo, kStringFolderCopyTitle, kStringFolderCopyOk},
                          Case{kFolderMoveTo, kStringFolderMoveTitle, kStringFolderMoveOk}}) {
        SCOPED_TRACE(c.type);
        // For copy and move the buffer works both ways: it brings in the source folder and takes
        // back the target.
        std::string buffer = photos_;
        const int result = Run(buffer, c.type, [&](FolderChooser* chooser) {
            EXPECT_EQ(chooser->windowTitle().toStdString(), LoadResString(c.title));
            QPushButton* ok = ChooserButton(chooser, QDialogButtonBox::Ok);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->text().toStdString(), LoadResString(c.ok));
            // Starts on the source: OK is off and the line says why.
            EXPECT_FALSE(chooser->okEnabled());
            EXPECT_EQ(chooser->statusText(), LoadResString(kStringFolderIsSource));
            // These two kinds offer no type list, and the answer ends in "*.*".
            EXPECT_EQ(chooser->findChild<QComboBox*>(), nullptr);
            chooser->SelectFolder((root_ / "backup").string());
            EXPECT_TRUE(chooser->okEnabled());
            EXPECT_EQ(chooser->statusText(), "");
            // The source spelled with a trailing slash is still the source, so the comparison must
            // not be one of plain text.
            chooser->SelectFolder(photos_ + "/");
            EXPECT_FALSE(chooser->okEnabled());
            // OK does nothing while the source is chosen.
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EQ(ShownChooser(), chooser);
            chooser->SelectFolder((root_ / "backup").string());
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(buffer, (root_ / "backup").string() + "/*.*");
    }
}

}  // namespace

}  // namespace folder_dialog_test
