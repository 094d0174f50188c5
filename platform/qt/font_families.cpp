/*
 * Lists the scalable, non-private font families as UTF-8 names; they are sorted before std::unique
 * because that drops only neighbouring duplicates.
 */
#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

#include "platform/font_table.h"

std::vector<std::string> InstalledFontFamilies()
{
    std::vector<std::string> out;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isScalable(family))
            continue;
        out.push_back(family.toStdString());
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
