/*
 * Turns a font description into a toolkit font. FamilyOf picks the family: the face table's answer
 * first, then the face itself if it is installed, then the sans family. FontOf adds the style and
 * then the size, where a negative height is the pixel size itself and any other is a cell height
 * to be met by measuring.
 */
#include "platform/qt/font_of.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/font_table.h"

namespace {

// Cell height of a font description with height 0.
constexpr int kDefaultCellHeight = 16;

QString FamilyOf(const LogFont& font)
{
    std::string_view family = FontFamilyFor(font.face, font.pitchAndFamily);
    if (family.empty()) {
        const QString face = QString::fromUtf8(font.face.data(), static_cast<qsizetype>(font.face.size()));
        if (QFontDatabase::hasFamily(face))
            return face;
        family = kFamilySans;
    }
    return QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
}

}  // namespace

QFont FontOf(const LogFont& lf)
{
    QFont font(FamilyOf(lf));
    font.setKerning(false);  // widths add up, so measuring word by word matches drawing
    font.setHintingPreference(QFont::PreferFullHinting);
    const int weight = lf.weight <= 0 ? FW_NORMAL : std::clamp(lf.weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);
    if (lf.height < 0) {
        font.setPixelSize(-lf.height);
    } else {
        // A cell height: find the em size whose ascent + descent comes to it.
        const int cell = lf.height == 0 ? kDefaultCellHeight : lf.height;
        font.setPixelSize(cell);
        const int measured = QFontMetrics(font).height();
        if (measured > 0 && measured != cell) {
            // With a cell of 16 that measures 20, the size becomes 16 * 16 / 20 = 12.8, rounded to
            // 13. If that still measures over 16, one pixel comes off, once, with no further
            // measuring.
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(cell * static_cast<double>(cell) / measured))));
            if (QFontMetrics(font).height() > cell && font.pixelSize() > 1)
                font.setPixelSize(font.pixelSize() - 1);
        }
    }
    return font;
}
