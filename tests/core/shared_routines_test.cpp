/*
 * Checks the palette calls of the dialogs against a fake view, and two small shared routines: one
 * that answers zero without touching its buffer, and the stored channel mode of the tone table.
 */
#include "core/shared_routines.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class FakePalette final : public DialogPaletteView {
public:
    // Installs itself and keeps the view it replaces. The destructor puts that one back, so fakes
    // must end in the reverse order of their start.
    FakePalette() : previous_(DlgSetPaletteView(this)) {}
    ~FakePalette() override { DlgSetPaletteView(previous_); }
    bool hasDisplayPalette() override { return hasPalette; }
    bool realizeInWindow(UiWindow window) override
    {
        realized.push_back(window);
        return changes;
    }
    bool hasPalette = false;
    bool changes = false;
    std::vector<UiWindow> realized;

private:
    DialogPaletteView* previous_;
};

TEST(DialogPaletteTest, NoPaletteTouchesNoWindow)
{
    FakePalette palette;
    EXPECT_EQ(DlgRealizePalette(7), 0);
    DlgPaletteChanged(7, 8);
    EXPECT_TRUE(palette.realized.empty());
}

TEST(DialogPaletteTest, RealisesAndSaysWhetherEntriesChanged)
{
    FakePalette palette;
    palette.hasPalette = true;
    EXPECT_EQ(DlgRealizePalette(7), 0);
    palette.changes = true;
    EXPECT_EQ(DlgRealizePalette(7), 1);
    // The window is realised in both calls; the result only tells whether entries changed.
    EXPECT_EQ(palette.realized, (std::vector<UiWindow>{7, 7}));

    // The dialog that changed the palette does not realise it again.
    DlgPaletteChanged(7, 7);
    EXPECT_EQ(palette.realized.size(), 2u);
    DlgPaletteChanged(7, 9);
    EXPECT_EQ(palette.realized.size(), 3u);
}

TEST(SharedRoutinesTest, FormatOneProbeReadsNothing)
{
    std::array<unsigned char, 16> buffer;
    // A non-zero fill also reveals a routine that clears the buffer.
    buffer.fill(0xA5);
    const char file[] = "not read";
    EXPECT_EQ(OptionStubZero(file, buffer.data()), 0);
    for (const unsigned char b : buffer)
        EXPECT_EQ(b, 0xA5);
}

TEST(SharedRoutinesTest, ToneTableChannelMode)
{
    // The mode is shared by the program, so its old value is restored at the end.
    const std::int16_t before = LutGetChannelMode();
    LutSetChannelMode(7);
    EXPECT_EQ(LutGetChannelMode(), 7);
    LutSetChannelMode(before);
}

}  // namespace
