// Fonts and text: font descriptions become painter fonts through FontOf;
// text is measured with the font's metrics and drawn by the painter into
// the surface, inside the context's clip.

#include "platform/dc.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/qt/draw_internal.h"
#include "platform/qt/font_of.h"

namespace {

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Removes mnemonic markers: "&&" stands for "&", "&x" for "x".
QString StripPrefix(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'&' && i + 1 < s.size())
            ++i;
        out += s[i];
    }
    return out;
}

struct Line {
    QString text;
    int width;
};

// Breaks text into lines: at line breaks, and with word breaking at spaces
// so that no line is wider than maxWidth unless a single word is.
std::vector<Line> LayOut(const QString& text, const QFontMetrics& fm, bool singleLine, bool wordBreak, int maxWidth)
{
    std::vector<Line> lines;
    QString normalised = text;
    normalised.remove(u'\r');
    if (singleLine) {
        normalised.replace(u'\n', u' ');
        lines.push_back({normalised, fm.horizontalAdvance(normalised)});
        return lines;
    }
    for (const QString& paragraph : normalised.split(u'\n')) {
        if (!wordBreak) {
            lines.push_back({paragraph, fm.horizontalAdvance(paragraph)});
            continue;
        }
        const QStringList words = paragraph.split(u' ');
        QString current;
        bool started = false;
        for (const QString& word : words) {
            const QString candidate = started ? current + u' ' + word : word;
            if (started && fm.horizontalAdvance(candidate) > maxWidth) {
                lines.push_back({current, fm.horizontalAdvance(current)});
                current = word;
            } else {
                current = candidate;
            }
            started = true;
        }
        lines.push_back({current, fm.horizontalAdvance(current)});
    }
    return lines;
}

// Paints one line of text with its cell's top-left at (x, y) (device), the
// cell turned by the escapement, within the clip (and the extra clip rect when
// given).
void PaintText(Dc::Impl& d, int x, int y, const QString& text, const QRect* extraClip)
{
    if (!d.HasSurface() || text.isEmpty())
        return;
    const QFont& font = d.Font();
    const QFontMetrics fm(font);
    QImage& image = d.target->impl().image;
    QRegion clip = d.ClipRegionOnSurface();
    if (extraClip)
        clip = clip.intersected(*extraClip);
    if (clip.isEmpty())
        return;
    QPainter p(&image);
    p.setClipRegion(clip);
    QFont drawFont = font;
    if (d.Mono() || d.font.quality == kFontQualityNoSmoothing)
        drawFont.setStyleStrategy(QFont::NoAntialias);
    p.setFont(drawFont);
    p.translate(x, y);
    if (d.font.escapement != 0)
        p.rotate(-d.font.escapement / 10.0);
    const QRect cell(0, 0, fm.horizontalAdvance(text), fm.height());
    if (d.bkMode == OPAQUE)
        p.fillRect(cell, QColor::fromRgb(d.Px(d.bkColor)));
    p.setPen(QColor::fromRgb(d.Px(d.textColor)));
    p.drawText(0, fm.ascent(), text);
    const QRect touched = p.transform().mapRect(cell.adjusted(-1, -1, 2, 2)).intersected(clip.boundingRect());
    p.end();
    if (!touched.isEmpty())
        d.target->MarkDirty(Rect16{static_cast<std::int16_t>(touched.left()), static_cast<std::int16_t>(touched.top()),
                                   static_cast<std::int16_t>(touched.left() + touched.width()),
                                   static_cast<std::int16_t>(touched.top() + touched.height())});
}

}  // namespace


const QFont& Dc::Impl::Font()
{
    if (!fontReady) {
        qfont = FontOf(font);
        fontReady = true;
    }
    return qfont;
}

LogFont Dc::SelectFont(const LogFont& font)
{
    LogFont old = std::exchange(impl_->font, font);
    impl_->fontReady = false;
    return old;
}

const LogFont& Dc::CurrentFont() const { return impl_->font; }

TextMetrics Dc::GetTextMetrics() const
{
    const QFont& font = impl_->Font();
    const QFontMetrics fm(font);
    TextMetrics tm;
    tm.ascent = fm.ascent();
    tm.descent = fm.descent();
    tm.height = tm.ascent + tm.descent;
    tm.internalLeading = std::max(0, tm.height - font.pixelSize());
    tm.externalLeading = std::max(0, fm.leading());
    tm.aveCharWidth = fm.averageCharWidth();
    tm.maxCharWidth = fm.maxWidth();
    tm.weight = font.weight();
    tm.fixedPitch = QFontInfo(font).fixedPitch();
    return tm;
}

TextSize Dc::GetTextExtent(std::string_view text) const
{
    const QFontMetrics fm(impl_->Font());
    return TextSize{fm.horizontalAdvance(ToQString(text)), fm.height()};
}

void Dc::TextOut(int x, int y, std::string_view text)
{
    PaintText(*impl_, x + impl_->orgX, y + impl_->orgY, ToQString(text), nullptr);
}

int Dc::DrawText(std::string_view text, Rect16& rect, unsigned format)
{
    Impl& d = *impl_;
    const QFontMetrics fm(d.Font());
    QString s = ToQString(text);
    if (!(format & DT_NOPREFIX))
        s = StripPrefix(s);
    const bool single = format & DT_SINGLELINE;
    const std::vector<Line> lines = LayOut(s, fm, single, format & DT_WORDBREAK, rect.Width());
    const int lineHeight = fm.height();
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.width);
        rect.right = static_cast<std::int16_t>(rect.left + widest);
        rect.bottom = static_cast<std::int16_t>(rect.top + total);
        return total;
    }
    int y = rect.top;
    if (single && (format & DT_VCENTER))
        y = rect.top + (rect.Height() - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect.bottom - lineHeight;
    const QRect clip(rect.left + d.orgX, rect.top + d.orgY, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
    for (const Line& l : lines) {
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (rect.Width() - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - l.width;
        PaintText(d, x + d.orgX, y + d.orgY, l.text, (format & DT_NOCLIP) ? nullptr : &clip);
        y += lineHeight;
    }
    return single && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rect.top : total;
}
