/*
 * Checks the application services object: the order of its virtual functions, the fixed answers of
 * the base class, and the parts that keep state, such as remembered files, import filters and
 * release hooks. Constructing an object installs it as the one AppServices() returns, and
 * destroying it removes it, so the tests keep their objects in narrow scopes. Derived classes
 * record or replace virtual calls, and a fake window lookup takes the place of the screen for drag
 * and drop. The status text functions are tested apart, from plain values. The fixtures reset the
 * shared UI state around their tests.
 */
#include "services/app_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "core/option_record.h"
#include "core/ui_state.h"
#include "core/units.h"

namespace app_services_test {

namespace {

// The vtable slot of a virtual member function, read from the Itanium C++ ABI
// form of a pointer to member (1 + byte offset into the vtable); -1 when the
// function is not virtual.
template <typename F>
int SlotOf(F member)
{
    // Mirrors the two words of a pointer to member: the function part and the adjustment of the
    // object pointer. Only the first is used.
    struct Rep {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    };
    // Stops the build where a pointer to member has another size, since the copy below would then
    // read the wrong bytes.
    static_assert(sizeof(F) == sizeof(Rep));
    Rep rep;
    std::memcpy(&rep, &member, sizeof rep);
    // A virtual function is stored as an odd number, an ordinary one as its address with the
    // lowest bit clear.
    if ((rep.ptr & 1) == 0)
        return -1;
    // With 8-byte pointers, slot 14 is stored as 1 + 14 * 8 = 113, and (113 - 1) / 8 gives 14
    // again.
    return static_cast<int>((rep.ptr - 1) / sizeof(void*));
}

// Puts the slot number the enum promises beside the one the compiler really assigned, with the
// name for the failure text.
struct SlotCase {
    AppServicesSlot slot;
    int declared;
    const char* name;
};

// Builds the enum name and the member name from one word, so an operation missing on either side
// does not compile.
#define SLOT(Name) SlotCase{AppServicesSlot::k##Name, SlotOf(&HVAppServices::Name), #Name}

TEST(AppServicesTest, SixtyThreeOperationsStandInTheirSlotOrder)
{
    // The position in this list is the expected slot. A virtual function inserted or moved in the
    // class shifts the measured slots and fails here from that point on.
    const SlotCase cases[] = {
        SLOT(Startup), SLOT(Shutdown), SLOT(ReleaseExtras), SLOT(OpenFileSpec), SLOT(Reserved4),
        SLOT(Reserved5), SLOT(Reserved6), SLOT(NewImage), SLOT(SetAuxWord), SLOT(GetAuxWord),
        SLOT(NotifyViewKind), SLOT(EndDrag), SLOT(FindDropTarget), SLOT(DragOver), SLOT(Drop),
        SLOT(CancelDrop), SLOT(SetDropCursor), SLOT(ResetDropFeedback), SLOT(NextJournalName),
        SLOT(OpenImageRecord), SLOT(ShowStatusId), SLOT(ShowStatusText), SLOT(ShowPointStatus),
        SLOT(ShowPointColorStatus), SLOT(ShowRectStatus), SLOT(ShowLineStatus), SLOT(ClearStatus),
        SLOT(Reserved27), SLOT(Reserved28), SLOT(SetStatusIndicator), SLOT(SetStatusMode),
        SLOT(SetStatusImageIndex), SLOT(SetStatusModeString), SLOT(ClearStatusModeString),
        SLOT(ShowSplash), SLOT(CloseSplash), SLOT(Reserved36), SLOT(SetClipboardOwner),
        SLOT(GetClipboardOwner), SLOT(GetSearchCriteria), SLOT(Reserved40),
        SLOT(SetRememberedFileA), SLOT(GetRememberedFileA), SLOT(SetRememberedFileB),
        SLOT(GetRememberedFileB), SLOT(SetTwainFileFormat), SLOT(GetTwainFileFormat),
        SLOT(SetTwainFileTransfer), SLOT(GetTwainFileTransfer), SLOT(SetOptionFlag),
        SLOT(GetOptionFlag), SLOT(ForgetRememberedFileC), SLOT(GetRememberedFileC),
        SLOT(ChooseTwainFileFormat), SLOT(CreateFormatObject), SLOT(ProbeFileFormat),
        SLOT(ConfirmSave), SLOT(HasOwnPrintDialog), SLOT(RunOwnPrintDialog),
        SLOT(MapProjectSource), SLOT(MapThumbnailSource), SLOT(AddImportFilter),
        SLOT(LoadImportFilters),
    };
    // Has to stop the test on a mismatch, since a list of another length would make the
    // comparisons by index meaningless.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kAppServicesSlotCount));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(static_cast<int>(cases[i].slot), static_cast<int>(i)) << cases[i].name;
        EXPECT_EQ(cases[i].declared, static_cast<int>(i)) << cases[i].name;
    }
    // Two slots written as plain numbers, which hold even if the list above and the enum were
    // reordered together.
    EXPECT_EQ(static_cast<int>(AppServicesSlot::kDrop), 14);
    EXPECT_EQ(static_cast<int>(AppServicesSlot::kConfirmSave), 56);
}

#undef SLOT

class AppServicesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests write to the shared options record, so each one starts again from the defaults.
        OptionsInitDefaults();
        UiReset();
    }
    void TearDown() override { UiReset(); }
};

// The stub answers callers rely on, asked of a fresh base object.
TEST_F(AppServicesFixture, StubsGiveTheirFixedAnswers)
{
    HVAppServices services;
    CFileSpec spec("/tmp/a.tif");
    CTextString path("/tmp/p.prj");
    Point16 point{3, 4};
    DropRecord record;
    const std::int16_t formats[] = {1, 2};
    // A value no stub would produce, used to see whether NewImage writes through the pointer.
    int kind = 77;
    // Wrapping each call in a lambda brings different signatures and result types to one long, so
    // a single loop can compare them.
    struct Case {
        const char* name;
        std::function<long()> call;
        long expected;
    };
    // The calls run in the loop below, in table order and on the same objects. Shutdown therefore
    // stands last, after the calls that need a working object.
    const Case cases[] = {
        {"Startup", [&] { return long{services.Startup()}; }, 1},
        {"OpenFileSpec", [&] { return long{services.OpenFileSpec(spec, 1)}; }, 0},
        {"Reserved4", [&] { return long{services.Reserved4(9)}; }, 0},
        {"Reserved5", [&] { return long{services.Reserved5()}; }, 0},
        {"NewImage", [&] { return long{services.NewImage(&kind)}; }, 0},
        {"GetAuxWord", [&] { return long{services.GetAuxWord()}; }, 0},
        {"EndDrag", [&] { return long{services.EndDrag(&point)}; }, 0},
        {"FindDropTarget", [&] { return long{services.FindDropTarget(&point, &record)}; }, 0},
        {"DragOver", [&] { return long{services.DragOver(&point)}; }, 0},
        {"Drop", [&] { return long{services.Drop(&record)}; }, 0},
        {"NextJournalName", [&] { return long{services.NextJournalName()}; }, 0},
        {"OpenImageRecord", [&] { return long{services.OpenImageRecord(nullptr, 0)}; }, 0},
        {"Reserved36", [&] { return long{services.Reserved36(1)}; }, 0},
        {"GetClipboardOwner", [&] { return long{services.GetClipboardOwner() != nullptr}; }, 0},
        {"GetSearchCriteria", [&] { return long{services.GetSearchCriteria() != nullptr}; }, 0},
        {"GetRememberedFileA", [&] { return long{services.GetRememberedFileA() != nullptr}; }, 0},
        {"GetRememberedFileB", [&] { return long{services.GetRememberedFileB() != nullptr}; }, 0},
        {"GetRememberedFileC", [&] { return long{services.GetRememberedFileC() != nullptr}; }, 0},
        {"GetTwainFileFormat", [&] { return long{services.GetTwainFileFormat()}; }, 0},
        {"GetTwainFileTransfer (memory transfer)", [&] { return long{services.GetTwainFileTransfer()}; }, 0},
        {"GetOptionFlag", [&] { return long{services.GetOptionFlag()}; }, 1},
        {"ForgetRememberedFileC", [&] { return long{services.ForgetRememberedFileC(0)}; }, 1},
        {"ChooseTwainFileFormat", [&] { return long{services.ChooseTwainFileFormat(formats)}; }, 0},
        {"QueryAcquireFile (answers 1 and gives no file)",
         [&] {
             // Starts with text so that an empty result proves the call cleared it.
             std::string file = "left over";
             const int answer = services.QueryAcquireFile(0, &file);
             return answer == 1 && file.empty() ? 1L : 0L;
         },
         1},
        {"CreateFormatObject (built-in readers)",
         [&] { return long{services.CreateFormatObject("/tmp/a.tif") != nullptr}; }, 0},
        {"ProbeFileFormat", [&] { return long{services.ProbeFileFormat(spec)}; }, 0},
        {"ConfirmSave (save goes ahead)", [&] { return long{services.ConfirmSave(0, 0)}; }, 1},
        {"HasOwnPrintDialog", [&] { return long{services.HasOwnPrintDialog(1)}; }, 0},
        {"RunOwnPrintDialog", [&] { return long{services.RunOwnPrintDialog(1, nullptr, 0)}; }, 0},
        {"MapProjectSource", [&] { return long{services.MapProjectSource(&path)}; }, 0},
        {"MapThumbnailSource", [&] { return long{services.MapThumbnailSource(&spec, 1)}; }, 0},
        {"GetImportFilters (the program's own metafile filter alone)",
         [&] {
             // Exactly one entry is expected: no next pointer, and the extension in capitals.
             const ImportFilterEntry* f = services.GetImportFilters();
             return long{f && !f->next && std::strcmp(f->extension.Text(), "WMF") == 0};
         },
         1},
        {"Shutdown", [&] { return long{services.Shutdown()}; }, 1},
    };
    // EXPECT lets the loop go on after a failure, so one run reports every wrong answer by name.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(kind, 77) << "NewImage must not claim a document";
    // The stubs were given real objects to write to. These checks show that a declined call also
    // leaves its arguments as they were.
    EXPECT_EQ(record.target, nullptr);
    EXPECT_EQ(record.kind, 0);
    EXPECT_STREQ(path.Text(), "/tmp/p.prj");
    EXPECT_STREQ(spec.GetPath(), "/tmp/a.tif");
}

TEST_F(AppServicesFixture, ConstructionInstallsTheGlobalPointerAndDestructionRemovesIt)
{
    EXPECT_EQ(AppServices(), nullptr);
    {
        HVAppServices first;
        EXPECT_EQ(AppServices(), &first);
        {
            // The newest object takes over the pointer even while an older one is alive.
            HVAppServices second;
            EXPECT_EQ(AppServices(), &second);
        }
        // Destroying the newer object leaves no services at all; the pointer does not go back to
        // the older one, which still exists.
        EXPECT_EQ(AppServices(), nullptr);
    }
    EXPECT_EQ(AppServices(), nullptr);
}

// An application overrides operations; callers going through the pointer get
// the override.
class FakeApp : public HVAppServices {
public:
    int ConfirmSave(int, int) override { return 0; }
    void ReleaseExtras() override { log.push_back("extras"); }
    // Adds CGM twice with different libraries, so tests can see that duplicates are kept and which
    // one a search finds. The base version is not called, so the program's own WMF entry is absent
    // from this list.
    void LoadImportFilters() override
    {
        ++loads;
        AddImportFilter(CTextString("CGM"), CTextString("*.cgm"), CTextString("/lib/cgm.so"));
        AddImportFilter(CTextString("DRW"), CTextString("*.drw"), CTextString("/lib/drw.so"));
        AddImportFilter(CTextString("CGM"), CTextString("*.cgm"), CTextString("/lib/cgm2.so"));
    }
    using HVAppServices::SetRememberedFileC;
    std::vector<std::string> log;
    // Counts loads, to show that the list is read once and then kept.
    int loads = 0;
};

TEST_F(AppServicesFixture, OverridesAreReachedThroughThePointer)
{
    FakeApp app;
    ASSERT_EQ(AppServices(), &app);
    EXPECT_EQ(AppServices()->ConfirmSave(1, 2), 0);
}

TEST_F(AppServicesFixture, ShutdownReleasesExtrasFiltersAndHooksInOrder)
{
    // Declared outside the block because the hooks write to it again while the object is being
    // destroyed.
    std::vector<std::string> log;
    {
        FakeApp app;
        app.AddReleaseHook([&] { log.push_back("paper"); });
        app.AddReleaseHook([&] { log.push_back("selection"); });
        // Loads the list first, so that Shutdown has entries to free.
        ASSERT_NE(app.GetImportFilters(), nullptr);
        EXPECT_EQ(app.Shutdown(), 1);
        EXPECT_EQ(app.log, std::vector<std::string>{"extras"});
        EXPECT_EQ(log, (std::vector<std::string>{"paper", "selection"}));
        EXPECT_EQ(app.GetImportFilters(), nullptr) << "the list was freed and is not read again";
        EXPECT_EQ(app.loads, 1);
        // Emptied so that the entries checked after the block can come only from the destructor.
        log.clear();
    }
    // Destruction frees the same buffers again; the hooks must tolerate it.
    EXPECT_EQ(log, (std::vector<std::string>{"paper", "selection"}));
}

TEST_F(AppServicesFixture, StoredValuesReadBack)
{
    HVAppServices services;
    // The first four values differ from the base answers of 0, 0, 0 and 1, so a setter that stored
    // nothing would be noticed.
    services.SetAuxWord(-2);
    services.SetTwainFileFormat(7);
    services.SetTwainFileTransfer(1);
    services.SetOptionFlag(0);
    services.SetSaveThumbnails(-1);
    EXPECT_EQ(services.GetAuxWord(), -2);
    EXPECT_EQ(services.GetTwainFileFormat(), 7);
    EXPECT_EQ(services.GetTwainFileTransfer(), 1);
    EXPECT_EQ(services.GetOptionFlag(), 0);
    EXPECT_EQ(services.GetSaveThumbnails(), -1) << "a 16-bit flag is kept sign-extended";
}

TEST_F(AppServicesFixture, RememberedFilesAreIndependentCopies)
{
    FakeApp app;
    CFileSpec original("/photos/one.tif");
    app.SetRememberedFileA(original);
    // Changing the source after the call shows that the service stored its own copy.
    original = CFileSpec("/photos/changed.tif");
    auto first = app.GetRememberedFileA();
    auto second = app.GetRememberedFileA();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call makes a new object that the caller owns, so writing through one copy below reaches
    // neither the other nor the stored file.
    EXPECT_NE(first.get(), second.get());
    EXPECT_STREQ(first->GetPath(), "/photos/one.tif");
    *first = CFileSpec("/x");
    EXPECT_STREQ(app.GetRememberedFileA()->GetPath(), "/photos/one.tif");

    app.SetRememberedFileB(CFileSpec("/b1"));
    // A second call replaces the first file, and the A file set earlier is not affected by B.
    app.SetRememberedFileB(CFileSpec("/b2"));
    EXPECT_STREQ(app.GetRememberedFileB()->GetPath(), "/b2");
    EXPECT_STREQ(app.GetRememberedFileA()->GetPath(), "/photos/one.tif");

    // Reachable here through the using-declaration in FakeApp.
    app.SetRememberedFileC(CFileSpec("/c"));
    EXPECT_STREQ(app.GetRememberedFileC()->GetPath(), "/c");
    EXPECT_EQ(app.ForgetRememberedFileC(0), 1);
    // A forgotten file reads as null, the same answer as one that was never set.
    EXPECT_EQ(app.GetRememberedFileC(), nullptr);
}

TEST_F(AppServicesFixture, DropCursorIsFortyOneWhenPossibleElseForty)
{
    HVAppServices services;
    EXPECT_EQ(services.SetDropCursor(1), 0);
    // SetToolCursor returns the cursor it replaces, so setting the arrow is the way to read what
    // SetDropCursor chose.
    EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorTarget);
    services.SetDropCursor(0);
    EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorNone);
}

TEST_F(AppServicesFixture, DefaultUnitsReplaceOnlyTheLowThreeBits)
{
    // The low three bits start at 0 and bit 3 is set. Centimetres is 3, so the last digit goes
    // from 8 to 8 + 3 = B, and every higher digit must survive.
    OptionsGet()->interfaceFlags = 0xABCD1238;
    HVAppServices::SetDefaultUnits(kUnitCentimetres);
    EXPECT_EQ(OptionsGet()->interfaceFlags, 0xABCD123Bu);
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), kUnitCentimetres);
    // 0x0F cut to three bits is 7, which is pixels, and the last digit becomes 8 + 7 = F. Without
    // the mask a larger value could spill into the neighbouring flags.
    HVAppServices::SetDefaultUnits(0x0F);  // only the low three bits count
    EXPECT_EQ(OptionsGet()->interfaceFlags, 0xABCD123Fu);
    EXPECT_EQ(HVAppServices::GetDefaultUnits(), kUnitPixels);

    CmdUI inches(1), pixels(2);
    // Pixels is the current unit after the call above, so only its menu entry gets the check mark.
    UpdateUiStateSetUnitsCheck(inches, kUnitInches);
    UpdateUiStateSetUnitsCheck(pixels, kUnitPixels);
    EXPECT_EQ(inches.check(), 0);
    EXPECT_EQ(pixels.check(), 1);
}

TEST_F(AppServicesFixture, ImportFiltersLoadOnceAndKeepTheirOrder)
{
    FakeApp app;
    // The entries belong to the service, so the test only borrows the pointers.
    ImportFilterEntry* first = app.GetImportFilters();
    // The same address on the second call means the list was kept and not built again.
    EXPECT_EQ(app.GetImportFilters(), first);
    EXPECT_EQ(app.loads, 1);
    std::vector<std::string> libraries;
    for (ImportFilterEntry* e = first; e; e = e->next) {
        libraries.emplace_back(e->library.Text());
        EXPECT_EQ(e->useMark, kImportFilterUnused);
    }
    // The order is the one in which they were added, with the second CGM entry kept at the end and
    // not merged with the first.
    EXPECT_EQ(libraries, (std::vector<std::string>{"/lib/cgm.so", "/lib/drw.so", "/lib/cgm2.so"}));
}

TEST_F(AppServicesFixture, ImportFiltersComeFromTheSettingsAfterTheOwnMetafileFilter)
{
    // The profile lives on this stack frame, so the previous one has to be put back before the
    // test returns.
    MemoryProfile profile;
    Profile* previous = ProfileSetCurrent(&profile);
    // Supplies the type name of the program's own metafile filter and answers nothing for any
    // other id.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        return id == kStringMetafileType ? std::optional<std::string>("Metafiles") : std::nullopt;
    });
    // The second and third rows lack a library or an extension and must be skipped. The first has
    // a small-letter extension, which comes out in capitals.
    const struct {
        const char* name;
        const char* extension;
        const char* library;
    } listed[] = {
        {"CGM", "cgm", "cgm.so"},
        {"No module", "drw", ""},   // would pass for the program's own filter
        {"No extension", "", "x.so"},
        {"Plot", "PLT", "plot.so"},
    };
    for (const auto& f : listed) {
        // Each filter has a subsection of its own, named after it, below the common section.
        const std::string section = std::string(kImportFiltersSection) + "\\" + f.name;
        ASSERT_TRUE(profile.writeString(section, "Extension", f.extension));
        ASSERT_TRUE(profile.writeString(section, "File Spec", std::string(f.name) + " files"));
        ASSERT_TRUE(profile.writeString(section, "Filter", f.library));
    }
    {
        // Created only after the settings are written, since the list is read from them. The block
        // destroys it before the profile and the string source are taken away.
        HVAppServices services;
        std::vector<std::string> seen;
        for (const ImportFilterEntry* e = services.GetImportFilters(); e; e = e->next)
            seen.push_back(std::string(e->extension.Text()) + " " + e->fileSpec.Text() + " [" + e->library.Text() +
                           "]");
        // The built-in filter comes first and is recognised by its empty library, followed by the
        // two complete rows in the order they were written.
        EXPECT_EQ(seen, (std::vector<std::string>{"WMF Metafiles []", "CGM CGM files [cgm.so]",
                                                  "PLT Plot files [plot.so]"}));
    }
    SetStringSource({});
    ProfileSetCurrent(previous);
}

TEST_F(AppServicesFixture, SelectImportFilterByExtension)
{
    FakeApp app;
    // The three entries are CGM, DRW and the second CGM, in the order FakeApp adds them.
    ImportFilterEntry* cgm = app.GetImportFilters();
    ImportFilterEntry* drw = cgm->next;
    ImportFilterEntry* cgm2 = drw->next;

    // The flag picks the mark left on the entry: true gives the full mark, false the quick one.
    app.SelectImportFilter("/art/plan.cgm", true);
    EXPECT_EQ(app.GetSelectedImportFilter(), cgm) << "the first exact match, case ignored on the name";
    EXPECT_EQ(cgm->useMark, kImportFilterFull);
    // Only the entry found is marked; the later one with the same extension is left alone.
    EXPECT_EQ(cgm2->useMark, kImportFilterUnused);

    app.SelectImportFilter("/tmp/work.TmP", false);
    EXPECT_EQ(app.GetSelectedImportFilter(), cgm) << "a temporary file keeps the selection";

    app.SelectImportFilter("sketch.Drw", false);
    EXPECT_EQ(app.GetSelectedImportFilter(), drw);
    EXPECT_EQ(drw->useMark, kImportFilterQuick);

    for (const char* name : {"photo.xyz", "noextension", "folder.cgm/file", "plan.cg"}) {
        // Selects a known filter before each name, so that null must come from that name and not
        // from the round before.
        app.SelectImportFilter("sketch.drw", false);
        // The names cover an unknown extension, none at all, a dot that belongs to a folder, and
        // one that is only the beginning of a listed extension.
        app.SelectImportFilter(name, false);
        EXPECT_EQ(app.GetSelectedImportFilter(), nullptr) << name;
    }
}

// ---- status texts ------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Holds the finished text: the formatting functions run while the table is being built, and
    // the loop only compares.
    std::string text;
    const char* expected;
};

TEST(StatusTextTest, TextsInPixelsAndUnits)
{
    const StatusResolution r72{72, 72};
    // The axes differ so that a mix-up shows: 300 pixels are 1 inch across but 2 inches down.
    const StatusResolution r300x150{300, 150};
    // Values of two and three digits show the padding: the inch form pads each colour to three
    // places, the pixel form does not.
    const std::uint8_t rgb[3] = {10, 200, 255};
    // Units are pixels divided by the axis resolution and then scaled: 144 at 72 per inch is 2
    // inches, so 5.080 centimetres, and 150 at 300 is half an inch, so 36 points. Angles are moved
    // by one full turn at most, so -90 becomes 270 but 725 only 365. The length of 42426.4 lies
    // beyond a signed 16-bit number and must still print whole.
    const StatusCase cases[] = {
        {"point in pixels", StatusPointText(kUnitPixels, r72, {72, 144}), "(72,144)"},
        {"point in centimetres", StatusPointText(kUnitCentimetres, r72, {72, 144}), "(2.540,5.080)"},
        {"point in inches, each axis its resolution", StatusPointText(kUnitInches, r300x150, {300, 300}),
         "(1.000,2.000)"},
        {"point in points", StatusPointText(kUnitPoints, r300x150, {150, 75}), "(36.000,36.000)"},
        {"point in picas", StatusPointText(kUnitPicas, r72, {36, 72}), "(3.000,6.000)"},
        {"unit 0 leaves values unconverted", StatusPointText(kUnitNone, r72, {72, 144}),
         "(72.000,144.000)"},
        {"zero resolution leaves values unconverted", StatusPointText(kUnitInches, {0, 0}, {5, 6}),
         "(5.000,6.000)"},
        {"colour in pixels", StatusPointColorText(kUnitPixels, r72, {1, 2}, rgb),
         "(1,2)  RGB(10,200,255)"},
        {"colour in inches", StatusPointColorText(kUnitInches, r72, {36, 72}, rgb),
         "(0.500,1.000)  RGB( 10,200,255)"},
        {"rectangle in pixels: B, A, size", StatusRectText(kUnitPixels, r72, {1, 2}, {30, 40}, {29, 38}),
         "(30,40)-(1,2)  (29 x 38)"},
        {"rectangle in inches", StatusRectText(kUnitInches, r72, {0, 0}, {72, 144}, {72, 144}),
         "(1.000,2.000)-(0.000,0.000)  (1.000,2.000)"},
        {"line in pixels", StatusLineText(kUnitPixels, r72, {0, 0}, {3, 4}, 5.0, 45.0),
         "(3,4)-(0,0) 5 45.00\xC2\xB0"},
        {"length below a half rounds down", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 10.49, 0),
         "(0,0)-(0,0) 10 0.00\xC2\xB0"},
        {"length at a half rounds up", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 10.5, 0),
         "(0,0)-(0,0) 11 0.00\xC2\xB0"},
        {"long lines do not wrap", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 42426.4, 0),
         "(0,0)-(0,0) 42426 0.00\xC2\xB0"},
        {"angle -90 is 270", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 1, -90.0),
         "(0,0)-(0,0) 1 270.00\xC2\xB0"},
        {"angle 360 is 0", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 1, 360.0),
         "(0,0)-(0,0) 1 0.00\xC2\xB0"},
        {"angle is brought into range once", StatusLineText(kUnitPixels, r72, {0, 0}, {0, 0}, 1, 725.0),
         "(0,0)-(0,0) 1 365.00\xC2\xB0"},
        {"line in centimetres, length by the vertical resolution",
         StatusLineText(kUnitCentimetres, StatusResolution{144, 72}, {0, 0}, {144, 72}, 72.0, 30.0),
         "(2.540,2.540)-(0.000,0.000) (2.54) (30.00\xC2\xB0)"},
    };
    for (const StatusCase& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace

namespace {

// ---- drag and drop ----------------------------------------------------------------

class RecordingApp : public HVAppServices {
public:
    // The log keeps these three calls in order, because the tests check the sequence of cursor
    // reset and status text and not just that they happened.
    void ResetDropFeedback() override { log.push_back("reset"); }
    void ShowStatusId(std::uint32_t id) override { log.push_back("status " + std::to_string(id)); }
    void ClearStatus() override { log.push_back("clear"); }
    std::vector<std::string> log;
};

class FakeLookup : public DropWindowLookup {
public:
    // Lays the screen out by x alone: no window below 100, window 7 from 100 to 199, and window 9,
    // which holds the contact sheet, from 200 on.
    UiWindow WindowAt(Point16 p) override { return p.x < 100 ? 0 : (p.x < 200 ? 7 : 9); }
    ContactSheetDropTarget* ContactSheetViewOf(UiWindow w) override { return w == 9 ? sheet : nullptr; }
    // The test for 0 is needed because refusing is 0 by default and would otherwise match the
    // points where there is no window.
    bool ContactSheetRefuses(UiWindow w) override { return w != 0 && w == refusing; }
    UiWindow refusing = 0;
    // Puts the client origin at (200, 10), so the screen point (250, 40) becomes (50, 30).
    Point16 ScreenToClient(UiWindow, Point16 p) override
    {
        return Point16{static_cast<std::int16_t>(p.x - 200), static_cast<std::int16_t>(p.y - 10)};
    }
    // Notes what was delivered and returns a number of its own, so a test can tell the view's
    // answer from the 1 that AppDrop gives by itself.
    int DeliverDrop(ContactSheetDropTarget* target, DropRecord& record) override
    {
        delivered = target;
        deliveredKind = record.kind;
        return answer;
    }
    // An address that is compared and never read through.
    ContactSheetDropTarget* sheet = reinterpret_cast<ContactSheetDropTarget*>(0x1000);
    ContactSheetDropTarget* delivered = nullptr;
    // Starts at -1 so that a delivered kind of 0 would still be seen as a delivery.
    int deliveredKind = -1;
    int answer = 5;
};

class DropTest : public ::testing::Test {
protected:
    void SetUp() override { UiReset(); }
    void TearDown() override { UiReset(); }
    // As a member it is built before SetUp and destroyed after TearDown, so it is the installed
    // services object for the whole test.
    RecordingApp app;
    FakeLookup lookup;
};

TEST_F(DropTest, NoWindowOrNoContactSheetMeansNoTarget)
{
    // At 50 there is no window, at 150 there is one without a contact sheet; both must end the
    // same way.
    for (std::int16_t x : {std::int16_t{50}, std::int16_t{150}}) {
        app.log.clear();
        DropRecord record;
        EXPECT_EQ(AppFindDropTarget(app, lookup, Point16{x, 20}, record), 0) << x;
        EXPECT_EQ(app.log, (std::vector<std::string>{"reset", "status 9202"})) << x;
        // The answer, the prompt and the cursor have to agree, since a target cursor over a place
        // that takes nothing would mislead the user.
        EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorNone) << x;
        EXPECT_EQ(record.target, nullptr);
        EXPECT_EQ(record.kind, 0);
    }
}

// A contact sheet that takes no files is no target either, and the prompt
// says so rather than asking for a drop on a sheet.
TEST_F(DropTest, AContactSheetThatTakesNothingIsNoTargetAndThePromptSaysSo)
{
    // Window 7 is the one at x = 150; it refuses and offers no sheet, so only the prompt differs
    // from the ordinary case of no target.
    lookup.refusing = 7;
    DropRecord record;
    EXPECT_EQ(AppFindDropTarget(app, lookup, Point16{150, 20}, record), 0);
    EXPECT_EQ(app.log, (std::vector<std::string>{"reset", "status " + std::to_string(kStringDropRefused)}));
    EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorNone);
    EXPECT_EQ(record.target, nullptr);
    EXPECT_EQ(record.kind, 0);

    // Elsewhere the prompt is the usual one.
    app.log.clear();
    // The refusal is still set here, but x = 50 finds no window, so the prompt must depend on the
    // point.
    EXPECT_EQ(AppFindDropTarget(app, lookup, Point16{50, 20}, record), 0);
    EXPECT_EQ(app.log, (std::vector<std::string>{"reset", "status 9202"}));
}

TEST_F(DropTest, ContactSheetUnderThePointBecomesTheTarget)
{
    DropRecord record;
    // The same record is filled here and passed to AppDrop below, as a drag would do it.
    EXPECT_EQ(AppFindDropTarget(app, lookup, Point16{250, 40}, record), 1);
    EXPECT_EQ(record.target, lookup.sheet);
    EXPECT_EQ(record.kind, kDropKindContactSheet);
    EXPECT_EQ(record.clientX, 50);
    EXPECT_EQ(record.clientY, 30);
    // Finding a target only sets the prompt; the feedback is reset later, by the drop itself.
    EXPECT_EQ(app.log, std::vector<std::string>{"status 9205"});
    EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorTarget);

    app.log.clear();
    EXPECT_EQ(AppDrop(app, lookup, record), 5) << "the view's answer";
    EXPECT_EQ(lookup.delivered, lookup.sheet);
    EXPECT_EQ(lookup.deliveredKind, kDropKindContactSheet);
    // The log was emptied before the drop, so this one reset belongs to AppDrop.
    EXPECT_EQ(app.log, std::vector<std::string>{"reset"});
}

TEST_F(DropTest, OtherKindsAreNotDeliveredAndAnswerOne)
{
    // A valid target is set in each round, so the kind alone must prevent delivery. The answer 1
    // comes from AppDrop, since a delivery would return 5.
    for (std::int16_t kind : {std::int16_t{5}, std::int16_t{7}, std::int16_t{0}}) {
        DropRecord record;
        record.kind = kind;
        record.target = lookup.sheet;
        EXPECT_EQ(AppDrop(app, lookup, record), 1) << kind;
    }
    // The opposite case: the right kind with a null target, which must not be passed on to the
    // lookup.
    DropRecord noTarget;
    noTarget.kind = kDropKindContactSheet;
    EXPECT_EQ(AppDrop(app, lookup, noTarget), 1);
    // Covers all four drops above, since a single delivery would have set the pointer.
    EXPECT_EQ(lookup.delivered, nullptr);

    app.log.clear();
    // Gives the same feedback as a search that finds nothing, but without needing a point or a
    // window lookup.
    EXPECT_EQ(AppDragNoTarget(app), 0);
    EXPECT_EQ(app.log, (std::vector<std::string>{"reset", "status 9202"}));
}

// A drag that ends without a drop leaves no prompt behind: the status bar
// goes back to its idle text.
TEST_F(DropTest, TheEndOfADragLeavesNoPromptBehind)
{
    EXPECT_EQ(AppEndDrag(app), 0);
    // The clear comes after the reset, so the idle text is the last thing written to the status
    // bar.
    EXPECT_EQ(app.log, (std::vector<std::string>{"reset", "clear"}));
    EXPECT_EQ(SetToolCursor(kCursorArrow), kDropCursorNone);
}

}  // namespace

}  // namespace app_services_test
