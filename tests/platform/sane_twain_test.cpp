/*
 * Drives the scanner source manager with TWAIN triplets against SANE's test device and compares
 * the pictures it delivers with those of scanimage. The fixture loads the manager with callbacks
 * that record the chooser and the dialog, so a test plays the user by calling the recorded
 * dialog's scan and cancel. A session opens the manager, opens a source, enables it, scans,
 * transfers, ends the transfer, and then disables and closes in reverse order. Memory blocks,
 * files, three-pass planes, feeder pages and transfers ended early are covered. A separate table
 * test checks the list of resolutions offered.
 */
#include "platform/sane_twain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/window.h"
#include "tests/support/pnm_file.h"
#include "tests/support/sane_test_device.h"
#include "tests/support/oracle.h"

namespace sane_twain_test {

namespace {

// The pointer exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kSaneDevice = ::testing::AddGlobalTestEnvironment(new SaneTestDevice);

// The usual resolutions are cut to the range with both ends included, and a current value that is
// not among them is inserted in order: 240 lands between 200 and 300. When no usual value fits, as
// in 60 to 70, the current one stands alone, or the minimum if the current is 0.
TEST(ScannerResolutionTest, ChoicesInsideTheDevicesRange)
{
    const struct {
        int minimum, maximum, current;
        std::vector<int> expected;
    } cases[] = {
        {1, 1200, 50, {50, 75, 100, 150, 200, 300, 400, 600, 1200}},
        {100, 600, 100, {100, 150, 200, 300, 400, 600}},
        {100, 600, 240, {100, 150, 200, 240, 300, 400, 600}},  // the current value joins in order
        {60, 70, 65, {65}},
        {60, 70, 0, {60}},  // none of the usual ones, nothing current: the least
        {300, 100, 0, {}},  // an empty range
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScannerResolutionChoices(c.minimum, c.maximum, c.current), c.expected)
            << c.minimum << ".." << c.maximum << " at " << c.current;
}

// The manager over the scanner library's test device, driven triplet by
// triplet as the scanner code drives it.
class SaneManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SaneTestDevice::Ready())
            VISTRL_ORACLE_MISSING("the scanner library's test device or scanimage");
        // Grey, read in pieces of 1000 bytes that split rows.
        // The device keeps a setting the next configuration leaves out: each says all it relies on.
        SaneTestDevice::Configure("number_of_devices 2\nmode Gray\ndepth 8\nthree-pass false\nresolution 50\n"
                                  "test-picture \"Grid\"\nread-limit true\n"
                                  "read-limit-size 1000\nbr_x 40.0\nbr_y 30.0\n");
        // The chosen source is stored in the current profile. An in-memory one gives each test an
        // empty start and lets it inspect what was written.
        previousProfile_ = ProfileSetCurrent(&profile_);
        // GoogleTest calls TearDown even when SetUp stops early. This flag keeps TearDown from
        // installing a null previous profile that was never fetched.
        profileSet_ = true;
        ResetWindowsForTests();
        window_ = CreateWindowEntry([](const Msg& m) { return DefWindowProc(m); });
        ScannerInterface ui;
        // Stands in for the user at the source chooser: records the offer and answers with an
        // index into names, or a negative number to cancel.
        ui.chooseSource = [this](const std::vector<std::string>& names, int current) {
            offered_ = names;
            offeredCurrent_ = current;
            return choice_;
        };
        // Keeps a copy of the dialog description, including its scan and cancel callbacks, which
        // the tests call later as if buttons were pressed.
        ui.showSourceDialog = [this](TW_HANDLE parent, const ScannerSourceDialog& dialog) {
            dialogParent_ = parent;
            dialog_ = dialog;
        };
        ui.closeSourceDialog = [this] { ++dialogsClosed_; };
        // The callbacks capture this, so the manager must not be used after the fixture is gone.
        manager_ = SaneSourceManagerLoad(ui);
        ASSERT_NE(manager_, nullptr) << "libsane.so.1 did not load";
    }
    void TearDown() override
    {
        // The manager is destroyed first, while the window, the profile and the callbacks it was
        // given still exist.
        manager_.reset();
        // A test's filter can refer to locals of its body, so it must not remain installed for the
        // next test.
        SetPostedMessageFilter({});
        ResetWindowsForTests();
        if (profileSet_)
            ProfileSetCurrent(previousProfile_);
    }

    TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
    {
        // The second argument is null for every triplet, including those meant for the open
        // source, so the manager has to route them by itself.
        return manager_->Entry(&app_, nullptr, dg, dat, msg, data);
    }

    // The rows scanimage makes of the device's picture.
    std::vector<std::uint8_t> Oracle(const std::string& device, int* width, int* height)
    {
        const std::string out = SaneTestDevice::Folder() + "/oracle.pgm";
        const std::string command = "scanimage -d " + device + " --format=pnm > '" + out + "' 2>/dev/null";
        // On failure the result is empty and width and height keep the caller's values, which is
        // why callers start them at 0.
        if (std::system(command.c_str()) != 0)
            return {};
        Pnm picture = ReadPnm(out);
        *width = picture.w;
        *height = picture.h;
        // Kind 5 is a raw greymap. A colour or bitmap picture also gives an empty result, so this
        // helper suits only 8-bit grey configurations.
        return picture.kind == '5' ? picture.data : std::vector<std::uint8_t>{};
    }

    // One memory block into buffer.
    TW_UINT16 TakeBlock(std::vector<std::uint8_t>& buffer, TW_IMAGEMEMXFER* block)
    {
        // The flags say that the application owns the memory and passes it as a plain pointer.
        // Length limits how many rows the source can put into one block.
        block->Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        block->Memory.Length = static_cast<TW_UINT32>(buffer.size());
        block->Memory.TheMem = buffer.data();
        return Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, block);
    }

    // Opens the manager and its default source and enables it with its dialog.
    void OpenAndEnable()
    {
        // Kept in a member because CloseAll passes the same handle again when it closes the
        // manager.
        parent_ = window_;
        ASSERT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent_), TWRC_SUCCESS);
        // source_ has no name, so the default source is opened. With an empty profile that is the
        // first device, test:0.
        ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
        ui_.ShowUI = 1;
        ui_.hParent = window_;
        ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui_), TWRC_SUCCESS);
        // An ASSERT leaves only this helper, not the test that called it. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they do not go on to use an empty dialog_.
        ASSERT_TRUE(dialog_.has_value());
    }
    // Disables and closes what OpenAndEnable opened.
    void CloseAll()
    {
        // The order matters: the manager refuses to close while a source is open.
        EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
        EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
        EXPECT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent_), TWRC_SUCCESS);
    }

    TW_HANDLE parent_ = 0;
    TW_IDENTITY source_;
    TW_USERINTERFACE ui_;
    MemoryProfile profile_;
    Profile* previousProfile_ = nullptr;
    bool profileSet_ = false;
    Hwnd window_ = kNoWindow;
    std::unique_ptr<TwainSourceManager> manager_;
    TW_IDENTITY app_;
    std::vector<std::string> offered_;
    // Neither an index nor -1, so a chooser that was never called cannot be mistaken for one that
    // had no current source.
    int offeredCurrent_ = -2;
    // Picks the second device by default, which differs from the initial default and so makes the
    // change visible.
    int choice_ = 1;
    // Empty until a source is enabled with its dialog.
    std::optional<ScannerSourceDialog> dialog_;
    TW_HANDLE dialogParent_ = 0;
    int dialogsClosed_ = 0;
};

TEST_F(SaneManagerTest, ChosenSourceScansTheDevicesPictureInMemoryBlocks)
{
    TW_HANDLE parent = window_;
    ASSERT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);

    // The chooser lists the devices and its choice becomes the default.
    TW_IDENTITY chosen;
    // Nothing is stored in the profile yet, so the first device is the default.
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &chosen), TWRC_SUCCESS);
    EXPECT_STREQ(chosen.ProductName.data(), "test:0");
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
    EXPECT_EQ(offered_, (std::vector<std::string>{"test:0", "test:1"}));
    EXPECT_EQ(offeredCurrent_, 0);
    EXPECT_STREQ(chosen.ProductName.data(), "test:1");
    EXPECT_EQ(profile_.getString("Scanner", "Source", ""), "test:1");
    // A cancelled chooser must report TWRC_CANCEL and leave the stored choice alone.
    choice_ = -1;
    TW_IDENTITY cancelled;
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &cancelled), TWRC_CANCEL);
    EXPECT_EQ(profile_.getString("Scanner", "Source", ""), "test:1");

    TW_IDENTITY source;  // no name: the default
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    EXPECT_STREQ(source.ProductName.data(), "test:1");

    // Memory and file transfers; native ones are not offered.
    TW_CAPABILITY cap;
    cap.Cap = ICAP_XFERMECH;
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = TwainOneValueMake(TWTY_UINT16, TWSX_NATIVE);
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
    // The test made the container and frees it after the call, whether the value was accepted or
    // refused.
    TwainContainerFree(cap.hContainer);
    cap.hContainer = TwainOneValueMake(TWTY_UINT16, TWSX_FILE);
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    TwainContainerFree(cap.hContainer);
    cap.hContainer = TwainOneValueMake(TWTY_UINT16, TWSX_MEMORY);
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    TwainContainerFree(cap.hContainer);

    TW_USERINTERFACE ui;
    ui.ShowUI = 1;
    ui.hParent = window_;
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(dialog_.has_value());
    EXPECT_EQ(dialogParent_, TW_HANDLE{window_});
    EXPECT_EQ(dialog_->title, "test:1");
    // The cast turns a negative index into a huge one, so this single check covers both ends
    // before the subscript below.
    ASSERT_LT(static_cast<std::size_t>(dialog_->mode), dialog_->modes.size());
    EXPECT_EQ(dialog_->modes[static_cast<std::size_t>(dialog_->mode)], "Gray");
    ASSERT_LT(static_cast<std::size_t>(dialog_->resolution), dialog_->resolutions.size());
    EXPECT_EQ(dialog_->resolutions[static_cast<std::size_t>(dialog_->resolution)], 50);

    // Scan posts the event to the window; the manager claims it and nothing else.
    std::vector<Msg> posted;
    // The filter sees a message when DispatchPosted delivers it, not when it is posted. Returning
    // true marks it as handled.
    SetPostedMessageFilter([&](const Msg& m) {
        posted.push_back(m);
        return true;
    });
    dialog_->scan(dialog_->mode, dialog_->resolution, dialog_->paperSource);
    dialog_->scan(dialog_->mode, dialog_->resolution, dialog_->paperSource);
    EXPECT_EQ(DispatchPosted(), 1) << "a second Scan before the image is taken is the same request";
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, window_);
    TW_EVENT event;
    event.pEvent = &posted[0];
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    // The same event structure still holds MSG_XFERREADY from the call before, so a foreign
    // message must also reset TWMessage to MSG_NULL.
    const Msg other = MakeMsg(MsgKind::KeyDown, 'A');
    event.pEvent = &other;
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_NULL);

    TW_SETUPMEMXFER setup;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    TW_IMAGEINFO info;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.BitsPerPixel, 8);
    EXPECT_EQ(info.SamplesPerPixel, 1);
    EXPECT_EQ(info.XResolution.Whole, 50);
    // Grey at 8 bits takes one byte a pixel, so a buffer of the minimum size must hold at least
    // one whole row.
    EXPECT_GE(setup.MinBufSize, static_cast<TW_UINT32>(info.ImageWidth));
    TW_CAPABILITY flavor;
    flavor.Cap = ICAP_PIXELFLAVOR;
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &flavor), TWRC_SUCCESS);
    TW_UINT16 type = 0;
    // A value that is not expected, so the comparison fails if the read leaves it untouched.
    // Chocolate flavour means that 0 is black, as in the greymap from scanimage.
    TW_UINT32 value = 9;
    EXPECT_TRUE(TwainOneValueRead(flavor.hContainer, &type, &value));
    EXPECT_EQ(value, TWPF_CHOCOLATE);
    TwainContainerFree(flavor.hContainer);

    // Blocks of three rows.
    const std::uint32_t rowBytes = setup.MinBufSize;
    // Room for three rows, while the device hands over 1000 bytes at a time. At 50 dpi, 40 mm is
    // about 79 pixels, so a piece ends inside a row and the source has to carry the remainder into
    // the next one.
    std::vector<std::uint8_t> buffer(std::size_t{rowBytes} * 3);
    std::vector<std::uint8_t> image;
    TW_UINT32 nextRow = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    // The limit on blocks ends the loop if the source never reports TWRC_XFERDONE.
    for (int blocks = 0; rc == TWRC_SUCCESS && blocks < 1000; ++blocks) {
        TW_IMAGEMEMXFER block;
        rc = TakeBlock(buffer, &block);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        // YOffset must equal the number of rows already received, so blocks neither overlap nor
        // leave gaps.
        EXPECT_EQ(block.YOffset, nextRow);
        EXPECT_EQ(block.BytesPerRow, rowBytes);
        EXPECT_EQ(block.BytesWritten, block.Rows * rowBytes);
        // Fewer than three rows are allowed, since the last block holds whatever is left.
        EXPECT_LE(block.Rows, 3u);
        nextRow += block.Rows;
        // Copies ImageWidth bytes from each row and steps by rowBytes, so any padding at the end
        // of a row stays out of the comparison with scanimage's unpadded rows.
        for (TW_UINT32 r = 0; r < block.Rows; ++r)
            image.insert(image.end(), buffer.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                         buffer.begin() + static_cast<std::ptrdiff_t>(r * rowBytes + static_cast<TW_UINT32>(info.ImageWidth)));
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(nextRow, static_cast<TW_UINT32>(info.ImageLength));
    int width = 0, height = 0;
    const std::vector<std::uint8_t> expected = Oracle("test:1", &width, &height);
    EXPECT_EQ(width, info.ImageWidth);
    EXPECT_EQ(height, info.ImageLength);
    EXPECT_TRUE(image == expected) << "the rows differ from scanimage's";

    TW_PENDINGXFERS pending;
    // Preset to a nonzero number so that the 0 expected below must have been written by the call.
    pending.Count = 5;
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);

    // Cancel asks for the source to be closed; disabling takes the dialog away.
    dialog_->cancel();
    // Drops the earlier scan message. The one from cancel is still queued and reaches the filter
    // in the dispatch below, so it becomes posted[0].
    posted.clear();
    EXPECT_EQ(DispatchPosted(), 1);
    ASSERT_EQ(posted.size(), 1u);
    event.pEvent = &posted[0];
    EXPECT_EQ(Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_CLOSEDSREQ);
    // Cancel by itself only posts a request. The dialog is closed when the application answers
    // with MSG_DISABLEDS, and it must be closed exactly once.
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(dialogsClosed_, 1);
    EXPECT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_FAILURE) << "a source is still open";
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
}

// One file format with one device setting, and the means to read the result back.
struct FileCase {
    // Used both as the suffix of the test's name and as the ending of the scanned file, such as
    // scanned.BmpColour.
    const char* name;
    const char* mode;  // the device's
    // Bits per sample. Depth 1 in Gray mode gives line art.
    int depth;
    TW_UINT16 format;
    const char* reader;  // the independent tool that reads the file as PNM
    // For JFIF: scanimage's picture as libjpeg's own tools code it at our
    // quality, the largest difference of a sample from it allowed.
    bool lossy;
    // Largest difference allowed in any sample: 0 demands identical pixels, as for TIFF and BMP,
    // and JFIF is allowed 2.
    int bound;
};

class SaneFileTransferTest : public SaneManagerTest, public ::testing::WithParamInterface<FileCase> {};

// The whole scan is written to the file named at setup, in the format asked
// for; an independent reader of that format gives back scanimage's picture.
TEST_P(SaneFileTransferTest, WritesTheScanToTheNamedFile)
{
    const FileCase& c = GetParam();
    // Replaces the configuration made by the fixture's SetUp, before the manager is opened and the
    // device's options are read.
    SaneTestDevice::Configure(std::string("mode ") + c.mode + "\ndepth " + std::to_string(c.depth) +
                              "\nthree-pass false\nresolution 50\ntest-picture \"Color pattern\"\nread-limit true\n"
                              "read-limit-size 1000\nbr_x 40.0\nbr_y 30.0\n");
    TW_HANDLE parent = window_;
    ASSERT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
    TW_IDENTITY source;
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    // Sets a one-value capability and returns the result code, so that the refusals below can be
    // checked as well as the successes.
    auto set = [this](TW_UINT16 capability, TW_UINT32 value) {
        TW_CAPABILITY cap;
        cap.Cap = capability;
        cap.ConType = TWON_ONEVALUE;
        cap.hContainer = TwainOneValueMake(TWTY_UINT16, value);
        const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
        TwainContainerFree(cap.hContainer);
        return rc;
    };
    // Returns 99 when the value cannot be read, which matches none of the values expected below.
    auto get = [this](TW_UINT16 capability) {
        TW_CAPABILITY cap;
        cap.Cap = capability;
        TW_UINT16 type = 0;
        TW_UINT32 value = 99;
        if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap) == TWRC_SUCCESS)
            (void)TwainOneValueRead(cap.hContainer, &type, &value);
        TwainContainerFree(cap.hContainer);
        return value;
    };
    EXPECT_EQ(get(ICAP_XFERMECH), TWSX_MEMORY) << "a source opens for memory transfers";
    EXPECT_EQ(get(ICAP_IMAGEFILEFORMAT), TWFF_TIFF);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE) << "not set up for a file";
    ASSERT_EQ(set(ICAP_XFERMECH, TWSX_FILE), TWRC_SUCCESS);
    EXPECT_EQ(set(ICAP_IMAGEFILEFORMAT, 1), TWRC_FAILURE) << "a format it does not write";
    ASSERT_EQ(set(ICAP_IMAGEFILEFORMAT, c.format), TWRC_SUCCESS);
    EXPECT_EQ(get(ICAP_XFERMECH), TWSX_FILE);
    EXPECT_EQ(get(ICAP_IMAGEFILEFORMAT), c.format);

    const std::string path = SaneTestDevice::Folder() + "/scanned." + c.name;
    TW_SETUPFILEXFER setup;
    ASSERT_TRUE(TwainSetFileName(setup.FileName, path));
    setup.Format = c.format;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    // Read back into a fresh structure, to show that the source stored the name and format and did
    // not just accept them.
    TW_SETUPFILEXFER current;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &current), TWRC_SUCCESS);
    EXPECT_STREQ(current.FileName.data(), path.c_str());
    EXPECT_EQ(current.Format, c.format);

    TW_USERINTERFACE ui;
    ui.ShowUI = 1;
    ui.hParent = window_;
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_TRUE(dialog_.has_value());
    SetPostedMessageFilter([](const Msg&) { return true; });
    // No event is fetched here. Once scan returns, the transfer can be requested directly.
    dialog_->scan(dialog_->mode, dialog_->resolution, dialog_->paperSource);
    // A single call writes the whole picture, so it must answer TWRC_XFERDONE, unlike the memory
    // transfer, which goes block by block.
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    TW_PENDINGXFERS pending;
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE) << "no scan is pending";
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    EXPECT_EQ(Call(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);

    // Both pictures as RGB.
    const std::string ours = SaneTestDevice::Folder() + "/ours.ppm";
    const std::string theirs = SaneTestDevice::Folder() + "/theirs.ppm";
    // ppmtoppm turns bitmaps and greymaps into RGB too, so one comparison serves every mode. The
    // shell reports only the status of the pipeline's last command, so a failure of the reader may
    // show up first in the size checks below.
    ASSERT_EQ(std::system((std::string(c.reader) + " '" + path + "' 2>/dev/null | ppmtoppm > '" + ours + "'").c_str()), 0);
    // For JFIF the reference goes through JPEG coding as well. The loss common to both then drops
    // out, and only differences between the two encoders count against the bound.
    const std::string coded = c.lossy ? " | cjpeg -quality 90 | djpeg -pnm" : "";
    ASSERT_EQ(std::system(("scanimage -d test:0 --format=pnm 2>/dev/null" + coded + " | ppmtoppm > '" + theirs + "'").c_str()),
              0);
    const Pnm got = ReadPnm(ours), want = ReadPnm(theirs);
    // Without this, two empty pictures would compare as equal.
    ASSERT_GT(want.w, 0);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    ASSERT_EQ(got.data.size(), want.data.size());
    int worst = 0;
    // Samples are widened to int before subtracting, so a difference can be negative and abs sees
    // its true size: 3 against 5 gives 2.
    for (std::size_t i = 0; i < got.data.size(); ++i)
        worst = std::max(worst, std::abs(int{got.data[i]} - int{want.data[i]}));
    EXPECT_LE(worst, c.bound) << "the pixels differ from scanimage's";
}

// The last argument names each test after its case, so a failure shows the format and mode at
// once.
INSTANTIATE_TEST_SUITE_P(Formats, SaneFileTransferTest,
                         ::testing::Values(FileCase{"TiffColour", "Color", 8, TWFF_TIFF, "tifftopnm", false, 0},
                                           FileCase{"TiffGrey", "Gray", 8, TWFF_TIFF, "tifftopnm", false, 0},
                                           FileCase{"TiffLineArt", "Gray", 1, TWFF_TIFF, "tifftopnm", false, 0},
                                           FileCase{"BmpColour", "Color", 8, TWFF_BMP, "bmptopnm", false, 0},
                                           FileCase{"BmpLineArt", "Gray", 1, TWFF_BMP, "bmptopnm", false, 0},
                                           FileCase{"JfifColour", "Color", 8, TWFF_JFIF, "djpeg -pnm", true, 2},
                                           FileCase{"JfifGrey", "Gray", 8, TWFF_JFIF, "djpeg -pnm", true, 2}),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A three-pass scan goes over as a planar image: the red, green and blue
// frames in turn, each from row 0, the transfer done only with the blue one.
TEST_F(SaneManagerTest, ThreePassScanArrivesAsPlanes)
{
    // Each of the three frames carries one colour, and the small read limit again splits rows
    // between reads.
    SaneTestDevice::Configure("mode Color\ndepth 8\nthree-pass true\nresolution 50\n"
                              "test-picture \"Color pattern\"\nread-limit true\nread-limit-size 1000\n"
                              "br_x 40.0\nbr_y 30.0\n");
    ASSERT_NO_FATAL_FAILURE(OpenAndEnable());
    SetPostedMessageFilter([](const Msg&) { return true; });
    dialog_->scan(dialog_->mode, dialog_->resolution, dialog_->paperSource);

    TW_SETUPMEMXFER setup;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    TW_IMAGEINFO info;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(info.PixelType, TWPT_RGB);
    EXPECT_EQ(info.Planar, 1);
    EXPECT_EQ(info.SamplesPerPixel, 3);
    // Counts all samples of a pixel, 3 times 8, although each block carries just one of them.
    EXPECT_EQ(info.BitsPerPixel, 24);
    const auto width = static_cast<std::size_t>(info.ImageWidth), height = static_cast<std::size_t>(info.ImageLength);
    EXPECT_EQ(setup.MinBufSize, width) << "a row of one colour";

    // Seven rows a block. The loop below relies on no block running from one plane into the next.
    std::vector<std::uint8_t> buffer(width * 7);
    std::vector<std::uint8_t> rgb(width * height * 3);
    int plane = 0;
    TW_UINT32 nextRow = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    for (int blocks = 0; rc == TWRC_SUCCESS && blocks < 1000; ++blocks) {
        TW_IMAGEMEMXFER block;
        rc = TakeBlock(buffer, &block);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
        // The plane changes only when another block arrives after a full one. The last plane
        // therefore leaves plane at 2 and nextRow at height, which is checked after the loop.
        if (nextRow == height) {
            ++plane;
            nextRow = 0;
        }
        ASSERT_LT(plane, 3);
        EXPECT_EQ(block.YOffset, nextRow);
        EXPECT_EQ(block.BytesPerRow, width);
        // Spreads one plane into interleaved RGB. With a width of 78, row 2, x 5 in the green
        // plane goes to (2 * 78 + 5) * 3 + 1 = 484.
        for (TW_UINT32 r = 0; r < block.Rows; ++r)
            for (std::size_t x = 0; x < width; ++x)
                rgb[((nextRow + r) * width + x) * 3 + static_cast<std::size_t>(plane)] = buffer[r * width + x];
        nextRow += block.Rows;
    }
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(plane, 2);
    EXPECT_EQ(nextRow, height);

    const std::string out = SaneTestDevice::Folder() + "/three-pass.ppm";
    ASSERT_EQ(std::system(("scanimage -d test:0 --format=pnm > '" + out + "' 2>/dev/null").c_str()), 0);
    const Pnm expected = ReadPnm(out);
    // Kind 6 is raw RGB: scanimage merges the three frames itself, giving the layout that rgb was
    // built in.
    ASSERT_EQ(expected.kind, '6');
    EXPECT_EQ(static_cast<std::size_t>(expected.w), width);
    EXPECT_TRUE(rgb == expected.data) << "the planes differ from scanimage's picture";

    // By file transfer the three frames make one file of RGB rows.
    TW_PENDINGXFERS pending;
    // The memory transfer has to be ended before a new scan is started. The source stays enabled,
    // so the same dialog serves the second scan.
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    TW_CAPABILITY cap;
    cap.Cap = ICAP_XFERMECH;
    cap.ConType = TWON_ONEVALUE;
    cap.hContainer = TwainOneValueMake(TWTY_UINT16, TWSX_FILE);
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    TwainContainerFree(cap.hContainer);
    TW_SETUPFILEXFER file;
    // Only the name is filled in here; Format keeps its initial value. The result is read with
    // tifftopnm, so the file has to be a TIFF.
    ASSERT_TRUE(TwainSetFileName(file.FileName, SaneTestDevice::Folder() + "/three-pass.tif"));
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_SUCCESS);
    dialog_->scan(dialog_->mode, dialog_->resolution, dialog_->paperSource);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    const std::string read = SaneTestDevice::Folder() + "/three-pass-file.ppm";
    ASSERT_EQ(std::system(("tifftopnm '" + SaneTestDevice::Folder() + "/three-pass.tif' > '" + read + "' 2>/dev/null").c_str()),
              0);
    EXPECT_TRUE(ReadPnm(read).data == expected.data) << "the file differs from scanimage's picture";
    CloseAll();
}

// From a document feeder each Scan takes every page it holds: the end of
// one page's transfer reports the next as pending until the feeder is empty
// (the test device's holds ten).
TEST_F(SaneManagerTest, FeederPagesArePendingUntilItIsEmpty)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndEnable());
    EXPECT_EQ(dialog_->paperSources, (std::vector<std::string>{"Flatbed", "Automatic Document Feeder"}));
    // The flatbed is selected at first. The index into paperSources is what scan takes as its
    // third argument.
    EXPECT_EQ(dialog_->paperSource, 0);
    int width = 0, height = 0;
    // scanimage is given no source option, so this is the device's default picture. Every feeder
    // page is expected to equal it.
    const std::vector<std::uint8_t> expected = Oracle("test:0", &width, &height);
    ASSERT_FALSE(expected.empty());
    SetPostedMessageFilter([](const Msg&) { return true; });

    // Pages of one Scan until none is pending; their count.
    auto scanPages = [&](int paperSource) {
        dialog_->scan(dialog_->mode, dialog_->resolution, paperSource);
        int pages = 0;
        TW_PENDINGXFERS pending;
        do {
            TW_SETUPMEMXFER setup;
            TW_IMAGEINFO info;
            EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
            EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
            // Large enough for a whole page, so one block finishes it and must return
            // TWRC_XFERDONE at once.
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            TW_IMAGEMEMXFER block;
            EXPECT_EQ(TakeBlock(buffer, &block), TWRC_XFERDONE);
            EXPECT_TRUE(buffer == expected) << "page " << pages;
            ++pages;
            // Preset so that the loop can end on a count of 0 only if the call wrote it. The limit
            // of 50 pages stops a feeder that never runs empty.
            pending.Count = 99;
            EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        } while (pending.Count > 0 && pages < 50);
        return pages;
    };
    // The feeder goes first and the glass second, which also shows that a later Scan can switch
    // the paper source and that no feeder pages remain pending.
    EXPECT_EQ(scanPages(1), 10);
    EXPECT_EQ(scanPages(0), 1) << "from the glass one page a Scan";

    CloseAll();
}

// A transfer ended before its last row (the program's Reset, a failed block)
// leaves the device ready for the next scan, whether the rest is read to its
// end first or cut off: the next scan brings the device's whole picture, none
// of the old scan's bytes and nothing short.
TEST_F(SaneManagerTest, AScanEndedEarlyLeavesTheNextScanWhole)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndEnable());
    int width = 0, height = 0;
    const std::vector<std::uint8_t> expected = Oracle("test:0", &width, &height);
    ASSERT_FALSE(expected.empty());
    // Keeps the row counts used below, 0, 1, height - 1 and height, distinct from each other.
    ASSERT_GT(height, 4);
    SetPostedMessageFilter([](const Msg&) { return true; });
    // One byte a pixel in 8-bit grey, with rows taken to have no padding.
    const auto rowBytes = static_cast<std::size_t>(width);

    struct Case {
        const char* name;
        int rowsTaken;  // before the transfer is ended
        TW_UINT16 end;
    };
    // MSG_RESET drops everything pending, while MSG_ENDXFER ends only the current image. Both are
    // tried one row short of the end, where the device still has data to give.
    const Case cases[] = {
        {"ended before a row", 0, MSG_RESET},
        {"ended after the first row", 1, MSG_RESET},
        {"ended one row short", height - 1, MSG_RESET},
        {"ended one row short by End Transfer", height - 1, MSG_ENDXFER},
        {"every row taken, the end not yet read", height, MSG_ENDXFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog_->scan(dialog_->mode, dialog_->resolution, 0);
        TW_SETUPMEMXFER setup;
        TW_IMAGEINFO info;
        ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        if (c.rowsTaken > 0) {
            // Sized for exactly rowsTaken rows, so a single block stops the transfer at the wanted
            // place.
            std::vector<std::uint8_t> part(rowBytes * static_cast<std::size_t>(c.rowsTaken));
            TW_IMAGEMEMXFER block;
            const TW_UINT16 rc = TakeBlock(part, &block);
            // Only taking every row finishes the transfer. One row short must still answer
            // TWRC_SUCCESS, which tells the application that more is to come.
            EXPECT_EQ(rc, c.rowsTaken == height ? TWRC_XFERDONE : TWRC_SUCCESS);
            EXPECT_EQ(block.Rows, static_cast<TW_UINT32>(c.rowsTaken));
            // The rows taken so far must be the beginning of the picture, so part is compared with
            // the same number of bytes of expected.
            EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin()));
        }
        TW_PENDINGXFERS pending;
        pending.Count = 99;
        EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, c.end, &pending), TWRC_SUCCESS);
        // On the flatbed there is no further page, so both ways of ending must report that nothing
        // is pending.
        EXPECT_EQ(pending.Count, 0);

        // Scans again through the same open source, without closing or enabling it anew, so
        // anything left over from the first scan would show here.
        dialog_->scan(dialog_->mode, dialog_->resolution, 0);
        ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.ImageWidth, width);
        EXPECT_EQ(info.ImageLength, height);
        std::vector<std::uint8_t> whole(rowBytes * static_cast<std::size_t>(height));
        TW_IMAGEMEMXFER block;
        // The buffer holds the whole picture, so TWRC_XFERDONE in one block, together with the row
        // count, shows that nothing was cut off.
        EXPECT_EQ(TakeBlock(whole, &block), TWRC_XFERDONE);
        EXPECT_EQ(block.Rows, static_cast<TW_UINT32>(height));
        EXPECT_TRUE(whole == expected) << "the next scan differs from scanimage's";
        pending.Count = 99;
        // Ends the full scan too, so that the next case starts with no transfer pending.
        EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    }
    CloseAll();
}

}  // namespace

}  // namespace sane_twain_test
