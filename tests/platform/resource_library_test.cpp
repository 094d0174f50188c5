/*
 * Tests the resource compiler and the library that reads its packs, end to end. Scripts and
 * pictures are written to a temporary folder, compiled by running the real compiler, and the pack
 * is opened and compared with the script. Other tests build or damage pack bytes by hand to check
 * that opening refuses a bad directory and that a look-up reports a bad record. A table of faulty
 * scripts checks the compiler's messages, and the last part compares the program's own built
 * library with its table of ids.
 */
#include "platform/resource_library.h"
#include "platform/resource_menus.h"

#include "platform/strings.h"
#include "platform/system_info.h"
#include "tests/support/file_text.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace resource_library_test {

namespace fs = std::filesystem;

namespace {

// Three bytes in red, green, blue order without padding, so a vector of them can be passed to
// libpng as RGB rows or as a palette.
struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Copies the text into std::byte because the pack reader and the decoders here take byte spans.
std::vector<std::byte> ReadBytes(const fs::path& file)
{
    const std::string s = ReadText(file);
    std::vector<std::byte> out(s.size());
    std::memcpy(out.data(), s.data(), s.size());
    return out;
}


// An RGB picture written through libpng, rows top-down.
void WritePng(const fs::path& file, std::uint32_t width, std::uint32_t height, const std::vector<Rgb>& pixels)
{
    fs::create_directories(file.parent_path());
    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before any
    // other use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for no conversion to 8 bits; the second is the row stride, where 0 means
    // rows packed without gaps.
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

// A paletted picture: the palette order is the file's own.
void WritePalettedPng(const fs::path& file, std::uint32_t width, std::uint32_t height,
                      const std::vector<std::uint8_t>& indices, const std::vector<Rgb>& palette)
{
    fs::create_directories(file.parent_path());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(palette.size());
    // The data are palette indices here, one byte a pixel, and the last argument supplies the
    // colours; each index must be below colormap_entries.
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, indices.data(), 0, palette.data())) << image.message;
}

// Reads little-endian byte by byte, so the offset needs no alignment and the host's byte order
// does not matter. The bytes 28 00 00 00 give 40. The caller must make sure that four bytes are
// there.
std::uint32_t U32(std::span<const std::byte> b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{std::to_integer<std::uint8_t>(b[at + i])} << (8 * i);
    return v;
}

std::uint16_t U16(std::span<const std::byte> b, std::size_t at)
{
    return static_cast<std::uint16_t>(std::to_integer<std::uint8_t>(b[at]) |
                                      (std::to_integer<std::uint8_t>(b[at + 1]) << 8));
}

std::uint8_t U8(std::span<const std::byte> b, std::size_t at) { return std::to_integer<std::uint8_t>(b[at]); }

// The pixels of an 8- or 24-bit bitmap, rows top-down: an independent reading
// of the layout the drawing code relies on.
std::vector<Rgb> DecodeDib(std::span<const std::byte> dib, std::uint32_t& width, std::uint32_t& height)
{
    // Offsets in the 40-byte bitmap header: width at 4, height at 8, bits per pixel at 14.
    width = U32(dib, 4);
    height = U32(dib, 8);
    const std::uint16_t bits = U16(dib, 14);
    // An 8-bit bitmap carries a full table of 256 entries of 4 bytes between header and pixels; a
    // 24-bit one has none.
    const std::size_t table = bits == 8 ? 1024 : 0;
    // Rows are padded to whole 4-byte units. Three pixels at 24 bits are 72 bits, which round up
    // to 3 units or 12 bytes; at 8 bits they take 4 bytes.
    const std::size_t rowBytes = ((width * bits + 31) / 32) * 4;
    std::vector<Rgb> out;
    for (std::uint32_t y = 0; y < height; ++y) {
        // The bottom row is stored first, so the top row (y = 0) of a picture 2 high is the second
        // one in the data.
        const std::size_t row = 40 + table + (height - 1 - y) * rowBytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (bits == 8) {
                // The pixel byte is an index into the table that follows the header. Table
                // entries, like 24-bit pixels, are stored blue, green, red, hence red at offset 2.
                const std::size_t entry = 40 + 4 * std::size_t{U8(dib, row + x)};
                out.push_back({U8(dib, entry + 2), U8(dib, entry + 1), U8(dib, entry)});
            } else {
                const std::size_t p = row + 3 * x;
                out.push_back({U8(dib, p + 2), U8(dib, p + 1), U8(dib, p)});
            }
        }
    }
    return out;
}

// Gives each test its own temporary folder and a way to run the compiler in it. Tests that only
// need scripts use it directly; the round-trip and rejection fixtures build on it.
class ResourceCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/rescomp_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // A test may have installed a library as the global source of strings; clearing it here
        // keeps that from reaching the next test.
        SetStringSource({});
        // With an error code the removal does not throw, which would be awkward during teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the compiler; the exit code, with its messages in output_.
    int Compile(const std::string& script, const std::string& extraArgs = "")
    {
        WriteText(dir_ / "main.rc", script);
        std::error_code ec;
        // The old pack goes first, so a pack found after the run was written by this run. The
        // rejection tests depend on that.
        fs::remove(Pack(), ec);
        // The paths are quoted for the shell and the error stream goes to a file, because
        // std::system gives no access to the output.
        const std::string command = std::string("\"") + RESCOMP_PATH + "\" -o \"" + Pack().string() + "\" " +
                                    extraArgs + " \"" + (dir_ / "main.rc").string() + "\" 2> \"" +
                                    (dir_ / "messages.txt").string() + "\"";
        // On POSIX this is a wait status rather than the plain exit code, so callers compare it
        // with zero and nothing else.
        const int rc = std::system(command.c_str());
        output_ = ReadText(dir_ / "messages.txt");
        return rc;
    }

    fs::path Pack() const { return dir_ / "pack.bin"; }

    fs::path dir_;
    std::string output_;
};

// Pixels of a 3 x 2 picture with three colours.
const std::vector<Rgb> kSmallPicture = {
    {255, 0, 0}, {0, 255, 0}, {255, 0, 0},
    {0, 0, 255}, {0, 0, 255}, {0, 255, 0},
};

// A picture with 300 different colours (20 x 15).
std::vector<Rgb> ManyColours()
{
    std::vector<Rgb> p;
    // Red runs from 0 to 255 and green rises by one after that, so number 256 is (0, 1, 7) and not
    // a repeat of (0, 0, 7). All 300 colours differ.
    for (int i = 0; i < 300; ++i)
        p.push_back({static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256), 7});
    return p;
}

// Numbers repeat between kinds: 2 is a menu, an accelerator table and a bitmap, and 3 is a
// document string and a bitmap. The look-ups must therefore go by type as well as number. The
// round-trip tests spell out values from this text, so a change here has to be carried into them.
constexpr char kFullScript[] = R"(// every kind of resource
#include "ids/names.h"
#include "more/strings.rc"

STRINGTABLE
BEGIN
    153,   "Working..."
    451,   "%s is out of range: enter a value from %s to %s."
    ID_HELLO "Größe ""quoted""\tTab\nLine"
END

3 DOCSTRING "\nImage\nImage\nImage Files\n.jpg\nKorvane.Image\nImage"

136 DIALOGEX 0, 0, 220, 140
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_TOOLWINDOW
CAPTION "New Image"
FONT 8, "MS Sans Serif", 400, 1, 0
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 160, 6, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 160, 24, 50, 14
    EDITTEXT        339, 60, 10, 40, 12, ES_AUTOHSCROLL
    COMBOBOX        346, 110, 10, 48, 60, CBS_DROPDOWNLIST | WS_TABSTOP
    AUTORADIOBUTTON "RGB", 343, 10, 60, 60, 10, WS_GROUP
    LTEXT           "Width:", IDC_STATIC, 4, 10, 50, 8, NOT WS_GROUP
    LTEXT           "Height:", IDC_STATIC, 4, 24, 50, 8
    CONTROL         "", 1651, "UserItem", 0, 10, 80, 40, 20
    CONTROL         "", 1002, "Trackbar", TBS_AUTOTICKS, 10, 110, 100, 15, WS_EX_CLIENTEDGE
    CONTROL         "Hidden", 1003, "button", BS_AUTOCHECKBOX | NOT WS_VISIBLE, 10, 126, -5, 0x10
END

137 DIALOG 10, 20, 30, 40
BEGIN
END

2 MENU
BEGIN
    POPUP "&File"
    BEGIN
        MENUITEM "&New...\tCtrl+N", ID_FILE_NEW
        MENUITEM SEPARATOR
        MENUITEM "Recent File", 57616, GRAYED
        POPUP "More", HELP
        BEGIN
            MENUITEM "Deep", 40001, CHECKED INACTIVE
        END
    END
    MENUITEM "&Help", 57670, MENUBARBREAK
END

2 ACCELERATORS
BEGIN
    "N", ID_FILE_NEW, VIRTKEY, CONTROL
    VK_DELETE, 57632, VIRTKEY, SHIFT, ALT, NOINVERT
    "^Z", 57643, ASCII
    "a", 40001
    "q", 40002, VIRTKEY
END

2    BITMAP "pictures/small.png"
3    BITMAP "pictures/small.png" DEPTH 24
4    BITMAP "pictures/many.png"
5    BITMAP "pictures/paletted.png"
101  CURSOR "pictures/cursor.png" HOTSPOT 2, 1
)";

// Compiles the full script once per test and opens the result, so each test starts from a complete
// pack and an open library.
class ResourceLibraryRoundTrip : public ResourceCompilerTest {
protected:
    void SetUp() override
    {
        // The base creates the temporary folder, so it must run before the files are written.
        ResourceCompilerTest::SetUp();
        // The header tries several number forms: a negative value in parentheses, a comment after
        // the value, and hexadecimal with a suffix, where 0x2710L is 10000.
        WriteText(dir_ / "ids/names.h",
                  "#pragma once\n#define IDOK 1\n#define IDCANCEL 2\n#define IDC_STATIC (-1)\n"
                  "#define ID_FILE_NEW 57600 // comment\n#define ID_HELLO 0x2710L\n#ifndef X\n#define GUARD\n");
        WriteText(dir_ / "more/strings.rc", "STRINGTABLE\nBEGIN\n    57600, \"Create a new image\\nNew\"\nEND\n");
        WritePng(dir_ / "pictures/small.png", 3, 2, kSmallPicture);
        WritePng(dir_ / "pictures/many.png", 20, 15, ManyColours());
        // Two pixels with indices 1 and 0, so the order in which colours first appear is the
        // reverse of the palette's.
        WritePalettedPng(dir_ / "pictures/paletted.png", 2, 1, {1, 0}, {{10, 20, 30}, {40, 50, 60}});
        WritePng(dir_ / "pictures/cursor.png", 4, 3, std::vector<Rgb>(12, Rgb{1, 2, 3}));
        // Some menu commands in the script have no prompt string; without --werror this does not
        // affect the exit status.
        ASSERT_EQ(Compile(kFullScript), 0) << output_;
        ASSERT_EQ(library_.open(Pack()), kStatusOk);
    }

    ResourceLibrary library_;
};

TEST_F(ResourceLibraryRoundTrip, StringsAndDocumentStringsComeBackByNumber)
{
    std::string text;
    EXPECT_EQ(library_.string(153, text), kStatusOk);
    EXPECT_EQ(text, "Working...");
    EXPECT_EQ(library_.string(451, text), kStatusOk);
    EXPECT_EQ(text, "%s is out of range: enter a value from %s to %s.");
    EXPECT_EQ(library_.string(10000, text), kStatusOk);  // named through the header, in hexadecimal
    EXPECT_EQ(text, "Größe \"quoted\"\tTab\nLine");
    EXPECT_EQ(library_.string(57600, text), kStatusOk);  // from the included script
    EXPECT_EQ(text, "Create a new image\nNew");
    // The string still holds the previous answer, so the empty text afterwards shows that a failed
    // look-up clears its output.
    EXPECT_EQ(library_.string(154, text), kStatusResourceMissing);
    EXPECT_EQ(text, "");
    EXPECT_EQ(library_.docStrings(3, text), kStatusOk);
    EXPECT_EQ(text, "\nImage\nImage\nImage Files\n.jpg\nKorvane.Image\nImage");
    EXPECT_EQ(library_.docStrings(153, text), kStatusResourceMissing);  // a number is per type
}

TEST_F(ResourceLibraryRoundTrip, DialogTemplateKeepsStylesRectanglesAndControls)
{
    DialogTemplate d;
    ASSERT_EQ(library_.dialogTemplate(136, d), kStatusOk);
    // DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, and DS_SETFONT for the FONT line.
    EXPECT_EQ(d.style, 0x80C800C0u);
    EXPECT_EQ(d.exStyle, 0x80u);
    EXPECT_EQ(d.rect, (DialogUnitsRect{0, 0, 220, 140}));
    EXPECT_EQ(d.caption, "New Image");
    EXPECT_TRUE(d.font.present);
    EXPECT_EQ(d.font.pointSize, 8);
    EXPECT_EQ(d.font.weight, 400);
    EXPECT_TRUE(d.font.italic);
    EXPECT_EQ(d.font.face, "MS Sans Serif");

    struct Expected {
        const char* className;
        std::int32_t id;
        std::uint32_t style;
        std::uint32_t exStyle;
        DialogUnitsRect rect;
        const char* text;
    };
    // Child (0x40000000) and visible (0x10000000) are added to each control, and the keyword adds
    // its own defaults. The default button has a tab stop (0x10000) and style 1, which makes
    // 0x50010001. NOT removes a default: the first label loses the group bit 0x20000 that the
    // second keeps, and the last button loses the visible bit. Both labels share -1, the one id
    // that occurs twice here.
    const Expected expected[] = {
        {"Button", 1, 0x50010001, 0, {160, 6, 50, 14}, "OK"},
        {"Button", 2, 0x50010000, 0, {160, 24, 50, 14}, "Cancel"},
        {"Edit", 339, 0x50810080, 0, {60, 10, 40, 12}, ""},
        {"ComboBox", 346, 0x50010003, 0, {110, 10, 48, 60}, ""},
        {"Button", 343, 0x50020009, 0, {10, 60, 60, 10}, "RGB"},
        {"Static", -1, 0x50000000, 0, {4, 10, 50, 8}, "Width:"},
        {"Static", -1, 0x50020000, 0, {4, 24, 50, 8}, "Height:"},
        {"UserItem", 1651, 0x50000000, 0, {10, 80, 40, 20}, ""},
        {"msctls_trackbar32", 1002, 0x50000001, 0x200, {10, 110, 100, 15}, ""},
        {"Button", 1003, 0x40000003, 0, {10, 126, -5, 16}, "Hidden"},
    };
    // Stops the test on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(d.controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.controls[i].className, expected[i].className);
        EXPECT_EQ(d.controls[i].id, expected[i].id);
        EXPECT_EQ(d.controls[i].style, expected[i].style);
        EXPECT_EQ(d.controls[i].exStyle, expected[i].exStyle);
        EXPECT_EQ(d.controls[i].rect, expected[i].rect);
        EXPECT_EQ(d.controls[i].text, expected[i].text);
    }

    // Without STYLE a dialog is a bordered pop-up with a system menu.
    ASSERT_EQ(library_.dialogTemplate(137, d), kStatusOk);
    // Pop-up 0x80000000, border 0x00800000 and system menu 0x00080000. The template object is
    // reused, so the checks for no font and no controls also show that the earlier dialog's data
    // is gone.
    EXPECT_EQ(d.style, 0x80880000u);
    EXPECT_EQ(d.rect, (DialogUnitsRect{10, 20, 30, 40}));
    EXPECT_FALSE(d.font.present);
    EXPECT_TRUE(d.controls.empty());
    EXPECT_EQ(library_.dialogTemplate(138, d), kStatusResourceMissing);
}

TEST_F(ResourceLibraryRoundTrip, MenuKeepsTreeTextsIdsAndFlags)
{
    std::vector<MenuResourceItem> menu;
    ASSERT_EQ(library_.menu(2, menu), kStatusOk);
    // Size checks stop the test before an index could run past a list that came back too short.
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, "&File");
    EXPECT_EQ(menu[0].flags, kMenuPopup);
    ASSERT_EQ(menu[0].items.size(), 4u);
    EXPECT_EQ(menu[0].items[0].text, "&New...\tCtrl+N");
    EXPECT_EQ(menu[0].items[0].id, 57600u);
    EXPECT_EQ(menu[0].items[0].flags, 0);
    // A separator is known by its flag; it has neither text nor command in the script.
    EXPECT_EQ(menu[0].items[1].flags, kMenuSeparator);
    EXPECT_EQ(menu[0].items[2].id, 57616u);
    EXPECT_EQ(menu[0].items[2].flags, kMenuGrayed);
    EXPECT_EQ(menu[0].items[3].flags, kMenuPopup | kMenuHelp);
    ASSERT_EQ(menu[0].items[3].items.size(), 1u);
    EXPECT_EQ(menu[0].items[3].items[0].id, 40001u);
    EXPECT_EQ(menu[0].items[3].items[0].flags, kMenuChecked | kMenuInactive);
    EXPECT_EQ(menu[1].text, "&Help");
    EXPECT_EQ(menu[1].id, 57670u);
    EXPECT_EQ(menu[1].flags, kMenuBarBreak);
    EXPECT_EQ(library_.menu(3, menu), kStatusResourceMissing);
    // The vector held menu 2 before the failed look-up, which must leave it empty.
    EXPECT_TRUE(menu.empty());
}

TEST_F(ResourceLibraryRoundTrip, AcceleratorsKeepKeysFlagsAndCommands)
{
    std::vector<Accelerator> table;
    ASSERT_EQ(library_.accelerators(2, table), kStatusOk);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].flags, kAccelVirtKey | kAccelControl);
    EXPECT_EQ(table[0].key, 'N');
    EXPECT_EQ(table[0].command, 57600u);
    EXPECT_EQ(table[1].flags, kAccelVirtKey | kAccelShift | kAccelAlt | kAccelNoInvert);
    // The virtual-key name VK_DELETE is resolved by the compiler to its code, 0x2E.
    EXPECT_EQ(table[1].key, 0x2E);
    EXPECT_EQ(table[1].command, 57632u);
    EXPECT_EQ(table[2].flags, 0);
    // The caret form takes the letter's code minus 64: Z is 90, so the key is 26.
    EXPECT_EQ(table[2].key, 26);  // Ctrl+Z as a character
    EXPECT_EQ(table[3].flags, 0);
    EXPECT_EQ(table[3].key, 'a');
    // Without VIRTKEY the key is a character, so its case is kept.
    EXPECT_EQ(table[4].flags, kAccelVirtKey);
    EXPECT_EQ(table[4].key, 'Q');  // virtual keys of letters are capitals
}

TEST_F(ResourceLibraryRoundTrip, FewColoursGiveAnEightBitBitmapWithFullTableAndPaddedRows)
{
    std::span<const std::byte> dib;
    ASSERT_EQ(library_.bitmapDib(2, dib), kStatusOk);
    EXPECT_EQ(U32(dib, 0), 40u);   // header size
    EXPECT_EQ(U32(dib, 4), 3u);    // width
    EXPECT_EQ(U32(dib, 8), 2u);    // height, positive: bottom-up
    EXPECT_EQ(U16(dib, 12), 1u);   // planes
    EXPECT_EQ(U16(dib, 14), 8u);   // bits
    EXPECT_EQ(U32(dib, 16), 0u);   // uncompressed
    EXPECT_EQ(U32(dib, 20), 8u);   // two rows of 4 bytes
    // The table has its full 256 entries (1024 bytes) though three colours are used, so the pixels
    // begin at the fixed offset 1064.
    ASSERT_EQ(dib.size(), 40u + 1024u + 8u);
    // Colour table in the order the colours first appear, blue-green-red-0.
    const std::uint8_t table[] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    for (std::size_t i = 0; i < sizeof table; ++i)
        EXPECT_EQ(U8(dib, 40 + i), table[i]) << i;
    // Bottom row first (blue, blue, green), then the top row (red, green, red), padded.
    const std::uint8_t rows[] = {2, 2, 1, 0, 0, 1, 0, 0};
    for (std::size_t i = 0; i < sizeof rows; ++i)
        EXPECT_EQ(U8(dib, 1064 + i), rows[i]) << i;
}

TEST_F(ResourceLibraryRoundTrip, EightAndTwentyFourBitVersionsHoldTheSamePixels)
{
    std::span<const std::byte> dib8, dib24;
    ASSERT_EQ(library_.bitmapDib(2, dib8), kStatusOk);
    ASSERT_EQ(library_.bitmapDib(3, dib24), kStatusOk);
    EXPECT_EQ(U16(dib24, 14), 24u);
    EXPECT_EQ(dib24.size(), 40u + 2u * 12u);  // 9 bytes a row padded to 12
    std::uint32_t w, h;
    // Both depths are decoded to plain colours, because their bytes differ even though the picture
    // is the same.
    EXPECT_EQ(DecodeDib(dib8, w, h), kSmallPicture);
    EXPECT_EQ(DecodeDib(dib24, w, h), kSmallPicture);

    // More than 256 colours: 24-bit by itself.
    std::span<const std::byte> many;
    ASSERT_EQ(library_.bitmapDib(4, many), kStatusOk);
    EXPECT_EQ(U16(many, 14), 24u);
    EXPECT_EQ(DecodeDib(many, w, h), ManyColours());
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 15u);

    // A paletted picture keeps its own palette order.
    std::span<const std::byte> paletted;
    ASSERT_EQ(library_.bitmapDib(5, paletted), kStatusOk);
    EXPECT_EQ(U16(paletted, 14), 8u);
    // The first pixel uses entry 1, so a table ordered by first appearance would have 40 in entry
    // 0 and fail here.
    EXPECT_EQ(U8(paletted, 40 + 2), 10);  // entry 0 red
    EXPECT_EQ(U8(paletted, 44 + 2), 40);  // entry 1 red
    EXPECT_EQ(U8(paletted, 1064), 1);
    EXPECT_EQ(U8(paletted, 1065), 0);
    EXPECT_EQ(library_.bitmapDib(6, paletted), kStatusResourceMissing);
}

TEST_F(ResourceLibraryRoundTrip, CursorIsThePngFileWithItsHotSpot)
{
    CursorResource c;
    ASSERT_EQ(library_.cursor(101, c), kStatusOk);
    EXPECT_EQ(c.hotX, 2);
    EXPECT_EQ(c.hotY, 1);
    EXPECT_EQ(c.width, 4u);
    EXPECT_EQ(c.height, 3u);
    const std::vector<std::byte> file = ReadBytes(dir_ / "pictures/cursor.png");
    // Sizes first: std::equal is given only the start of the second range and would read past a
    // shorter file.
    ASSERT_EQ(c.png.size(), file.size());
    EXPECT_TRUE(std::equal(c.png.begin(), c.png.end(), file.begin()));
    EXPECT_EQ(library_.cursor(102, c), kStatusResourceMissing);
}

TEST_F(ResourceLibraryRoundTrip, InstalledLibraryAnswersTextsUntilItIsGone)
{
    // A second library is used, separate from the fixture's, so that it can be destroyed while the
    // test goes on.
    auto other = std::make_unique<ResourceLibrary>();
    ASSERT_EQ(other->open(Pack()), kStatusOk);
    other->installAsStringSource();
    EXPECT_EQ(LoadResString(153), "Working...");
    EXPECT_EQ(FindResString(154), std::nullopt);
    other.reset();
    // The source left behind must not read the freed library.
    EXPECT_EQ(FindResString(153), std::nullopt);
}

// Every byte of a pack of every kind, flipped in turn: each open and look-up
// answers a status and never reads outside the file.
TEST_F(ResourceLibraryRoundTrip, CorruptedPacksNeverCrashTheLoader)
{
    const std::vector<std::byte> good = ReadBytes(Pack());
    int refusedAtOpen = 0;
    int damagedRecords = 0;
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::vector<std::byte> bad = good;
        // Inverts all eight bits of one byte, so the value is certain to change.
        bad[i] ^= std::byte{0xFF};
        ResourceLibrary lib;
        // Damage to the header or directory can be refused at opening. Damage inside a record may
        // pass and is then found at look-up, or not at all when any value is valid there, such as
        // a colour.
        if (lib.openBytes(bad) != kStatusOk) {
            EXPECT_EQ(lib.status(), kStatusResourceDamaged);
            ++refusedAtOpen;
            continue;
        }
        std::string text;
        DialogTemplate d;
        std::vector<MenuResourceItem> menu;
        std::vector<Accelerator> table;
        std::span<const std::byte> dib;
        CursorResource c;
        // The numbers that the full script uses for these six kinds; each is asked of each kind,
        // so many look-ups rightly answer that nothing is there.
        for (std::uint32_t id : {2u, 3u, 4u, 5u, 101u, 136u, 137u}) {
            const Status results[] = {lib.dialogTemplate(id, d), lib.menu(id, menu), lib.accelerators(id, table),
                                      lib.bitmapDib(id, dib), lib.cursor(id, c), lib.docStrings(id, text)};
            for (Status s : results) {
                // A changed pixel or letter is still a valid record, so success is allowed beside
                // the two failures.
                EXPECT_TRUE(s == kStatusOk || s == kStatusResourceMissing || s == kStatusResourceDamaged);
                damagedRecords += s == kStatusResourceDamaged;
            }
        }
    }
    // Both counts must be above zero, or one of the two ways of refusing was never reached.
    EXPECT_GT(refusedAtOpen, 0);
    EXPECT_GT(damagedRecords, 0);
}

TEST_F(ResourceLibraryRoundTrip, EveryTruncationIsRefused)
{
    const std::vector<std::byte> good = ReadBytes(Pack());
    // From no bytes at all up to one byte short. A cut anywhere has to be noticed at opening,
    // before any record is looked up.
    for (std::size_t n = 0; n < good.size(); ++n) {
        ResourceLibrary lib;
        EXPECT_EQ(lib.openBytes(std::span(good).first(n)), kStatusResourceDamaged) << n;
        EXPECT_FALSE(lib.isOpen());
    }
    // And a truncated file on disk.
    fs::resize_file(Pack(), good.size() - 1);
    ResourceLibrary lib;
    EXPECT_EQ(lib.open(Pack()), kStatusResourceDamaged);
    std::string text;
    // A refused library has no entries, so a look-up finds nothing instead of repeating that the
    // file is damaged.
    EXPECT_EQ(lib.string(153, text), kStatusResourceMissing);
}

// ---------------------------------------------------------------------------
// Hand-made packs with damage the compiler never writes.

class PackBuilder {
public:
    void add(ResourceType type, std::uint32_t id, std::vector<std::uint8_t> record)
    {
        entries_.push_back({static_cast<std::uint16_t>(type), id, std::move(record)});
    }

    std::vector<std::byte> build(std::uint32_t version = kPackVersion) const
    {
        std::vector<std::uint8_t> out = {'R', 'V', 'P', 'K'};
        Put32(out, version);
        Put32(out, static_cast<std::uint32_t>(entries_.size()));
        // Offsets count from the start of the file, so the first record begins after the whole
        // directory. Two entries give 12 + 2 * 14 = 40; with records of 2 and 1 bytes the second
        // starts at 42 and the file has 43.
        std::uint32_t offset = static_cast<std::uint32_t>(kPackHeaderBytes + kPackEntryBytes * entries_.size());
        for (const Entry& e : entries_) {
            Put16(out, e.type);
            Put32(out, e.id);
            Put32(out, offset);
            Put32(out, static_cast<std::uint32_t>(e.record.size()));
            offset += static_cast<std::uint32_t>(e.record.size());
        }
        // Same order as the directory loop, or the offsets written there would point at the wrong
        // records.
        for (const Entry& e : entries_)
            out.insert(out.end(), e.record.begin(), e.record.end());
        std::vector<std::byte> bytes(out.size());
        std::memcpy(bytes.data(), out.data(), out.size());
        return bytes;
    }

    // Writes the low 16 bits, low byte first, and drops the rest. That lets Put32 pass a full
    // value for its first half.
    static void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        Put16(out, v);
        Put16(out, v >> 16);
    }

private:
    struct Entry {
        std::uint16_t type;
        std::uint32_t id;
        std::vector<std::uint8_t> record;
    };
    std::vector<Entry> entries_;
};

// Overwrites four bytes in place, little-endian, at an offset from the start of the pack. The size
// stays the same, and there is no check that the position lies inside.
void PutDirectoryField(std::vector<std::byte>& pack, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        pack[at + i] = std::byte{static_cast<std::uint8_t>(v >> (8 * i))};
}

TEST(ResourceLibraryHostile, DamagedHeadersAndDirectoriesAreRefused)
{
    // Two small records make the 43-byte pack that the cases below change, one field at a time.
    PackBuilder b;
    b.add(ResourceType::String, 1, {'a', 'b'});
    b.add(ResourceType::String, 2, {'c'});
    const std::vector<std::byte> good = b.build();
    {
        // The unchanged pack must open, otherwise the refusals below would prove nothing.
        ResourceLibrary lib;
        ASSERT_EQ(lib.openBytes(good), kStatusOk);
        EXPECT_EQ(lib.count(), 2u);
    }
    struct Case {
        const char* name;
        std::size_t at;      // byte offset of the 32-bit field to change
        std::uint32_t value;
    };
    // The first entry starts at 12, so its offset field is at 18 and its size at 22. A count of 3
    // would need a directory up to byte 54 in a file of 43. An offset of 12 points into the
    // directory, which ends at 40.
    const Case cases[] = {
        {"bad magic", 0, 0x4B505653},
        {"unknown version", 4, 2},
        {"huge entry count", 8, 0xFFFFFFFF},
        {"entry count beyond the directory", 8, 3},
        {"offset beyond the end", 12 + 6, 1000},
        {"size beyond the end", 12 + 10, 1000},
        {"offset and size wrapping around", 12 + 6, 0xFFFFFFF0},
        {"record inside the directory", 12 + 6, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> bad = good;
        PutDirectoryField(bad, c.at, c.value);
        // This case changes two fields: 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a check that adds
        // without care would take the record's end for byte 16. The case is picked by its name,
        // which must match the table.
        if (std::string(c.name) == "offset and size wrapping around")
            PutDirectoryField(bad, 12 + 10, 0x20);
        ResourceLibrary lib;
        EXPECT_EQ(lib.openBytes(bad), kStatusResourceDamaged);
        std::string text;
        EXPECT_EQ(lib.string(1, text), kStatusResourceMissing);
    }
    // More entries than any real library, each one well-formed (empty records).
    {
        std::vector<std::uint8_t> many = {'R', 'V', 'P', 'K'};
        // One more than the limit. The entries are otherwise in order, with rising numbers and
        // empty records, so the count is what gets the pack refused.
        const std::uint32_t count = kResourceLibraryMaxEntries + 1;
        PackBuilder::Put32(many, kPackVersion);
        PackBuilder::Put32(many, count);
        // The records are empty, so the end of the directory is also the end of the file and
        // serves as the offset of each one.
        const std::uint32_t end = static_cast<std::uint32_t>(kPackHeaderBytes + kPackEntryBytes * count);
        for (std::uint32_t i = 0; i < count; ++i) {
            PackBuilder::Put16(many, 1);
            PackBuilder::Put32(many, i);
            PackBuilder::Put32(many, end);
            PackBuilder::Put32(many, 0);
        }
        std::vector<std::byte> bytes(many.size());
        std::memcpy(bytes.data(), many.data(), many.size());
        ResourceLibrary lib;
        EXPECT_EQ(lib.openBytes(bytes), kStatusResourceDamaged);
        // One fewer is a sound (if odd) library.
        PutDirectoryField(bytes, 8, count - 1);
        // Dropping the last entry shortens the file by one directory entry. The offsets pointed at
        // the old end and would now lie outside, so the loop moves each of them to the new end.
        bytes.resize(bytes.size() - kPackEntryBytes);
        for (std::uint32_t i = 0; i < count - 1; ++i)
            PutDirectoryField(bytes, kPackHeaderBytes + i * kPackEntryBytes + 6, end - kPackEntryBytes);
        EXPECT_EQ(lib.openBytes(bytes), kStatusOk);
        EXPECT_EQ(lib.count(), count - 1);
    }
    // The same type and number twice.
    PackBuilder twice;
    twice.add(ResourceType::String, 1, {'a'});
    twice.add(ResourceType::String, 1, {'b'});
    ResourceLibrary lib;
    EXPECT_EQ(lib.openBytes(twice.build()), kStatusResourceDamaged);
}

TEST(ResourceLibraryHostile, DamagedRecordsGiveAStatusWithoutHugeAllocations)
{
    // Short names for the builder's writers, so that the records below read as lists of fields.
    auto u16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) { PackBuilder::Put16(v, x); };
    auto u32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) { PackBuilder::Put32(v, x); };

    // Opening checks the directory and not the contents of records, so all of these go into one
    // pack that opens; each fault has to come out at its own look-up.
    PackBuilder b;
    // Dialog claiming 65535 controls with no bytes for them.
    std::vector<std::uint8_t> dialog;
    u32(dialog, 0);
    u32(dialog, 0);
    for (int i = 0; i < 4; ++i)
        u16(dialog, 0);
    u32(dialog, 0);  // caption
    u16(dialog, 0);
    u16(dialog, 0);
    u16(dialog, 0);
    dialog.push_back(0);
    dialog.push_back(0);
    u32(dialog, 0);  // face
    // The count is the last field and nothing follows it. The reader must compare it with the
    // bytes left before it reserves room.
    u16(dialog, 0xFFFF);
    b.add(ResourceType::Dialog, 1, dialog);
    // Dialog whose caption claims 4 GB.
    std::vector<std::uint8_t> caption(dialog.begin(), dialog.begin() + 16);
    u32(caption, 0xFFFFFFFF);
    b.add(ResourceType::Dialog, 2, caption);
    // Menu nested deeper than any real one, each level a single popup.
    std::vector<std::uint8_t> deep;
    // Each round writes a count of one and a popup entry with two zero fields; the next round is
    // that popup's content. The closing count of 0 ends the innermost menu properly, which leaves
    // the depth of 40 as the fault. A reader that recursed without a limit would let the file
    // decide its stack use.
    for (int i = 0; i < 40; ++i) {
        u16(deep, 1);
        u16(deep, kMenuPopup);
        u32(deep, 0);
        u32(deep, 0);
    }
    u16(deep, 0);
    b.add(ResourceType::Menu, 1, deep);
    // Menu claiming more items than it holds.
    std::vector<std::uint8_t> shortMenu;
    u16(shortMenu, 500);
    b.add(ResourceType::Menu, 2, shortMenu);
    // Accelerator table whose count does not match its size.
    std::vector<std::uint8_t> accel;
    // Three entries are claimed, but one of 8 bytes (flags, key, command) follows.
    u16(accel, 3);
    u16(accel, 1);
    u16(accel, 'N');
    u32(accel, 57600);
    b.add(ResourceType::Accelerators, 1, accel);
    // Bitmap whose header promises far more rows than it holds.
    std::vector<std::uint8_t> dib;
    // A row of 100000 pixels at 3 bytes is 300000 bytes, and 100000 rows make 30000000000, more
    // than 32 bits hold. The size has to be worked out in a wider type to be compared correctly.
    u32(dib, 40);
    u32(dib, 100000);
    u32(dib, 100000);
    u16(dib, 1);
    u16(dib, 24);
    for (int i = 0; i < 6; ++i)
        u32(dib, 0);
    b.add(ResourceType::Bitmap, 1, dib);
    // Bitmap of a depth the program does not draw.
    std::vector<std::uint8_t> dib4(dib.begin(), dib.end());
    // Turns width and height into 1. The value 100000 is 0x000186A0, so the highest byte is zero
    // already and three bytes of each field are enough.
    dib4[4] = 1;
    dib4[5] = dib4[6] = 0;
    dib4[8] = 1;
    dib4[9] = dib4[10] = 0;
    dib4[14] = 4;
    // Room for 16 table entries of 4 bytes and one padded row: the bitmap is complete for 4 bits a
    // pixel, so the depth alone is wrong.
    dib4.resize(40 + 64 + 4, 0);
    b.add(ResourceType::Bitmap, 2, dib4);
    // Cursor whose hot spot lies outside it, and one that is not a PNG.
    std::vector<std::uint8_t> cursor;
    // Hot spot (9, 0) in a picture of 4 x 4, followed by the eight signature bytes of a PNG file.
    u16(cursor, 9);
    u16(cursor, 0);
    u32(cursor, 4);
    u32(cursor, 4);
    for (int c : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})
        cursor.push_back(static_cast<std::uint8_t>(c));
    b.add(ResourceType::Cursor, 1, cursor);
    std::vector<std::uint8_t> notPng = cursor;
    // Moves the hot spot to column 1, inside the picture, and then spoils the second signature
    // byte: 12 bytes of fields come first, so index 13 is the letter P.
    notPng[0] = 1;
    notPng[13] = 'X';
    b.add(ResourceType::Cursor, 2, notPng);

    ResourceLibrary lib;
    // Success here is part of the test: one bad record must not make the rest of a library
    // unusable.
    ASSERT_EQ(lib.openBytes(b.build()), kStatusOk);
    DialogTemplate d;
    std::vector<MenuResourceItem> menu;
    std::vector<Accelerator> table;
    std::span<const std::byte> bitmap;
    CursorResource c;
    EXPECT_EQ(lib.dialogTemplate(1, d), kStatusResourceDamaged);
    EXPECT_EQ(lib.dialogTemplate(2, d), kStatusResourceDamaged);
    EXPECT_EQ(lib.menu(1, menu), kStatusResourceDamaged);
    // The output is emptied on failure, so a caller that ignores the status does not get half a
    // menu.
    EXPECT_TRUE(menu.empty());
    EXPECT_EQ(lib.menu(2, menu), kStatusResourceDamaged);
    EXPECT_EQ(lib.accelerators(1, table), kStatusResourceDamaged);
    EXPECT_EQ(lib.bitmapDib(1, bitmap), kStatusResourceDamaged);
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(lib.bitmapDib(2, bitmap), kStatusResourceDamaged);
    EXPECT_EQ(lib.cursor(1, c), kStatusResourceDamaged);
    EXPECT_EQ(lib.cursor(2, c), kStatusResourceDamaged);
}

TEST(ResourceLibraryHostile, MissingLibraryIsAStatusForEveryLookUp)
{
    ResourceLibrary lib;
    // A file that cannot be read has its own status, apart from one that was read and found
    // damaged.
    EXPECT_EQ(lib.open("/nonexistent/folder/ROVAVID.DLL"), kStatusFileError);
    EXPECT_FALSE(lib.isOpen());
    EXPECT_EQ(lib.status(), kStatusFileError);
    std::string text;
    DialogTemplate d;
    std::span<const std::byte> dib;
    // Look-ups work on a library that never opened and answer as if the number did not exist, so
    // callers need no separate check before each one.
    EXPECT_EQ(lib.string(3102, text), kStatusResourceMissing);
    EXPECT_EQ(lib.dialogTemplate(136, d), kStatusResourceMissing);
    EXPECT_EQ(lib.bitmapDib(200, dib), kStatusResourceMissing);
    // A folder is not a library either.
    EXPECT_EQ(lib.open("/tmp"), kStatusFileError);
}

TEST(ResourceLibraryLocation, LibraryIsLookedForBesideTheProgram)
{
    const fs::path folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // Ties the folder to the running test program by its file name; renaming that target means
    // changing this line.
    EXPECT_TRUE(fs::is_regular_file(folder / "platform_core_tests"));
    EXPECT_EQ(DefaultResourceLibraryPath(), folder / "ROVAVID.DLL");
}

// ---------------------------------------------------------------------------
// Scripts the compiler must refuse, each at the right file and line.

struct BadScript {
    const char* name;
    const char* script;
    int line;
    const char* message;
    const char* file = "main.rc";
};

class ResourceCompilerRejects : public ResourceCompilerTest, public ::testing::WithParamInterface<BadScript> {};

TEST_P(ResourceCompilerRejects, WithFileLineAndMessage)
{
    const BadScript& c = GetParam();
    // The helper files are written for all cases, whether the script uses them or not, so a row in
    // the table needs nothing but its script.
    WritePng(dir_ / "small.png", 3, 2, kSmallPicture);
    WritePng(dir_ / "many.png", 20, 15, ManyColours());
    WriteText(dir_ / "sub/broken.rc", "STRINGTABLE\nBEGIN\n  1, \"a\"\n  2 3\nEND\n");
    WriteText(dir_ / "ids.h", "#define A 5\n#define B 0x1G\n");
    WriteText(dir_ / "manifest.txt", "# needed\nstring 1\n\nbitmap 9\n");
    // Only one case passes a manifest. It is recognised by its name, so renaming that row would
    // drop the argument and the script would compile.
    const std::string extra = std::string(c.name) == "manifest entry missing"
                                  ? "--require \"" + (dir_ / "manifest.txt").string() + "\""
                                  : "";
    EXPECT_NE(Compile(c.script, extra), 0);
    const std::string where = (dir_ / c.file).string() + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(output_.find(where), std::string::npos) << "expected " << where << "\ngot: " << output_;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    // Compile removed any earlier pack, so this shows that the refused script left none behind.
    EXPECT_FALSE(fs::exists(Pack()));
}

const BadScript kBadScripts[] = {
    {"duplicate string", "STRINGTABLE\nBEGIN\n 1, \"a\"\n 2, \"b\"\n 1, \"c\"\nEND\n", 5, "duplicate string id 1"},
    {"duplicate across tables", "STRINGTABLE\nBEGIN\n 7, \"a\"\nEND\nSTRINGTABLE\nBEGIN\n 7, \"b\"\nEND\n", 7,
     "duplicate string id 7"},
    {"duplicate dialog", "5 DIALOG 0,0,1,1\nBEGIN\nEND\n\n5 DIALOGEX 0,0,2,2\nBEGIN\nEND\n", 5, "duplicate dialog id 5"},
    {"duplicate control", "5 DIALOG 0,0,9,9\nBEGIN\n PUSHBUTTON \"a\", 10, 0,0,1,1\n EDITTEXT 10, 0,0,1,1\nEND\n", 4,
     "duplicate control id 10"},
    {"unknown keyword", "STRINGTABLE\nBEGIN\nEND\nRESOURCEX\n", 4, "unknown keyword or name 'RESOURCEX'"},
    {"unknown resource type", "\n7 PICTURE \"small.png\"\n", 2, "unknown resource type"},
    {"unknown style", "5 DIALOG 0,0,9,9\nSTYLE WS_POPUP |\n  WS_BOGUS\nBEGIN\nEND\n", 3, "unknown style 'WS_BOGUS'"},
    {"unknown control keyword", "5 DIALOG 0,0,9,9\nBEGIN\n SLIDER 1, 0,0,1,1\nEND\n", 3, "unknown control keyword"},
    {"unknown dialog statement", "5 DIALOG 0,0,9,9\nMENU 3\nBEGIN\nEND\n", 2, "unknown dialog statement"},
    {"unknown name as id", "STRINGTABLE\nBEGIN\n IDS_NOPE, \"a\"\nEND\n", 3, "unknown name 'IDS_NOPE'"},
    {"missing picture", "\n\n9 BITMAP \"nothere.png\"\n", 3, "missing picture file"},
    {"missing cursor picture", "9 CURSOR \"gone.png\" HOTSPOT 0, 0\n", 1, "missing picture file"},
    {"invalid UTF-8", "STRINGTABLE\nBEGIN\n 1, \"caf\xE9\"\nEND\n", 3, "invalid UTF-8"},
    {"overlong UTF-8", "// ok\n// \xC0\xAF\n", 2, "invalid UTF-8"},
    {"malformed number", "STRINGTABLE\nBEGIN\n 12x, \"a\"\nEND\n", 3, "malformed number '12x'"},
    {"malformed hexadecimal", "\n0xZZ BITMAP \"small.png\"\n", 2, "malformed number '0xZZ'"},
    {"number too large", "STRINGTABLE\nBEGIN\n 4294967296, \"a\"\nEND\n", 3, "malformed number"},
    {"negative id", "STRINGTABLE\nBEGIN\n -3, \"a\"\nEND\n", 3, "string id -3 is out of range"},
    {"coordinate out of range", "5 DIALOG 0, 0, 40000, 9\nBEGIN\nEND\n", 1, "coordinate 40000 is out of range"},
    {"unterminated string", "STRINGTABLE\nBEGIN\n 1, \"abc\n 2, \"d\"\nEND\n", 3, "unterminated string"},
    {"unknown escape", "STRINGTABLE\nBEGIN\n\n 1, \"a\\qb\"\nEND\n", 4, "unknown escape"},
    {"missing END", "STRINGTABLE\nBEGIN\n 1, \"a\"\n", 4, "missing END"},
    {"missing comma", "5 DIALOG 0,0,9,9\nBEGIN\n PUSHBUTTON \"a\" 10, 0,0,1,1\nEND\n", 3, "expected ','"},
    {"bad menu option", "2 MENU\nBEGIN\n MENUITEM \"a\", 5, GREYED\nEND\n", 3, "unknown menu option"},
    {"bad menu keyword", "2 MENU\nBEGIN\n ITEM \"a\", 5\nEND\n", 3, "unknown menu keyword"},
    {"bad accelerator option", "2 ACCELERATORS\nBEGIN\n \"N\", 5, VIRTKEY, CTRL\nEND\n", 3,
     "unknown accelerator option"},
    {"shift without virtkey", "2 ACCELERATORS\nBEGIN\n \"N\", 5, SHIFT\nEND\n", 3, "need VIRTKEY"},
    {"two-character key", "2 ACCELERATORS\nBEGIN\n \"NN\", 5, VIRTKEY\nEND\n", 3, "one ASCII character"},
    {"bad depth", "2 BITMAP \"small.png\" DEPTH 16\n", 1, "DEPTH is 8 or 24"},
    {"too many colours for depth 8", "\n4 BITMAP \"many.png\" DEPTH 8\n", 2, "more than 256 colours"},
    {"not a PNG", "4 BITMAP \"ids.h\"\n", 1, "cannot read PNG picture"},
    {"hot spot outside", "9 CURSOR \"small.png\"\n HOTSPOT 3, 0\n", 2, "hot spot lies outside"},
    {"missing hot spot", "9 CURSOR \"small.png\"\n", 2, "expected HOTSPOT, found end of file"},
    {"unsupported directive", "\n#ifdef X\n", 2, "unsupported directive"},
    {"missing include", "\n\n#include \"nothere.rc\"\n", 3, "cannot read included file"},
    {"malformed define in header", "#include \"ids.h\"\n", 2, "malformed number '0x1G'", "ids.h"},
    {"redefined name", "#define A 5\n#define A 6\n", 2, "A redefined"},
    {"error inside an included file", "// top\n#include \"sub/broken.rc\"\n", 4, "expected the string in double quotes", "sub/broken.rc"},
    {"include of itself", "\n#include \"main.rc\"\n", 2, "includes itself"},
    {"manifest entry missing", "STRINGTABLE\nBEGIN\n 1, \"a\"\nEND\n", 4, "required bitmap 9 is missing",
     "manifest.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResourceCompilerRejects, ::testing::ValuesIn(kBadScripts),
                         [](const ::testing::TestParamInfo<BadScript>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter's
                             // name, so "invalid UTF-8" becomes invalid_UTF_8. Names in the table
                             // must still differ after this. The cast is needed because
                             // std::isalnum is undefined for negative values.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// A menu command without its status-bar prompt is a warning, and with
// --werror (as the program's build runs it) a failure that leaves no pack.
TEST_F(ResourceCompilerTest, MenuCommandWithoutPromptIsAWarningAndWithWerrorAFailure)
{
    // Command 5 has a string of the same number and command 6 has none; its MENUITEM is the eighth
    // line, which the warning must name.
    const std::string script = "STRINGTABLE\nBEGIN\n 5, \"Does five\"\nEND\n2 MENU\nBEGIN\n MENUITEM \"a\", 5\n"
                               " MENUITEM \"b\", 6\nEND\n";
    ASSERT_EQ(Compile(script), 0);
    EXPECT_NE(output_.find("main.rc:8: warning: menu command 6 has no prompt string"), std::string::npos) << output_;
    EXPECT_EQ(output_.find("command 5"), std::string::npos) << output_;
    ResourceLibrary lib;
    // A warning alone still leaves a pack that opens.
    EXPECT_EQ(lib.open(Pack()), kStatusOk);

    EXPECT_NE(Compile(script, "--werror"), 0);
    EXPECT_NE(output_.find("main.rc:8: warning: menu command 6 has no prompt string"), std::string::npos) << output_;
    EXPECT_NE(output_.find("treated as errors"), std::string::npos) << output_;
}

// ---------------------------------------------------------------------------
// The program's own resource library, as the build made it.

TEST(ShippedResourceLibrary, HoldsEveryResourceOfTheTable)
{
    // The table of resource ids read as text, as the build's check reads it:
    // each entry must be in the pack with the kind of its namespace.
    ResourceLibrary lib;
    // Both paths are fixed when the test is built, so the result does not depend on the working
    // directory.
    ASSERT_EQ(lib.open(fs::path(VISTRL_BINARY_DIR) / "ROVAVID.DLL"), kStatusOk);
    std::ifstream table(fs::path(VISTRL_SOURCE_DIR) / "platform/resource_table.h");
    ASSERT_TRUE(table);
    // Maps the namespaces of the id table to resource kinds. A new namespace with entries has to
    // be added here.
    const std::pair<const char*, ResourceType> kinds[] = {
        {"str", ResourceType::String},   {"dlg", ResourceType::Dialog},      {"menu", ResourceType::Menu},
        {"accel", ResourceType::Accelerators}, {"bmp", ResourceType::Bitmap}, {"cursor", ResourceType::Cursor},
        {"doc", ResourceType::DocStrings},
    };
    // The entries that the build check's list names as not made yet.
    std::vector<std::pair<ResourceType, std::uint32_t>> notMade;
    {
        const std::pair<const char*, ResourceType> types[] = {
            {"string", ResourceType::String},   {"dialog", ResourceType::Dialog},
            {"menu", ResourceType::Menu},       {"accelerators", ResourceType::Accelerators},
            {"bitmap", ResourceType::Bitmap},   {"cursor", ResourceType::Cursor},
            {"docstring", ResourceType::DocStrings},
        };
        std::ifstream list(fs::path(VISTRL_SOURCE_DIR) / "resources/missing-ids.txt");
        ASSERT_TRUE(list);
        std::string text;
        while (std::getline(list, text)) {
            // Each line is a kind and a number, with an optional comment after '#'. When there is
            // none, find answers npos and substr keeps the whole line.
            std::istringstream words(text.substr(0, text.find('#')));
            std::string type;
            std::uint32_t id = 0;
            // Blank lines and lines with only a comment yield no word and are passed over.
            if (!(words >> type))
                continue;
            ASSERT_TRUE(words >> id) << text;
            for (const auto& [name, value] : types)
                if (type == name)
                    notMade.emplace_back(value, id);
        }
    }
    // The kind of the namespace the line is in (an entry of `kinds`), or none.
    // (Not an optional: GCC 12 at -O2 takes its value for one read unset.)
    const ResourceType* kind = nullptr;
    std::string line;
    int checked = 0;
    while (std::getline(table, line)) {
        std::istringstream words(line.substr(0, line.find("//")));
        std::string first, second, type;
        if (!(words >> first))
            continue;
        if (first == "namespace") {
            words >> second;
            // Cleared first, so a namespace that is not in the list leaves no kind and its entries
            // fail below instead of being checked as the previous kind.
            kind = nullptr;
            for (const auto& [name, value] : kinds)
                if (second == name)
                    kind = &value;
            continue;
        }
        // Takes lines of the form "inline", one more word, then int or IdRange; other declarations
        // in the header are not entries.
        if (first != "inline" || !(words >> second >> type) || (type != "int" && type != "IdRange"))
            continue;
        std::string rest;
        std::getline(words, rest);
        // "kName = id;" or "kName{first, count};"
        std::uint32_t id = 0, count = 1;
        if (type == "int") {
            // std::stoul skips leading blanks and stops at the first character that is no digit,
            // so the closing semicolon does no harm.
            id = static_cast<std::uint32_t>(std::stoul(rest.substr(rest.find('=') + 1)));
        } else {
            id = static_cast<std::uint32_t>(std::stoul(rest.substr(rest.find('{') + 1)));
            count = static_cast<std::uint32_t>(std::stoul(rest.substr(rest.find(',') + 1)));
            EXPECT_GT(count, 0u) << line;
        }
        ASSERT_NE(kind, nullptr) << line;
        // A single id counts as a range of one. For "{100, 3}" the end is 103 and the ids 100, 101
        // and 102 are checked.
        for (const std::uint32_t end = id + count; id < end; ++id) {
            const bool listed = std::find(notMade.begin(), notMade.end(), std::pair{*kind, id}) != notMade.end();
            // Works both ways: an entry that is not listed must be in the pack, and a listed one
            // must not. Adding a resource therefore means taking its line off the list.
            EXPECT_EQ(lib.contains(*kind, id), !listed) << line << " (" << id << ")";
            ++checked;
        }
    }
    // Guards the text parsing above: if the header's layout changed and no line matched, the loop
    // would check nothing and still pass.
    EXPECT_GT(checked, 300);

    std::string text;
    EXPECT_EQ(lib.string(3102, text), kStatusOk);
    EXPECT_EQ(text, "pixels");
    EXPECT_EQ(lib.string(3121, text), kStatusOk);
    EXPECT_EQ(text, "pixels/inch");
}

}  // namespace

// The menu bar and accelerator tables take their own records: the tree, the
// grey and check marks and the key flags must survive the conversion.
TEST_F(ResourceLibraryRoundTrip, MenusAndAcceleratorsBecomeMenuBarRecords)
{
    // The expected values are those of menu 2 in the full script, now as nested records with a
    // kind and plain marks in place of flag bits.
    std::vector<MenuItem> menu;
    ASSERT_EQ(LoadMenuItems(library_, 2, menu), kStatusOk);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].kind, MenuItem::Kind::Popup);
    EXPECT_EQ(menu[0].text, "&File");
    ASSERT_EQ(menu[0].children.size(), 4u);
    EXPECT_EQ(menu[0].children[0].kind, MenuItem::Kind::Command);
    EXPECT_EQ(menu[0].children[0].id, 57600u);
    EXPECT_FALSE(menu[0].children[0].grayed);
    EXPECT_EQ(menu[0].children[1].kind, MenuItem::Kind::Separator);
    EXPECT_TRUE(menu[0].children[2].grayed);
    // Stops unless this is a popup with a child, since the next lines take a reference into its
    // children.
    ASSERT_EQ(menu[0].children[3].kind, MenuItem::Kind::Popup);
    ASSERT_EQ(menu[0].children[3].children.size(), 1u);
    const MenuItem& deep = menu[0].children[3].children[0];
    EXPECT_EQ(deep.id, 40001u);
    EXPECT_TRUE(deep.checked);
    EXPECT_TRUE(deep.grayed);  // inactive cannot be chosen either
    // A top-level item without a submenu becomes a plain command; its menu-bar break has no
    // counterpart among these checks.
    EXPECT_EQ(menu[1].kind, MenuItem::Kind::Command);
    EXPECT_EQ(menu[1].id, 57670u);

    std::vector<AccelEntry> keys;
    ASSERT_EQ(LoadAccelEntries(library_, 2, keys), kStatusOk);
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].key, static_cast<std::uint32_t>('N'));
    EXPECT_EQ(keys[0].id, 57600u);
    // The bar uses its own flag constants, so the pack's kAccel values have to be translated and
    // not copied.
    EXPECT_EQ(keys[0].flags, FVIRTKEY | FCONTROL);
    EXPECT_EQ(keys[1].flags, FVIRTKEY | FSHIFT | FALT);  // no-invert means nothing to the bar
    EXPECT_EQ(keys[2].flags, 0);
    EXPECT_EQ(keys[2].key, 26u);

    // The library's status comes through the conversion unchanged, so callers can tell an absent
    // table from an empty one.
    EXPECT_EQ(LoadMenuItems(library_, 99, menu), kStatusResourceMissing);
    EXPECT_EQ(LoadAccelEntries(library_, 99, keys), kStatusResourceMissing);
}

}  // namespace resource_library_test
