/*
 * Keeps one shared record of the screen's depth, gamma table and 8-bit palette, and fills the maps
 * that turn colours and greys into screen indexes. DisplayPaletteInit comes first: it queries the
 * device and, at depths up to 8, allocates the palette block. On 8-bit screens DisplayBuildPalette
 * then fills one of two layouts, derives the maps from entry numbers and hands gamma-corrected
 * colours to the device. DisplayRealizePalette and DisplayRealizeInDC afterwards read back where
 * those entries landed and refill the maps. Palette animation rewrites the colours without
 * touching the maps.
 */
#include "view/display_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/device_caps.h"
#include "platform/memory_block.h"
#include "platform/system_metrics.h"
#include "platform/window_dc.h"
#include "core/option_record.h"

namespace {

// The ten greys of layout 3 beyond the cube: 51 k + 17 and 51 k + 34.
constexpr std::array<std::uint8_t, 10> kExtraGreys = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
// Layout 3's sixteen grey levels 17 l as palette entries: cube greys for the
// levels divisible by 3, the extra greys for the others.
constexpr std::array<std::uint8_t, 16> kCubeGreyEntries = {0,   216, 217, 43,  218, 219, 86,  220,
                                                           221, 129, 222, 223, 172, 224, 225, 215};
// Layout 1's Map226 entries for the ten extra greys: GreyMap entries of them.
constexpr std::array<std::uint8_t, 10> kMap226ExtraGreys = {8, 17, 34, 42, 59, 68, 85, 93, 110, 119};
// Layout 3's tint bands (dark, middle, light) as cube entries, by tint.
struct TintBands {
    std::uint8_t red, green, blue;
    std::array<std::uint8_t, 3> entries;
};
// Entries are cube numbers 36 r + 6 g + b with the tint's nonzero channels at levels 3, 4 and 5.
// For green that gives 18, 24 and 30, which are the greens 153, 204 and 255.
constexpr std::array<TintBands, 5> kTintBands = {{
    {0, 128, 0, {18, 24, 30}},
    {0, 0, 128, {3, 4, 5}},
    {128, 0, 0, {108, 144, 180}},
    {128, 0, 128, {111, 148, 185}},
    {0, 128, 128, {21, 28, 35}},
}};
// Used when no row of kTintBands matches: red and green together at levels 3, 4 and 5, as in 36 *
// 3 + 6 * 3 = 126.
constexpr std::array<std::uint8_t, 3> kTintBandsOther = {126, 168, 210};
// The 16-colour screen's maps into its colour table.
constexpr std::array<std::uint8_t, 8> kCube16 = {0, 2, 3, 4, 5, 6, 7, 8};
// By grey level, not in numeric order: level 3 is colour table entry 1, while levels 1 and 2 are
// entries 9 and 10.
constexpr std::array<std::uint8_t, 6> kGreyLevels16 = {0, 9, 10, 1, 11, 12};

// The platform's screen: true colour unless the platform layer is switched to
// report 8 bits, when a palette object is simulated with every entry landing
// on the screen index of its own number.
class PlatformDisplay final : public DisplayDevice {
public:
    DisplayDeviceCaps Query() override
    {
        Dc screen;
        DisplayDeviceCaps caps;
        // The caps fields are 16-bit, so larger or negative metrics are clamped before the cast
        // instead of wrapping.
        caps.width = static_cast<std::int16_t>(std::clamp(GetSystemMetrics(SM_CXSCREEN), 0, 32767));
        caps.height = static_cast<std::int16_t>(std::clamp(GetSystemMetrics(SM_CYSCREEN), 0, 32767));
        caps.rasterCaps = static_cast<std::uint16_t>(GetDeviceCaps(screen, RASTERCAPS));
        caps.numColors = static_cast<std::int16_t>(GetDeviceCaps(screen, NUMCOLORS));
        caps.sizePalette = static_cast<std::int16_t>(GetDeviceCaps(screen, SIZEPALETTE));
        caps.bitsPixel = static_cast<std::int16_t>(GetDeviceCaps(screen, BITSPIXEL));
        caps.planes = static_cast<std::int16_t>(GetDeviceCaps(screen, PLANES));
        return caps;
    }
    // Both this and AnimatePalette end in Store, so a change of colour shows in ScreenColor
    // without a new realisation. The entries' flags are dropped there.
    void SetPaletteEntries(int first, std::span<const PalEntry> entries) override { Store(first, entries); }
    void AnimatePalette(int first, std::span<const PalEntry> entries) override { Store(first, entries); }
    int RealizePalette(Dc* dc, bool) override { return dc ? ::RealizePalette(*dc) : 0; }
    // Index i is reported for entry i, so maps rebuilt after realising on this device equal those
    // made from plain entry numbers.
    bool ReadBackIndices(Dc*, std::span<std::uint8_t> out) override
    {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>(i);
        return true;
    }
    // The cast wraps the index into 0 to 255, which keeps it inside the table.
    ColorRef ScreenColor(int index) override { return screen_[static_cast<std::uint8_t>(index)]; }
    void QueryNewPalette(UiWindow) override {}

private:
    void Store(int first, std::span<const PalEntry> entries)
    {
        // Entries that would fall past index 255 are dropped.
        for (std::size_t i = 0; i < entries.size() && first + i < screen_.size(); ++i)
            screen_[first + i] = Rgb(entries[i].red, entries[i].green, entries[i].blue);
    }
    std::array<ColorRef, 256> screen_{};
};

// State shared by the functions below. A colour passes through three arrays: palette holds it
// uncorrected, sent is the copy of palette taken at the last push, and logical is the
// gamma-corrected form given to the device.
struct DisplayModule {
    DisplayState state;
    std::int16_t sizePalette = 0;
    std::int16_t gamma = 0;
    std::array<std::uint8_t, 256> gammaTable{};
    DisplayMaps maps;

    BlockHandle paletteBlock = 0;
    PalEntry* palette = nullptr;  // the locked palette block, 256 entries
    // Uncorrected, so AnimateSwitch can derive the logical entries again with another flag without
    // applying gamma twice.
    std::array<PalEntry, kDisplayPaletteEntries> sent{};
    std::array<PalEntry, kDisplayPaletteObjectEntries> logical{};
    // True once entries have been handed to the device; realising does nothing before that.
    bool paletteObject = false;

    // The layout the maps were filled for. While it is kPaletteKindNone, RebuildMapsFromScreen
    // leaves the maps alone.
    std::int16_t builtKind = kPaletteKindNone;
    // The kind of the last table taken by DisplayPaletteCopy, reported in place of builtKind while
    // animating is on.
    std::int16_t animatedKind = kPaletteKindCube;
    bool animating = false;
    std::int16_t identity = 0;
    // Stays true after DisplayForceRebuild when the build could not run, since DisplayBuildPalette
    // clears it only at its successful end.
    bool rebuildForced = false;
    std::array<std::uint8_t, 3> tint = {255, 255, 255};

    UiWindow mainWindow = 0;
    void* services = nullptr;
    std::int32_t outputOption = 0;
};

// The record is created on first use. DisplayDeviceReset assigns over it in place, so references
// obtained here stay valid, but the palette pointer inside does not.
DisplayModule& M()
{
    static DisplayModule module;
    return module;
}

PlatformDisplay& Platform()
{
    static PlatformDisplay device;
    return device;
}

// Borrowed, not owned: nothing here deletes it. Null selects the platform's own device.
DisplayDevice* g_device = nullptr;

void Identity(std::uint8_t* map, int count)
{
    for (int i = 0; i < count; ++i)
        map[i] = static_cast<std::uint8_t>(i);
}

// Takes the depth as the device reports it. 8, 16 and 32 bits get the default gamma; other depths,
// 24 among them, get gamma 0 and a table that maps each value to itself. The chosen gamma is also
// written to the options record.
void BuildGammaTable(std::int16_t reportedBits)
{
    DisplayModule& m = M();
    m.gamma = (reportedBits == 8 || reportedBits == 16 || reportedBits == 32) ? kDisplayGammaDefault : 0;
    OptionsGet()->displayValue = m.gamma;
    if (m.gamma == 0) {
        Identity(m.gammaTable.data(), 256);
        return;
    }
    // The exponent is 100 / gamma, so a gamma above 100 brightens the middle range. With 200 the
    // exponent is 0.5, and value 63 becomes floor(255 * sqrt(64 / 256)) = 127.
    const double power = 100.0 / m.gamma;
    // Set apart because the formula works on e + 1 and could lift black above 0. At the other end
    // 255 gives exactly 255.
    m.gammaTable[0] = 0;
    for (int e = 1; e < 256; ++e)
        m.gammaTable[e] = static_cast<std::uint8_t>(std::floor(255.0 * std::pow((e + 1) / 256.0, power)));
}

// Bits times planes: 8 or less stays, 15 and 16 become 16, the rest 32.
std::int16_t ReduceDepth(int product)
{
    if (product <= 8)
        return static_cast<std::int16_t>(product);
    if (product == 15 || product == 16)
        return 16;
    return 32;
}

// Corrects the three channels and replaces the entry's own flag with the given one.
PalEntry GammaOf(const PalEntry& e, std::uint8_t flag)
{
    const auto& g = M().gammaTable;
    return PalEntry{g[e.red], g[e.green], g[e.blue], flag};
}

// A zero channel stays zero, so the ramp keeps the tint's hue. A channel of 128 runs 128, 135, 139
// and so on, reaching 255 at step 31.
std::uint8_t TintChannel(std::uint8_t c, int j)
{
    if (c == 0)
        return 0;
    const int e = j == 0 ? 0 : 4 * j + 3;
    return static_cast<std::uint8_t>((c + e) & 0xFF);
}

// Spreads 64 steps over the byte range: 0, 7, 11, up to 4 * 63 + 3 = 255. The first step is forced
// to 0 to keep a true black.
std::uint8_t TintLayoutGrey(int i) { return static_cast<std::uint8_t>(i == 0 ? 0 : 4 * i + 3); }

// Fills the maps of the built layout from the screen index of every logical
// entry (the entry numbers themselves before realisation).
void FillMaps(std::span<const std::uint8_t> screen)
{
    DisplayModule& m = M();
    DisplayMaps& maps = m.maps;
    std::uint8_t* grey = maps.greyTint.data();
    std::uint8_t* tint = grey + 128;
    if (m.builtKind == kPaletteKindCube) {
        for (int i = 0; i < kLayoutCubeEntries; ++i)
            maps.cube[i] = screen[i];
        // 128 greys share 16 levels, eight to a level: 8 to 15 give level 1, entry 216 (grey 17),
        // and 120 to 127 give level 15, entry 215 (white).
        for (int j = 0; j < 128; ++j)
            grey[j] = screen[kCubeGreyEntries[j >> 3]];
        // A white tint would look like grey, so it takes the 16-level grey map instead of the
        // three coarse bands.
        if (m.tint[0] == 255 && m.tint[1] == 255 && m.tint[2] == 255) {
            std::copy_n(grey, 128, tint);
        } else {
            std::array<std::uint8_t, 3> bands = kTintBandsOther;
            for (const TintBands& t : kTintBands)
                if (t.red == m.tint[0] && t.green == m.tint[1] && t.blue == m.tint[2])
                    bands = t.entries;
            // Splits the 128 greys into dark (0 to 42), middle (43 to 85) and light (86 to 127).
            for (int j = 0; j < 128; ++j)
                tint[j] = screen[bands[j < 43 ? 0 : j < 86 ? 1 : 2]];
        }
        std::copy_n(maps.cube.begin(), kLayoutCubeEntries, maps.map226.begin());
    } else {
        for (int i = 0; i < kLayoutTintCubeColours; ++i)
            maps.cube[i] = screen[i];
        // Two neighbouring greys share one of 64 grey entries, while four share one of 32 tint
        // entries.
        for (int j = 0; j < 128; ++j)
            grey[j] = screen[kLayoutTintFirstGrey + (j >> 1)];
        for (int j = 0; j < 128; ++j)
            tint[j] = screen[kLayoutTintFirstTint + (j >> 2)];
        // Map226 takes numbers of the six-level cube, which this layout lacks, so each is
        // translated to a nearby entry of the five-level cube or the grey ramp.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) {
                    const int index = 36 * r + 6 * g + b;
                    // Neutral colours go to the finer grey ramp. For r = 1, 127 / 5 = 25 picks
                    // grey entry 12, which is 4 * 12 + 3 = 51, exactly the cube's value; the
                    // five-level cube would give 63.
                    if (r == g && g == b)
                        maps.map226[index] = grey[127 * r / 5];
                    else
                        maps.map226[index] =
                            maps.cube[25 * ((5 * r + 2) / 6) + 5 * ((5 * g + 2) / 6) + (5 * b + 2) / 6];
                }
        for (int k = 0; k < 10; ++k)
            maps.map226[216 + k] = grey[kMap226ExtraGreys[k]];
    }
}

// Entries 0 to 215 are the cube and 216 to 225 the extra greys, the numbering kCubeGreyEntries and
// kTintBands rely on. Needs a locked palette block.
void FillLayoutCube()
{
    DisplayModule& m = M();
    std::span<PalEntry> block(m.palette, kDisplayPaletteEntries);
    BuildUniformPalette(block, kLayoutCubeCubeColours, 0, false);
    for (int k = 0; k < 10; ++k)
        block[216 + k] = PalEntry{kExtraGreys[k], kExtraGreys[k], kExtraGreys[k], 0};
    m.maps.entries = kLayoutCubeEntries;
    m.maps.greyLevels = 16;
    m.maps.cubeEntries = kLayoutCubeCubeColours;
    m.maps.levelsPerAxis = 6;
    m.identity = 1;
}

// Reads m.tint for the tint ramp, so the tint must be stored before the call. Like the cube layout
// it writes straight into the locked block.
void FillLayoutTint()
{
    DisplayModule& m = M();
    std::span<PalEntry> block(m.palette, kDisplayPaletteEntries);
    BuildUniformPalette(block, kLayoutTintCubeColours, 0, false);
    for (int i = 0; i < kLayoutTintGreys; ++i) {
        const std::uint8_t v = TintLayoutGrey(i);
        block[kLayoutTintFirstGrey + i] = PalEntry{v, v, v, 0};
    }
    for (int j = 0; j < kLayoutTintTints; ++j)
        block[kLayoutTintFirstTint + j] =
            PalEntry{TintChannel(m.tint[0], j), TintChannel(m.tint[1], j), TintChannel(m.tint[2], j), 0};
    m.maps.entries = kLayoutTintEntries;
    m.maps.greyLevels = 64;
    m.maps.cubeEntries = kLayoutTintCubeColours;
    m.maps.levelsPerAxis = 5;
    m.identity = 0;
}

// A palette flag alone is not enough: the hardware palette must also have exactly
// kDisplayPaletteEntries entries.
bool HasPaletteObjectDevice()
{
    const DisplayModule& m = M();
    return m.state.paletteDevice != 0 && m.sizePalette == kDisplayPaletteEntries;
}

// Pushes the layout to the device when it can take a palette object. Without one the maps keep
// plain entry numbers and paletteObject is left unchanged.
void ApplyColours()
{
    DisplayModule& m = M();
    if (HasPaletteObjectDevice()) {
        // Entries past the layout's end are sent as white, uncorrected.
        for (int i = 0; i < kDisplayPaletteObjectEntries; ++i)
            m.logical[i] = i < m.maps.entries ? GammaOf(m.palette[i], 0) : PalEntry{255, 255, 255, 0};
        DisplayGetDevice().SetPaletteEntries(0, m.logical);
        m.paletteObject = true;
        std::copy_n(m.palette, kDisplayPaletteEntries, m.sent.begin());
        DisplayGetDevice().QueryNewPalette(UiGetMainWindow());
    }
    Identity(m.maps.greyLevel.data(), static_cast<int>(m.maps.greyLevel.size()));
}

// Reads where the logical entries landed and rebuilds the maps from it; the
// maps stay as they are when the screen cannot tell.
void RebuildMapsFromScreen(Dc* dc)
{
    DisplayModule& m = M();
    if (m.builtKind != kPaletteKindCube && m.builtKind != kPaletteKindTint)
        return;
    // Zero-filled and sized for any byte index; the layout's own entries are the part read back.
    std::array<std::uint8_t, 256> screen{};
    const int n = m.builtKind == kPaletteKindCube ? kLayoutCubeEntries : kLayoutTintEntries;
    if (!DisplayGetDevice().ReadBackIndices(dc, std::span(screen.data(), static_cast<std::size_t>(n))))
        return;
    FillMaps(screen);
}

// Changes the colours of a range in place. Indexes do not move, so the maps remain valid and no
// realisation follows.
void AnimateRange(int first, int count)
{
    DisplayModule& m = M();
    std::copy_n(m.palette, kDisplayPaletteEntries, m.sent.begin());
    const int end = std::min(first + count, kDisplayPaletteObjectEntries);
    // The flag last given to the logical entry is kept, so a flag set by DisplayAnimateOn survives
    // each colour change.
    for (int i = first; i < end; ++i)
        m.logical[i] = GammaOf(m.palette[i], m.logical[i].spare);
    if (end > first)
        DisplayGetDevice().AnimatePalette(first, std::span(m.logical).subspan(first, end - first));
}

// Derives the logical entries again from sent with the new flag and hands over the whole set,
// because a flag change goes through SetPaletteEntries and not AnimatePalette.
void AnimateSwitch(std::uint8_t flag)
{
    DisplayModule& m = M();
    if (!HasPaletteObjectDevice())
        return;
    for (int i = 0; i < kDisplayPaletteObjectEntries; ++i)
        m.logical[i] = GammaOf(m.sent[i], flag);
    DisplayGetDevice().SetPaletteEntries(0, m.logical);
    m.paletteObject = true;
}

Hwnd WindowOf(const ViewContext* view)
{
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
}

}  // namespace

// Returns the previous device so that a caller can put it back. Stored state is not refreshed;
// DisplayQueryDevice has to run again for that.
DisplayDevice* DisplaySetDevice(DisplayDevice* device)
{
    DisplayDevice* before = g_device;
    g_device = device;
    return before;
}

DisplayDevice& DisplayGetDevice() { return g_device ? *g_device : Platform(); }

const DisplayState& DisplayGetState() { return M().state; }
const DisplayMaps& DisplayGetMaps() { return M().maps; }
const std::array<std::uint8_t, 256>& DisplayGammaTable() { return M().gammaTable; }
std::int16_t DisplayGamma() { return M().gamma; }

// Any output pointer may be null; the shared state is updated regardless. The depth and planes
// returned are the adjusted ones, so a 24-bit screen reports 32 bits.
void DisplayQueryDevice(std::int16_t* width, std::int16_t* height, std::int16_t* bitsPerPixel,
                        std::int16_t* planes, std::int32_t* paletteDevice)
{
    DisplayModule& m = M();
    const DisplayDeviceCaps caps = DisplayGetDevice().Query();
    std::uint16_t raster = caps.rasterCaps;
    std::int16_t colours = caps.numColors;
    // A palette screen reports the size of its hardware palette as its colour count, except with
    // 16 colours, where the palette flag is cleared so that the fixed maps below apply.
    if (colours == 16)
        raster &= ~kDisplayRasterPalette;
    else if (raster & kDisplayRasterPalette)
        colours = caps.sizePalette;
    if (caps.numColors == 16 || caps.sizePalette == 16) {
        colours = 16;
        raster &= ~kDisplayRasterPalette;
    }
    std::int16_t bits = caps.bitsPixel;
    if (bits >= 15) {
        bits = 32;
        colours = kDisplayManyColours;
    }
    std::int16_t plane = caps.planes;

    OptionsGet()->displayValue = 0;
    // Uses the reported depth and not bits, which is already 32 for every depth from 15 up and
    // would hide a 24-bit screen.
    BuildGammaTable(caps.bitsPixel);

    DisplayMaps& maps = m.maps;
    if (colours == 16) {
        maps.cubeEntries = 16;
        maps.greyLevels = 4;
        maps.levelsPerAxis = 2;
        std::copy(kCube16.begin(), kCube16.end(), maps.cube.begin());
        // The identity comes first and the six special levels then overwrite its start; the other
        // order would lose them.
        Identity(maps.greyLevel.data(), static_cast<int>(maps.greyLevel.size()));
        std::copy(kGreyLevels16.begin(), kGreyLevels16.end(), maps.greyLevel.begin());
        Identity(maps.greyTint.data(), 128);
        Identity(maps.greyTint.data() + 128, 128);
        // However the driver divides 16 colours into bits and planes, the display depth below
        // comes out as 4.
        bits = 4;
        plane = 1;
    } else if (bits == 1 && plane == 1) {
        Identity(maps.greyTint.data(), 128);
        Identity(maps.greyTint.data() + 128, 128);
        maps.cubeEntries = 2;
        maps.greyLevels = 2;
    } else if (bits > 8) {
        for (int i = 0; i < 128; ++i) {
            const auto v = static_cast<std::uint8_t>(i == 0 ? 0 : 2 * i + 1);
            maps.greyTint[i] = v;
            maps.greyTint[128 + i] = v;
        }
    }

    m.state.rasterCaps = raster;
    m.state.paletteDevice = (raster & kDisplayRasterPalette) ? 1 : 0;
    m.state.colours = colours;
    m.state.bitsPerPixel = bits;
    m.state.planes = plane;
    m.state.screenWidth = caps.width;
    m.state.screenHeight = caps.height;
    m.sizePalette = caps.sizePalette;
    m.state.displayDepth = ReduceDepth(bits * plane);
    if (width)
        *width = caps.width;
    if (height)
        *height = caps.height;
    if (bitsPerPixel)
        *bitsPerPixel = bits;
    if (planes)
        *planes = plane;
    if (paletteDevice)
        *paletteDevice = m.state.paletteDevice;
}

// Can be called again: the device is queried anew and the built kind forgotten, but an existing
// block is kept. If allocation or locking fails the palette stays null, and DisplayBuildPalette
// then returns 0.
void DisplayPaletteInit()
{
    DisplayModule& m = M();
    DisplayQueryDevice(nullptr, nullptr, nullptr, nullptr, nullptr);
    m.builtKind = kPaletteKindNone;
    if (m.state.displayDepth > 8 || m.palette)
        return;
    m.paletteBlock = BlockAlloc(kDisplayPaletteBlockBytes);
    if (!m.paletteBlock)
        return;
    m.palette = static_cast<PalEntry*>(BlockLock(m.paletteBlock));
    if (!m.palette) {
        BlockFree(m.paletteBlock);
        m.paletteBlock = 0;
        return;
    }
    std::fill_n(m.palette, kDisplayPaletteEntries, PalEntry{});
    m.sent.fill(PalEntry{});
    m.logical.fill(PalEntry{});
}

// Leaves the module ready for another DisplayPaletteInit. Calling it without a block is harmless,
// as the handle is tested first.
int DisplayPaletteExit()
{
    DisplayModule& m = M();
    if (m.paletteBlock) {
        BlockUnlock(m.paletteBlock);
        BlockFree(m.paletteBlock);
    }
    m.paletteBlock = 0;
    m.palette = nullptr;
    m.paletteObject = false;
    m.builtKind = kPaletteKindNone;
    return 0;
}

void DisplaySetBitsTarget(UiWindow mainWindow)
{
    M().mainWindow = mainWindow;
    DisplayQueryDevice(nullptr, nullptr, nullptr, nullptr, nullptr);
}

UiWindow DisplayGetBitsTarget() { return M().mainWindow; }
void DisplaySetTarget(void* services) { M().services = services; }
void* DisplayGetTarget() { return M().services; }
void DisplayPalStubNoop() {}

// Returns 0 without changes unless the display depth is 8 and the palette block exists. With no
// view, or no image in the view or current, the cube layout is used.
int DisplayBuildPalette(ViewContext* view)
{
    DisplayModule& m = M();
    if (m.state.displayDepth != 8 || !m.palette)
        return 0;
    std::int16_t kind = kPaletteKindCube;
    if (view) {
        const ImageRecord* image = view->image ? view->image : GetCurrentImage();
        if (image) {
            // The low byte of the mode decides first; modes not listed fall back on the image
            // type, where indexed images get the cube layout and others the tint layout.
            switch (view->displayMode & 0xFF) {
            case 16:
            case 32:
            case 64:
            case 128: kind = kPaletteKindTint; break;
            case 135:
            case 143: kind = kPaletteKindCube; break;
            default: kind = image->imageType == kImageTypeIndexed ? kPaletteKindCube : kPaletteKindTint; break;
            }
        }
        // Must precede the layout and map steps below, which both read the tint.
        std::copy_n(view->overlayColour, 3, m.tint.begin());
    }
    m.builtKind = kind;
    if (kind == kPaletteKindCube)
        FillLayoutCube();
    else
        FillLayoutTint();
    // Until the palette is realised, each entry is taken to sit at the screen index of its own
    // number.
    std::array<std::uint8_t, 256> logicalIndex{};
    Identity(logicalIndex.data(), 256);
    FillMaps(logicalIndex);
    ApplyColours();
    m.rebuildForced = false;
    return 1;
}

void DisplayForceRebuild(ViewContext* view)
{
    M().rebuildForced = true;
    DisplayBuildPalette(view);
}

bool DisplayRebuildForced() { return M().rebuildForced; }

int DisplaySelectPalette(ViewContext* view)
{
    return M().state.displayDepth == 8 ? DisplayRealizePalette(view) : 0;
}

// Returns 0 when no palette has been handed over or there is no view. Otherwise it returns 1,
// whatever the device reports, and a device context taken here is released here.
int DisplayRealizePalette(ViewContext* view)
{
    DisplayModule& m = M();
    if (!m.paletteObject || !view)
        return 0;
    Dc* dc = static_cast<Dc*>(view->deviceContext);
    const Hwnd window = WindowOf(view);
    const bool own = dc == nullptr;
    if (own)
        dc = GetDC(window);
    DisplayGetDevice().RealizePalette(dc, true);
    // Comes before the map rebuild, so in the cube layout a new overlay colour selects other bands
    // at once. In the tint layout the ramp's colours change only when the palette is built again.
    std::copy_n(view->overlayColour, 3, m.tint.begin());
    RebuildMapsFromScreen(dc);
    if (own && dc)
        ReleaseDC(window, dc);
    return 1;
}

// Unlike DisplayRealizePalette it fails when the device realises no entries, leaving the maps as
// they were, and it keeps the current tint.
int DisplayRealizeInDC(Dc* dc)
{
    if (!M().paletteObject)
        return 0;
    if (DisplayGetDevice().RealizePalette(dc, true) <= 0)
        return 0;
    RebuildMapsFromScreen(dc);
    return 1;
}

// A yes or no value, not a handle.
std::uintptr_t DisplayGetPalette() { return M().paletteObject ? 1 : 0; }

void DisplayPaletteOn() { M().animating = true; }
void DisplayPaletteOff() { M().animating = false; }
std::int16_t DisplayPaletteKind() { return M().animating ? M().animatedKind : M().builtKind; }
std::int16_t DisplayPaletteIdentity() { return M().identity; }

// Takes new colours for an existing layout and animates them; the maps and builtKind stay. Returns
// 0 for an unknown kind, a table that is too short or a screen without a palette.
int DisplayPaletteCopy(std::span<const std::uint8_t> table, std::int16_t kind)
{
    DisplayModule& m = M();
    if (m.state.displayDepth != 8 || !m.state.paletteDevice || !m.palette)
        return 0;
    // Both kinds read four bytes a colour and ignore the fourth. The preview kind replaces the
    // extra greys too, the cube kind just the cube colours.
    if (kind == kPaletteKindPreview || kind == kPaletteKindCube) {
        const int count = kind == kPaletteKindPreview ? kLayoutCubeEntries : kLayoutCubeCubeColours;
        if (table.size() < static_cast<std::size_t>(count) * 4)
            return 0;
        for (int i = 0; i < count; ++i)
            m.palette[i] = PalEntry{table[4 * i], table[4 * i + 1], table[4 * i + 2], 1};
        m.animatedKind = kind;
        if (HasPaletteObjectDevice())
            AnimateRange(0, count);
    } else if (kind == kPaletteKindTint) {
        // Here the table is one byte per grey, and the cube and tint ramp are left alone.
        if (table.size() < kLayoutTintGreys)
            return 0;
        for (int i = 0; i < kLayoutTintGreys; ++i)
            m.palette[kLayoutTintFirstGrey + i] = PalEntry{table[i], table[i], table[i], 1};
        m.animatedKind = kind;
        if (HasPaletteObjectDevice())
            AnimateRange(kLayoutTintFirstGrey, kLayoutTintGreys);
    } else {
        return 0;
    }
    return 1;
}

void DisplayAnimateOn() { AnimateSwitch(1); }
void DisplayAnimateOff() { AnimateSwitch(0); }

// Writes the uncorrected entries as red, green, blue and flag, or zeros when there is no block.
void DisplayPaletteSave(std::span<std::uint8_t, kDisplayPaletteBlockBytes> out)
{
    const DisplayModule& m = M();
    if (!m.palette) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    for (int i = 0; i < kDisplayPaletteEntries; ++i) {
        out[4 * i] = m.palette[i].red;
        out[4 * i + 1] = m.palette[i].green;
        out[4 * i + 2] = m.palette[i].blue;
        out[4 * i + 3] = m.palette[i].spare;
    }
}

void DisplayPaletteLookup(std::span<std::uint8_t, 256> out)
{
    std::copy(M().gammaTable.begin(), M().gammaTable.end(), out.begin());
}

// Writes the layout's nominal colours in the palette record form of RowBlock, not the animated or
// gamma-corrected ones. Kinds other than tint give the cube layout: 216 + 10 colours, 4 + 226 * 3
// = 682 bytes. A record that is too small is left untouched.
bool DisplayColorCube(std::span<std::uint8_t> record, std::int16_t kind)
{
    const DisplayModule& m = M();
    const int count = kind == kPaletteKindTint ? kLayoutTintEntries : kLayoutCubeEntries;
    if (record.size() < 4 + static_cast<std::size_t>(count) * 3)
        return false;
    // Both 16-bit header fields are stored low byte first.
    record[0] = 1;
    record[1] = 0;
    record[2] = static_cast<std::uint8_t>(count & 0xFF);
    record[3] = static_cast<std::uint8_t>(count >> 8);
    std::uint8_t* out = record.data() + 4;
    auto put = [&out](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        *out++ = r;
        *out++ = g;
        *out++ = b;
    };
    if (kind == kPaletteKindTint) {
        constexpr std::array<std::uint8_t, 5> kLevels = {0, 63, 127, 191, 255};
        for (std::uint8_t r : kLevels)
            for (std::uint8_t g : kLevels)
                for (std::uint8_t b : kLevels)
                    put(r, g, b);
        for (int i = 0; i < kLayoutTintGreys; ++i)
            put(TintLayoutGrey(i), TintLayoutGrey(i), TintLayoutGrey(i));
        for (int j = 0; j < kLayoutTintTints; ++j)
            put(TintChannel(m.tint[0], j), TintChannel(m.tint[1], j), TintChannel(m.tint[2], j));
    } else {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    put(static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                        static_cast<std::uint8_t>(51 * b));
        for (std::uint8_t v : kExtraGreys)
            put(v, v, v);
    }
    return true;
}

// New image ids and temporary names must never meet an id the image registry
// hands out, so both count on the registry's one counter.
std::uint16_t NextSerialNumber() { return NextImageId(); }

// The option number is ignored, here and in OutputOptionSet: one value serves every caller.
std::int32_t OutputOptionGet(int) { return M().outputOption; }
void OutputOptionSet(int, std::int32_t value) { M().outputOption = value; }
// Never set: the printer enumeration turns the first switch on only while this
// one is nonzero, so the correction stays off.
std::int32_t OutputOption2Get() { return 0; }

int RowProcAccept(int, int, int, int, int, const std::uint8_t*, std::uint8_t*) { return 1; }

// The block must be released first, since the assignment clears its handle. A device set through
// DisplaySetDevice stays in place.
void DisplayDeviceReset()
{
    DisplayPaletteExit();
    M() = DisplayModule{};
}
