// Graphics import filters: the program's own metafile filter, filter modules
// of our module interface loaded from the filter folder (a module built for
// the tests), the stand-in picture of a filter that only measures, and what
// the Open dialog and the opening by path make of the filters.

#include "formats/import_filter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "services/app_services.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/wmf_builder.h"
#include "tests/support/raster_canvas.h"

namespace import_filter_test {

namespace fs = std::filesystem;

namespace {

// Used both as the file name in the filter folder and as the library named in the settings; the
// two must agree for the module to be found.
constexpr const char* kModuleName = "test_import_filter.so";

std::vector<int> Red() { return WmfBuilder::Colour(255, 0, 0); }

// 0..40 x 0..20, the left half red (the null pen leaves its last row and
// column).
Bytes HalfRedDrawing()
{
    // Created objects are numbered in order, so the brush is 0 and the pen is 1 when they are
    // selected. Metafile parameters run backwards: the move is y 20, x 40, and the rectangle is
    // bottom, right, top, left. The move draws nothing but stretches the picture to 40 x 20, as
    // the rectangle alone ends at 20.
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfCreateBrushIndirect, {0, Red()[0], Red()[1], 0});
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreatePenIndirect, {5, 0, 0, 0, 0});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfMoveTo, {20, 40});
    w.Record(kWmfRectangle, {20, 20, 0, 0});
    return w.Build();
}

// A file that does not exist reads as empty text, so a log that was never written fails the
// comparison instead of stopping the test.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives a test its own program folder, settings and strings, so the filters found depend on
// nothing installed on the machine. A test first installs and lists its module, then calls
// Services(), and then reads.
class ImportFilterTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        ImportRegister();
        Formats().makeMetafileCanvas = &MakeRasterCanvas;
        // The profile in use is global; the former one is kept so that TearDown can put it back
        // before profile_ is destroyed.
        previousProfile_ = ProfileSetCurrent(&profile_);
        // Supplies the two strings the filters need: the name of the folder below the program
        // folder, and the description of the built-in metafile filter. Other ids have no text.
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            if (id == kStringFilterFolder)
                return "filters";
            if (id == kStringMetafileType)
                return "Windows metafile (*.wmf)";
            return std::nullopt;
        });
        char pattern[] = "/tmp/import_filter_XXXXXX";
        // mkdtemp replaces the X's inside the array, so the pattern has to be a writable array,
        // and its content is the folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        SystemInfoOverrides overrides;
        overrides.programFolder = [folder = folder_] { return folder; };
        SetSystemInfoOverrides(overrides);
        // The mode is set in a separate step because the one given at creation depends on the
        // umask of whoever runs the tests.
        fs::create_directory(folder_ / "filters");
        ::chmod((folder_ / "filters").c_str(), 0755);
        ::setenv("VISTRL_TEST_FILTER_LOG", Log().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("VISTRL_TEST_FILTER_LOG");
        // A test may have passed the address of one of its locals, which no longer exists at this
        // point.
        ImportFilterSetOutput(nullptr);
        // The services go while the profile, strings and program folder they were built on are
        // still in place.
        services_.reset();
        ResetSystemInfoForTests();
        SetStringSource({});
        ProfileSetCurrent(previousProfile_);
        Formats() = {};
        // With an error code remove_all does not throw, so a folder that cannot be removed does
        // not keep the base fixture from cleaning up.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        FormatTest::TearDown();
    }

    // What the test module was asked, a line a call.
    std::string Log() const { return (folder_ / "calls.log").string(); }

    // The services with the filters of the settings, listed afresh.
    HVAppServices& Services()
    {
        // Replaces the services of an earlier call, so a reference obtained before must not be
        // used again. Settings have to be written before the filters are asked for.
        services_ = std::make_unique<HVAppServices>();
        return *services_;
    }

    void InstallModule(mode_t mode = 0755)
    {
        // The mode is set after copying, since copy_file carries over the permissions of the built
        // module, which depend on the build.
        const fs::path target = folder_ / "filters" / kModuleName;
        fs::copy_file(VISTRL_TEST_IMPORT_FILTER, target, fs::copy_options::overwrite_existing);
        ::chmod(target.c_str(), mode);
    }
    void ListModuleFilter(const std::string& library = kModuleName)
    {
        // Writes the same section each time, so a second call replaces the library instead of
        // adding a filter. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(profile_.writeString("Graphics Filters\\Test", "Extension", "tst"));
        ASSERT_TRUE(profile_.writeString("Graphics Filters\\Test", "File Spec", "Test drawings (*.tst)"));
        ASSERT_TRUE(profile_.writeString("Graphics Filters\\Test", "Filter", library));
    }
    fs::path WriteFile(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = folder_ / name;
        // The temporary stream is closed at the end of the statement, so a filter that opens the
        // path finds the complete file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Reads the file at path as format 203, as the program does.
    ImageRecord* ReadAt(const fs::path& path, const Bytes& bytes, Status* status)
    {
        // The stream and the path are independent. The built-in filter reads the stream, so its
        // file need not exist on disk; the test module reads the file at the path, so its callers
        // pass no bytes.
        MemoryFileStream file(bytes);
        // The fixture tracks the record even when the read fails, so callers never free it.
        ImageRecord* r = Track(CreateImageRecord());
        r->formatCode = kFormatImport;
        std::snprintf(r->path, sizeof r->path, "%s", path.c_str());
        RecordSetFile(r, &file);
        *status = ImgBufCreateForImage(r);
        // The image is finished only if its buffers could be created; otherwise the first status
        // is the one reported.
        if (*status == kStatusOk)
            *status = ImgBufFinishImage(r);
        // The stream is a local while the record lives on, so the record must let go of it on
        // success and on failure alike.
        RecordSetFile(r, nullptr);
        return *status == kStatusOk ? r : nullptr;
    }

    static void ExpectHalfRed(const ImageRecord& r)
    {
        // The size is asserted before the pixels, because the loops below index the bytes as 40 x
        // 20 and would run past a smaller picture.
        ASSERT_EQ(r.buffers[0].width, 40);
        ASSERT_EQ(r.buffers[0].height, 20);
        EXPECT_EQ(r.buffers[0].resolutionX, 72);
        const Bytes rgb = Rgb(r);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::size_t i = (std::size_t(y) * 40 + std::size_t(x)) * 3;
                // The rectangle ends at 20, and without a pen its last column and row stay white,
                // so red covers 0 to 18 both ways.
                const bool red = x < 19 && y < 19;
                // Red and white both have 255 in the first channel; only green and blue tell them
                // apart.
                ASSERT_EQ(rgb[i], 255) << x << "," << y;
                ASSERT_EQ(rgb[i + 1], red ? 0 : 255) << x << "," << y;
                ASSERT_EQ(rgb[i + 2], red ? 0 : 255) << x << "," << y;
            }
    }

    MemoryProfile profile_;
    Profile* previousProfile_ = nullptr;
    fs::path folder_;
    std::unique_ptr<HVAppServices> services_;
};

TEST_F(ImportFilterTest, MetafilesOpenThroughTheProgramsOwnFilter)
{
    HVAppServices& services = Services();
    const ImportFilterEntry* first = services.GetImportFilters();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->extension.Text(), "WMF");
    EXPECT_STREQ(first->fileSpec.Text(), "Windows metafile (*.wmf)");
    // An empty library marks the filter that is built into the program and needs no module.
    EXPECT_STREQ(first->library.Text(), "");
    EXPECT_EQ(FormatCodeForPath("/art/Plan.Wmf"), kFormatImport);

    const Bytes drawing = HalfRedDrawing();
    Status status;
    // No plan.wmf exists in the folder yet: the drawing comes from the stream, and the path only
    // supplies the extension that selects the filter.
    ImageRecord* r = ReadAt(folder_ / "plan.wmf", drawing, &status);
    ASSERT_EQ(status, kStatusOk);
    ExpectHalfRed(*r);
    EXPECT_EQ(services.GetSelectedImportFilter()->useMark, kImportFilterUnused) << "every read clears the mark";

    // Through the door the Open command uses: the file object of the path.
    const fs::path path = WriteFile("plan.wmf", drawing);
    std::unique_ptr<CImageFileBase> file = OpenImagePath(path.string());
    ASSERT_NE(file, nullptr);
    ImageRecord* opened = Track(CreateImageRecord());
    ASSERT_EQ(file->ReadImage(opened, 0, 0, nullptr), kStatusOk);
    ExpectHalfRed(*opened);
}

TEST_F(ImportFilterTest, BrokenMetafilesAreRefusedWithTheUnsupportedStatus)
{
    (void)Services().GetImportFilters();
    // Three ways to fail: bytes without a metafile header, a well-formed file that draws nothing
    // and so has no extent, and a record whose stated size reaches far beyond the file.
    const Bytes cases[] = {
        Bytes{'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a', 'f', 'i', 'l', 'e'},
        WmfBuilder().Record(kWmfSetMapMode, {1}).Build(),  // nothing drawn
        WmfBuilder().RawRecord(0xFFFFFFFF, kWmfPolygon, {32767, 0, 0}).Build(false),
    };
    for (const Bytes& bytes : cases) {
        Status status;
        EXPECT_EQ(ReadAt(folder_ / "bad.wmf", bytes, &status), nullptr);
        EXPECT_EQ(status, kStatusUnsupported);
    }
    // No filter for the extension.
    Status status;
    // The drawing itself is readable, so the refusal can only come from the extension.
    EXPECT_EQ(ReadAt(folder_ / "plan.cgm", HalfRedDrawing(), &status), nullptr);
    EXPECT_EQ(status, kStatusUnsupported);
}

TEST_F(ImportFilterTest, AModuleOfOurInterfaceIsLoadedFromTheFilterFolder)
{
    InstallModule();
    ListModuleFilter();
    HVAppServices& services = Services();
    // The program's own filter heads the list, and those of the settings follow it.
    const ImportFilterEntry* filter = services.GetImportFilters()->next;
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(filter->extension.Text(), "TST");
    EXPECT_EQ(FormatCodeForPath("drawing.tst"), kFormatImport);

    const fs::path path = WriteFile("drawing.tst", HalfRedDrawing());
    // The filter's preference word is delivered here. It must outlive the reads that follow, since
    // only its address is handed over.
    std::uint32_t preferences = 0;
    ImportFilterSetOutput(&preferences);
    Status status;
    ImageRecord* r = ReadAt(path, {}, &status);
    ASSERT_EQ(status, kStatusOk);
    ExpectHalfRed(*r);
    EXPECT_EQ(preferences, 0x5150u);
    // The order matters: the module is asked what it can do, then for its preferences, and only
    // then to import; the release gives the picture back to the module that made it.
    EXPECT_EQ(ReadText(Log()), "info 2 0 0\npref 5150 1\nimport 5150 1\nrelease\n");

    // The same preference word: the filter is not asked for its preferences again.
    fs::remove(Log());
    // The module's information is not asked for again either, so the log holds just the import and
    // the release.
    ASSERT_NE(ReadAt(path, {}, &status), nullptr);
    EXPECT_EQ(ReadText(Log()), "import 5150 1\nrelease\n");

    // A failing filter: the read fails, and its picture is still given back.
    fs::remove(Log());
    // Overwrites the drawing under the same path, so the selected filter stays the same and only
    // the content makes it fail.
    WriteFile("drawing.tst", Bytes{'F', 'A', 'I', 'L'});
    EXPECT_EQ(ReadAt(path, {}, &status), nullptr);
    EXPECT_EQ(status, kStatusUnsupported);
    EXPECT_EQ(ReadText(Log()), "import 5150 1\nrelease\n");
}

TEST_F(ImportFilterTest, AFileObjectAsksItsFilterForPreferencesOnce)
{
    InstallModule();
    ListModuleFilter();
    (void)Services().GetImportFilters();
    const fs::path path = WriteFile("drawing.tst", HalfRedDrawing());
    std::unique_ptr<CImageFileBase> file = OpenImagePath(path.string());
    ASSERT_NE(file, nullptr);
    for (int read = 0; read < 2; ++read) {
        ImageRecord* r = Track(CreateImageRecord());
        ASSERT_EQ(file->ReadImage(r, 0, 0, nullptr), kStatusOk) << read;
        ExpectHalfRed(*r);
    }
    // The log is not cleared between the two reads: one information line and one preference line
    // stand before two pairs of import and release.
    EXPECT_EQ(ReadText(Log()), "info 2 0 0\npref 5150 1\nimport 5150 1\nrelease\nimport 5150 1\nrelease\n");
    // Another file object of the same file starts afresh.
    fs::remove(Log());
    std::unique_ptr<CImageFileBase> other = OpenImagePath(path.string());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->ReadImage(Track(CreateImageRecord()), 0, 0, nullptr), kStatusOk);
    EXPECT_EQ(ReadText(Log()), "info 2 0 0\npref 5150 1\nimport 5150 1\nrelease\n");
}

// Each case gives one reason to refuse the module. The drawing stays valid throughout, and where a
// module is copied it is the one that loads in the other tests, so the reason under test is what
// stops it.
TEST_F(ImportFilterTest, OnlyTrustedModulesInsideTheFilterFolderAreLoaded)
{
    const fs::path path = WriteFile("drawing.tst", HalfRedDrawing());
    struct Case {
        const char* name;
        std::string library;
        std::function<void(const fs::path& folder)> prepare;
    };
    const Case cases[] = {
        {"no module of that name", "missing.so", [](const fs::path&) {}},
        {"a module others may write", kModuleName,
         [](const fs::path& folder) {
             // Mode 0757 lets others write but not the group; the next case, 0775, is the reverse,
             // so the two permission bits are checked apart.
             fs::copy_file(VISTRL_TEST_IMPORT_FILTER, folder / "filters" / kModuleName);
             ::chmod((folder / "filters" / kModuleName).c_str(), 0757);
         }},
        {"a module its group may write", kModuleName,
         [](const fs::path& folder) {
             fs::copy_file(VISTRL_TEST_IMPORT_FILTER, folder / "filters" / kModuleName);
             ::chmod((folder / "filters" / kModuleName).c_str(), 0775);
         }},
        {"a link to a module", kModuleName,
         [](const fs::path& folder) {
             fs::copy_file(VISTRL_TEST_IMPORT_FILTER, folder / "elsewhere.so");
             ::chmod((folder / "elsewhere.so").c_str(), 0755);
             // The target has mode 0755 and would pass the permission check, so the link itself
             // must be the reason.
             fs::create_symlink(folder / "elsewhere.so", folder / "filters" / kModuleName);
         }},
        {"a name that leaves the folder", std::string("../") + kModuleName,
         [](const fs::path& folder) {
             fs::copy_file(VISTRL_TEST_IMPORT_FILTER, folder / kModuleName);
             ::chmod((folder / kModuleName).c_str(), 0755);
         }},
        {"a file that is no module", "notes.so",
         [](const fs::path& folder) { std::ofstream(folder / "filters" / "notes.so") << "text"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Removes what the previous case left in all three places. Without this copy_file would
        // fail on a module that is already there.
        fs::remove_all(folder_ / "filters", ignored);
        fs::remove(folder_ / kModuleName, ignored);
        fs::remove(folder_ / "elsewhere.so", ignored);
        fs::create_directory(folder_ / "filters");
        c.prepare(folder_);
        ListModuleFilter(c.library);
        (void)Services().GetImportFilters();
        Status status;
        EXPECT_EQ(ReadAt(path, {}, &status), nullptr);
        EXPECT_EQ(status, kStatusUnsupported);
        // The module writes its log as soon as it is called, so a missing log shows that it was
        // turned away before any of its functions ran.
        EXPECT_FALSE(fs::exists(Log())) << "the module ran";
    }
}

TEST_F(ImportFilterTest, ModulePathsAreOnlyPlainNamesInsideTheFilterFolder)
{
    // A name is accepted only if it is a single path component. A backslash counts as a separator
    // too, although this file system would allow it in a name.
    const std::pair<const char*, bool> cases[] = {
        {"cgm.so", true}, {"", false}, {".", false}, {"..", false}, {"../cgm.so", false},
        {"sub/cgm.so", false}, {"/usr/lib/cgm.so", false}, {"..\\cgm.so", false},
    };
    for (const auto& [name, accepted] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = ImportFilterModulePath(name);
        if (accepted) {
            EXPECT_EQ(path, folder_ / "filters" / name);
        } else {
            // An empty path is the refusal, which a caller has to check before loading.
            EXPECT_TRUE(path.empty());
        }
    }
}

TEST_F(ImportFilterTest, AFilterChosenOnlyToMeasureGivesTheStandInWithoutRunning)
{
    ListModuleFilter("missing.so");  // loading it would fail
    HVAppServices& services = Services();
    (void)services.GetImportFilters();
    MemoryFileStream file(Bytes{});
    ImageBuffer geometry{};

    services.SelectImportFilter("drawing.tst", false);
    ASSERT_EQ(ImportFilterProbe(&file, &geometry), 1);
    EXPECT_EQ(geometry.width, kWmfQuickWidth);
    EXPECT_EQ(geometry.height, kWmfQuickHeight);
    EXPECT_EQ(geometry.resolutionX, 72);
    EXPECT_EQ(geometry.depth, 24);
    EXPECT_EQ(services.GetSelectedImportFilter()->useMark, kImportFilterUnused);

    // Chosen for reading, or chosen and already used: the probe answers 0.
    services.SelectImportFilter("drawing.tst", true);
    EXPECT_EQ(ImportFilterProbe(&file, &geometry), 0);
    services.SelectImportFilter("drawing.tst", false);
    ASSERT_EQ(ImportFilterProbe(&file, &geometry), 1);
    EXPECT_EQ(ImportFilterProbe(&file, &geometry), 0);
}

TEST_F(ImportFilterTest, TheOpenDialogListsTheFilters)
{
    InstallModule();
    ListModuleFilter();
    const OpenTypeList list = OpenDialogBuildTypes(0, Services().GetImportFilters());
    // Keyed by the pattern, so the comparison does not depend on the order of the rows. The
    // settings name the extension in small letters, but the pattern shows it in capitals.
    std::map<std::string, std::string> filters;
    for (const OpenTypeRow& row : list.rows)
        if (row.code == kOpenTypeImportFilter)
            filters[row.pattern] = row.description;
    EXPECT_EQ(filters, (std::map<std::string, std::string>{{"*.WMF", "Windows metafile (*.wmf)"},
                                                             {"*.TST", "Test drawings (*.tst)"}}));
    // The last row gathers the patterns of the other types, and a filter missing there would not
    // show its files under that choice.
    const std::string all = list.rows.back().pattern;
    EXPECT_NE(all.find("*.WMF"), std::string::npos);
    EXPECT_NE(all.find("*.TST"), std::string::npos);
}

}  // namespace

}  // namespace import_filter_test
