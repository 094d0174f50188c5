/*
 * Carries one shared set of caption options between memory and the settings. Load replaces the
 * whole set and Save writes it out; the setter changes memory alone, so a change outlives the run
 * only when Save follows.
 */
#include "catalog/caption_options.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/profile.h"
#include "services/preferences.h"

namespace {

constexpr std::string_view kSize = "Size";
constexpr std::string_view kNumber = "Number";
constexpr std::string_view kFileName = "Filename";
constexpr std::string_view kHighlight = "Highlight";
constexpr const char* kDefaultHighlight = "255 0 0";

CaptionOptions& Options()
{
    static CaptionOptions options;
    return options;
}

}  // namespace

CaptionOptions CaptionOptionsGet() { return Options(); }

void CaptionOptionsSet(const CaptionOptions& options) { Options() = options; }

std::array<std::uint8_t, 3> CaptionParseHighlight(std::string_view text)
{
    // sscanf needs a terminated string, which a string_view does not promise; text past 64
    // characters is ignored.
    const std::string copy(text.substr(0, 64));
    int r = -1, g = -1, b = -1;
    if (std::sscanf(copy.c_str(), "%i %i %i", &r, &g, &b) != 3 || r < 0 || g < 0 || b < 0)
        return {255, 0, 0};
    // For example, "010 0x1F 300" gives 8, 31 and 255.
    auto cut = [](int v) { return static_cast<std::uint8_t>(std::min(v, 255)); };
    return {cut(r), cut(g), cut(b)};
}

void ContactSheetCaptionLoad(const Profile& profile)
{
    CaptionOptions& o = Options();
    // Size is stored inverted: 0 means small cells, and the default of 1 gives large ones.
    o.smallCells = profile.getInt(kProfileContactSheet, kSize, 1) == 0;
    o.showNumber = profile.getInt(kProfileContactSheet, kNumber, 0) != 0;
    o.showFileName = profile.getInt(kProfileContactSheet, kFileName, 1) != 0;
    o.highlight = CaptionParseHighlight(profile.getString(kProfileContactSheet, kHighlight, kDefaultHighlight));
}

void ContactSheetCaptionSave(Profile& profile)
{
    const CaptionOptions& o = Options();
    (void)profile.writeInt(kProfileContactSheet, kSize, o.smallCells ? 0 : 1);
    (void)profile.writeInt(kProfileContactSheet, kNumber, o.showNumber ? 1 : 0);
    (void)profile.writeInt(kProfileContactSheet, kFileName, o.showFileName ? 1 : 0);
    char text[48];
    // Decimal without leading zeros, so %i reads the same values back; the longest text, "255 255
    // 255", takes 12 bytes with its terminator.
    std::snprintf(text, sizeof text, "%d %d %d", o.highlight[0], o.highlight[1], o.highlight[2]);
    (void)profile.writeString(kProfileContactSheet, kHighlight, std::string(text));
}
