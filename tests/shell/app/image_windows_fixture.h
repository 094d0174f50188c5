#pragma once
// What the tests of the image windows share: the program's own wiring, with
// the image documents' files of a fake format read through the reader
// dispatcher in place of the program's file formats (a test puts those back
// with UseProgramFileFormats), a started image store and a main frame with
// the image template over it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/image_buffer_storage.h"
#include "core/ports.h"
#include "document/ports.h"
#include "image_document/image_document_data.h"
#include "image_document/ports.h"
#include "document/image_project.h"
#include "document/selection_mask.h"
#include "formats/image_file.h"
#include "formats/save_dialog.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/patience.h"
#include "platform/qt/doc_template.h"
#include "platform/frame_host.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "core/progress.h"
#include "shell/doc_templates.h"
#include "shell/image_document.h"
#include "shell/image_frame.h"
#include "services/app_services.h"
#include "services/preferences.h"
#include "services/ports.h"
#include "operations/ports.h"
#include "paint/ports.h"
#include "shell/app/wiring.h"
#include "shell/app_commands.h"
#include "tools/ports.h"
#include "tools/palette_colours.h"
#include "view/ports.h"
#include "tests/image_document/support/fake_format.h"
#include "tests/document/storage_fixture.h"
#include "formats/bmp_format.h"
#include "formats/open_image.h"
#include "formats/reader_dispatch.h"
#include "formats/tiff_reader.h"
#include "formats/ports.h"

namespace image_windows {


// ---- a file object of the fake format, and its view as a project source ----

class FakeImageFile : public CImageFileBase {
public:
    explicit FakeImageFile(const std::string& path = {}, std::int32_t fileKind = kImageFileKindImage)
    {
        kind = fileKind;
        if (!path.empty())
            SetPath(path.c_str());
    }
    std::int16_t code = fake_format::kCode;
    std::uint32_t options = 0;
    std::uint32_t page = 0;
};

class FakeSource final : public ProjectSourceFile {
public:
    FakeSource(FakeImageFile* file, std::unique_ptr<FakeImageFile> owned) : file_(file), owned_(std::move(owned)) {}
    std::string Path() const override { return file_->GetPathText(); }
    void SetPath(const std::string& path) override { file_->SetPath(path.c_str()); }
    std::int16_t FormatCode() const override { return file_->code; }
    std::uint32_t FormatOptions() const override { return file_->options; }
    void SetFormat(std::int16_t code, std::uint32_t options) override
    {
        file_->code = code;
        file_->options = options;
    }
    std::uint32_t PageValue() const override { return file_->page; }
    void SetPageValue(std::uint32_t value) override { file_->page = value; }
    Status Read(ImageRecord* image, int, int, const void*) override { return fake_format::Read(image, Path()); }

private:
    FakeImageFile* file_;
    std::unique_ptr<FakeImageFile> owned_;
};

inline std::unique_ptr<ProjectSourceFile> SourceOf(CImageFileBase* file)
{
    auto* fake = dynamic_cast<FakeImageFile*>(file);
    return fake ? std::make_unique<FakeSource>(fake, nullptr) : nullptr;
}

inline std::unique_ptr<ProjectSourceFile> MakeSource()
{
    auto file = std::make_unique<FakeImageFile>();
    FakeImageFile* raw = file.get();
    return std::make_unique<FakeSource>(raw, std::move(file));
}

// The format is found from the first bytes: "FAKE" an image, "SHEET" a
// contact sheet, anything else no format the program reads.
inline std::unique_ptr<CImageFileBase> OpenImagePathFake(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    if (head.compare(0, 4, "FAKE") == 0)
        return std::make_unique<FakeImageFile>(path);
    if (head == "SHEET")
        return std::make_unique<FakeImageFile>(path, kDocumentKindContactSheet);
    return nullptr;
}

// The Save As dialog writing under the current name: the image is saved.
inline int g_saveDialogRuns = 0;
inline Status SaveUnderCurrentName(ImageRecord* image, int mode, int, CImageFileBase*)
{
    ++g_saveDialogRuns;
    if (mode == kSaveModeCurrentName && image)
        image->modified = 0;
    return kStatusOk;
}

inline const std::map<std::uint32_t, std::string> kStrings = {
    {kStringUntitledTitle, "Image %d"},
    {kStringAskToSaveImage, "Save changes to %1?"},
    {kStringCannotReadFile, "Cannot open the file %s."},
    {kStringCannotOpenFileWhy, "Cannot open the file %s: %s."},
    {kStringFolderNotFile, "%s is a folder, not a file."},
    {kStringSaveTypeNotWritten, "%s is of a type not written. Save as %s?"},
    {kMsgUnknownFileFormat, "Not a format we read."},
    {kMsgImageLoadFailed, "cannot load"},
    {kStringPaletteFilter, "Palette Files (*.pal)|*.pal|"},
    {kImageTemplateResource, "\nImage\nImage\nImage Files\n.jpg\nVistrl.Image\nVistrl Image"},
    {rid::str::kWallpaperNoDesktop, "Saved in %s; no desktop command."},
    {rid::str::kWallpaperProgramMissing, "Saved in %s; %s is missing."},
};

class ImageWindowsTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        InitPlatformQt();
        // Opening a file makes its folder the current one.
        startFolder_ = std::filesystem::current_path();
        files_ = MakeStorageTempFolder();
        ASSERT_FALSE(files_.empty());
        // The program's wiring fills every port, as main() does. The ports
        // the fake format stands in for are kept to be put back, and so are
        // the Open dialogs, which no test answers unless it says so.
        pixelInfoShow_ = AppCommands().pixelInfoShow;
        WireProgram();
        ImageDocumentPorts& wired = ImageDocumentLayer();
        wired_.openImagePath = wired.openImagePath.Get();
        wired_.sourceOf = wired.sourceOf.Get();
        wired_.makeImageFile = wired.makeImageFile.Get();
        wired_.runSaveAsDialog = wired.runSaveAsDialog.Get();
        wired_.runOpenDialog = Formats().runOpenDialog.Get();
        wired_.makeSource = DocumentEngine().project.makeSource.Get();
        wired_.projectOpenDialog = DocumentEngine().project.openDialog.Get();
        Formats().runOpenDialog = {};
        DocumentEngine().project.openDialog = {};
        ImgBufInstallStorageHooks();
        fake_format::Register();
        ImageDocumentResetForTests();
        SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
            auto it = kStrings.find(id);
            return it == kStrings.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        ImageDocumentPorts& documents = ImageDocumentLayer();
        documents.sourceOf = &SourceOf;
        documents.makeImageFile = [] { return std::unique_ptr<CImageFileBase>(new FakeImageFile); };
        documents.openImagePath = &OpenImagePathFake;
        documents.runSaveAsDialog = &SaveUnderCurrentName;
        DocumentEngine().project.makeSource = &MakeSource;
        g_saveDialogRuns = 0;

        frame = std::make_unique<MainFrame>([](const Msg& m) { return DefWindowProc(m); }, &router);
        frame->window()->resize(800, 600);
        frame->window()->show();
        ASSERT_TRUE(CreateImageTemplate(frame.get()));
        RegisterDocumentTemplates();
    }

    // The program's file formats as its wiring gives them to documents and
    // projects: opening by path, Save As, the Open dialogs and the projects'
    // source files.
    void UseProgramFileFormats()
    {
        ImageDocumentPorts& documents = ImageDocumentLayer();
        documents.openImagePath = wired_.openImagePath;
        documents.sourceOf = wired_.sourceOf;
        documents.makeImageFile = wired_.makeImageFile;
        documents.runSaveAsDialog = wired_.runSaveAsDialog;
        Formats().runOpenDialog = wired_.runOpenDialog;
        DocumentEngine().project.makeSource = wired_.makeSource;
        DocumentEngine().project.openDialog = wired_.projectOpenDialog;
    }

    void TearDown() override
    {
        DestroyDocTemplates();
        // Through the frame host, so that the menus and keys it keeps for the
        // frame go too: left behind, the keys would route into this test's
        // router after it is gone.
        FrameDestroy(frame.release());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        // Every port the wiring filled.
        AppSubsystems() = {};
        DocumentEngine() = {};
        Formats() = {};
        AppCommands().pixelInfoShow = pixelInfoShow_;
        ViewLayer() = {};
        Paint() = {};
        OperationsLayer() = {};
        ImageDocumentLayer() = {};
        ToolsLayer() = {};
        ImageDocumentResetForTests();
        TiffReaderResetForTests();
        OpenImageResetForTests();
        FormatReaderResetForTests();
        fake_format::Reset();
        SelectionResetForTests();
        ProgressReset();
        SetStringSource({});
        ImageStorageSetHooks({});
        PreferencesResetForTests();
        PalWindowReset();
        std::filesystem::current_path(startFolder_);
        StorageTest::TearDown();
        RemoveStorageFolder(files_);
    }

    std::string ImageFile(const std::string& name, int width, int height, int seed)
    {
        const std::string path = files_ + "/" + name;
        EXPECT_TRUE(fake_format::Write(path, width, height, seed));
        return path;
    }

    // A new document made as the New-image command makes one: a fresh record
    // becomes the source and the template makes the document.
    Document* NewDocument(std::uint16_t width, std::uint16_t height)
    {
        ImageRecord* record = MakeImage(8, 1, width, height);
        EXPECT_NE(record, nullptr);
        AppSubsystems().setNewDocumentSource(record);
        return Template()->OpenDocumentFile("");
    }

    // A document opened from a file as the open paths open one: the file
    // object is handed over first, then the template opens the path.
    Document* OpenThroughTemplate(const std::string& path)
    {
        SetPendingFileObject(new FakeImageFile(path));
        SetPendingLoadMode(kLoadModeWhole, kOpenResolution);
        SetPendingReplayMode(0);
        return Template()->OpenDocumentFile(path);
    }

    static HVImageMFCDoc* Image(Document* d) { return dynamic_cast<HVImageMFCDoc*>(d); }
    static ChildFrame* FrameOf(Document* d) { return d && !d->views().empty() ? d->views()[0]->frame() : nullptr; }
    static DocTemplate* Template() { return ImageTemplate(); }
    std::size_t DocumentCount() const { return Template()->documents().size(); }

    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static void Close(ChildFrame* f)
    {
        f->close();
        Flush();
    }

    // Width and height a frame adds to its content.
    static Point16 Extras(ChildFrame* f)
    {
        const Rect16 d = f->DecorationInsets();
        return Point16{static_cast<std::int16_t>(2 * GetSystemMetrics(SM_CXEDGE) + d.left + d.right),
                       static_cast<std::int16_t>(2 * GetSystemMetrics(SM_CYEDGE) + d.top + d.bottom +
                                                 kDragStripHeight)};
    }

    // The wired functions of the ports the fake format stands in for.
    struct Wired {
        decltype(ImageDocumentPorts::openImagePath)::Function openImagePath;
        decltype(ImageDocumentPorts::sourceOf)::Function sourceOf;
        decltype(ImageDocumentPorts::makeImageFile)::Function makeImageFile;
        decltype(ImageDocumentPorts::runSaveAsDialog)::Function runSaveAsDialog;
        decltype(FormatsPorts::runOpenDialog)::Function runOpenDialog;
        decltype(ProjectPorts::makeSource)::Function makeSource;
        decltype(ProjectPorts::openDialog)::Function projectOpenDialog;
    };
    Wired wired_;
    std::function<void(bool shown)> pixelInfoShow_;

    CommandRouter router;
    std::unique_ptr<MainFrame> frame;
    std::string files_;
    std::filesystem::path startFolder_;
};

}  // namespace image_windows
