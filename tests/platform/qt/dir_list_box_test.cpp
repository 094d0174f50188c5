// Directory list boxes in a dialog: filling, the path static, and navigation
// by choosing entries as a dialog procedure does it.
#include "platform/dir_list.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"
#include "tests/support/patience.h"

namespace dir_list_box_test {

namespace fs = std::filesystem;

namespace {

// These ids tie the template's controls to the calls below: a listing fills the list box and
// writes the folder to the static. A click on a folder or volume comes back as a command from
// kList.
constexpr int kList = 16389;
constexpr int kPath = 16390;
// The exclusive flag keeps plain files out: with it spill.tmp is missing from the first listing,
// and with DDL_DIRECTORY alone it appears.
constexpr unsigned kKinds = DDL_DRIVES | DDL_DIRECTORY | DDL_EXCLUSIVE;

// Adds the child and visible styles, so callers pass just what differs. The left edge and width
// are fixed at 4 and 150 dialog units.
DialogControl Ctl(const std::string& cls, int id, std::uint32_t style, std::int16_t y, std::int16_t h)
{
    DialogControl c;
    c.className = cls;
    c.id = id;
    c.style = style | WS_CHILD | WS_VISIBLE;
    c.rect = DialogUnitsRect{4, y, 150, h};
    return c;
}

// Builds a small folder tree and a dialog over it. A click in the list sends LBN_SELCHANGE to the
// dialog procedure, which reads the choice and lists it into the same two controls, so one click
// is one navigation step.
class DirListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        // The process id keeps test processes that run side by side out of each other's tree.
        root = fs::temp_directory_path() / ("dirlistbox-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "one" / "two");
        fs::create_directories(root / "other");
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // any listing. Its lower-case name against the pattern *.TMP also shows that matching
        // ignores case.
        std::ofstream(root / "spill.tmp") << "x";
        std::ofstream(root / "one" / "a.tmp") << "x";
        volume = (root / "other").string();
        // One known folder stands for the volumes, so the expected entries don't depend on what
        // the machine has mounted. The lambda reads the fixture's member and must not be called
        // after the fixture is gone.
        DirListSetVolumeSource([this] { return std::vector<std::string>{volume}; });

        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION;
        t.rect = DialogUnitsRect{0, 0, 160, 120};
        t.controls = {Ctl("ListBox", kList, LBS_NOTIFY | WS_TABSTOP | WS_BORDER, 4, 80),
                      Ctl("Static", kPath, SS_LEFT, 90, 10)};
        // The procedure reads the dialog member, which is set only once this call returns.
        // Selection commands come later, from clicks, so they see the real handle.
        dialog = CreateDialogIndirect(t, kNoWindow, [this](const Msg& m) -> std::intptr_t {
            // What the program's procedure does: a chosen folder or volume is
            // listed in its turn.
            if (m.kind == MsgKind::Command && m.id == kList && m.code == LBN_SELCHANGE) {
                std::string chosen;
                // False means a file or no selection, and neither is a place to go to.
                if (!DlgDirSelectEx(dialog, chosen, kList))
                    return 0;
                // A volume is an absolute path and is used as it stands. A folder is relative, so
                // it is joined to the path now shown: [one] chosen at R() leads to R()/one.
                std::string next = chosen.front() == '/' ? chosen : GetDlgItemText(dialog, kPath) + "/" + chosen;
                // DlgDirList cuts its argument down to the pattern, so it needs a variable of its
                // own.
                std::string spec = next + "/*.TMP";
                navigated.push_back(DlgDirList(dialog, spec, kList, kPath, kKinds));
            }
            return 0;
        });
        QWidget* w = PDialog::FromHwnd(dialog);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w, kPatienceMs));
    }
    void TearDown() override
    {
        if (IsWindow(dialog))
            DestroyWindow(dialog);
        // No event loop runs here, so deferred deletions wait until they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        DirListResetForTests();
        fs::remove_all(root);
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        ListBoxControl list(dialog, kList);
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.GetText(i));
        return out;
    }
    // Clicks an entry as the user would.
    void Choose(const std::string& text)
    {
        auto* lb = qobject_cast<QListWidget*>(PDialog::FromHwnd(dialog)->FindControl(kList)->widget);
        auto found = lb->findItems(QString::fromStdString(text), Qt::MatchExactly);
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(found.size(), 1) << text;
        // Scrolling comes before the rectangle is taken, since an entry out of view has its
        // rectangle outside the viewport and the click would miss it.
        lb->scrollToItem(found.front());
        QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, lb->visualItemRect(found.front()).center());
    }
    std::string R() const { return root.string(); }

    fs::path root;
    std::string volume;
    Hwnd dialog = kNoWindow;
    std::vector<bool> navigated;
};

TEST_F(DirListBoxTest, FillsTheListAndThePathAndKeepsOnlyThePattern)
{
    std::string spec = R() + "/*.TMP";
    ASSERT_TRUE(DlgDirList(dialog, spec, kList, kPath, kKinds));
    EXPECT_EQ(spec, "*.TMP");
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R());
    // The order is part of the check: parent, folders, then volumes.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"[..]", "[one]", "[other]", volume}));

    // Files too when the listing is not exclusive.
    spec = R() + "/*.TMP";
    ASSERT_TRUE(DlgDirList(dialog, spec, kList, kPath, DDL_DIRECTORY));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"spill.tmp", "[..]", "[one]", "[other]"}));
    std::string chosen = "unchanged";
    EXPECT_FALSE(DlgDirSelectEx(dialog, chosen, kList)) << "nothing selected yet";
    EXPECT_EQ(chosen, "unchanged");
    ListBoxControl(dialog, kList).SetCurSel(0);
    // False again, but a selected file still gives its name. With nothing selected the string was
    // left alone.
    EXPECT_FALSE(DlgDirSelectEx(dialog, chosen, kList));
    EXPECT_EQ(chosen, "spill.tmp");

    // Without a list only the path is shown.
    const auto before = Entries();
    spec = R() + "/one/*.TMP";
    ASSERT_TRUE(DlgDirList(dialog, spec, 0, kPath, kKinds));
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R() + "/one");
    EXPECT_EQ(Entries(), before);
}

TEST_F(DirListBoxTest, ChoosingFoldersAndVolumesNavigates)
{
    std::string spec = R() + "/*.TMP";
    ASSERT_TRUE(DlgDirList(dialog, spec, kList, kPath, kKinds));

    Choose("[one]");
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R() + "/one");
    // The file a.tmp stays hidden because the procedure lists with the exclusive flag.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"[..]", "[two]", volume}));

    Choose("[two]");
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R() + "/one/two");
    // Each click looks its entry up afresh, because the listing before it refilled the box.
    Choose("[..]");
    Choose("[..]");
    // Two parent steps from R()/one/two end at plain R(), so the steps are resolved and not left
    // in the shown path.
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R());

    Choose(volume);
    EXPECT_EQ(GetDlgItemText(dialog, kPath), volume);
    // Five clicks, five listings: refilling the box starts no further navigation. The first
    // listing was called directly and is not counted.
    EXPECT_EQ(navigated, (std::vector<bool>{true, true, true, true, true}));
}

TEST_F(DirListBoxTest, AnUnreadableFolderChangesNothing)
{
    std::string spec = R() + "/*.TMP";
    ASSERT_TRUE(DlgDirList(dialog, spec, kList, kPath, kKinds));
    const auto before = Entries();
    spec = R() + "/gone/*.TMP";
    EXPECT_FALSE(DlgDirList(dialog, spec, kList, kPath, kKinds));
    // A failed listing leaves the whole specification, where a successful one would have cut it to
    // *.TMP.
    EXPECT_EQ(spec, R() + "/gone/*.TMP");
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(GetDlgItemText(dialog, kPath), R());
    // A missing list control or dialog fails too.
    spec = R();
    EXPECT_FALSE(DlgDirList(dialog, spec, 999, kPath, kKinds));
    EXPECT_FALSE(DlgDirList(kNoWindow, spec, kList, kPath, kKinds));
    std::string chosen;
    EXPECT_FALSE(DlgDirSelectEx(kNoWindow, chosen, kList));
}

}  // namespace

}  // namespace dir_list_box_test
