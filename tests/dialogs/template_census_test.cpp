// The census of the resource library's dialog templates: every template is
// opened once, with its controls enabled and again disabled (the states the
// dialogs' code sets them to), and what the screen shows of each text is
// looked at: it stays inside its control, runs into no other control, is in
// the template's font, and is greyed, not gone, while its control is
// disabled. The pictures are the toolkit's own drawing of each control, so
// the test runs the same offscreen and on a window system with its fonts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_pack_format.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "tests/support/program_library.h"
#include "tests/support/patience.h"

namespace template_census_test {

namespace {

// Text, for the census, is any pixel this much darker than the face.
constexpr int kInkDarkness = 40;
// Enabled text has black in it; disabled text none (it is grey).
constexpr int kBlackGray = 80;
// Around a control, room for text that would run out of it.
constexpr int kMargin = 24;

QColor Face()
{
    const ColorRef c = GetSysColor(COLOR_BTNFACE);
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

bool IsInk(QRgb p) { return qGray(Face().rgb()) - qGray(p) >= kInkDarkness; }

// The box of the ink in a picture; empty when there is none.
QRect InkBox(const QImage& image, const QRect& within)
{
    QRect box;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

std::string TextOf(const PDialog::Control& c, QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title().toStdString();
    return c.text;
}

// Where the text of a control goes, drawn without the control's clipping, in
// the control's coordinates: as the control draws it, with room around it.
// Empty for controls without a text of their own to check.
std::optional<QRect> UnclippedInk(QWidget* w, const PDialog::Control& c)
{
    QImage canvas(w->width() + 2 * kMargin, w->height() + 2 * kMargin, QImage::Format_RGB32);
    canvas.fill(Face());
    QPainter p(&canvas);
    p.setFont(w->font());
    p.setPen(Qt::black);
    p.translate(kMargin, kMargin);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty())
            return std::nullopt;
        if (c.style & SS_VERTICAL) {
            p.translate(0, w->height());
            p.rotate(-90);
            p.drawText(QRect(0, 0, w->height() - 1, w->width() - 1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       label->text());
        } else {
            const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            p.drawText(label->contentsRect(), flags, label->text());
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QRect contents;
        int flags = Qt::TextShowMnemonic | Qt::AlignVCenter;
        const bool marked = (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) &&
                            !(c.style & BS_PUSHLIKE);
        if (marked) {
            const auto element = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxContents
                                                                 : QStyle::SE_RadioButtonContents;
            contents = button->style()->subElementRect(element, &option, button);
            flags |= Qt::AlignLeft;
        } else {
            contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            flags |= Qt::AlignHCenter;
        }
        p.drawText(contents, flags, button->text());
    } else {
        return std::nullopt;
    }
    p.end();
    const QRect ink = InkBox(canvas, canvas.rect());
    if (ink.isEmpty())
        return std::nullopt;
    return ink.translated(-kMargin, -kMargin);
}

bool HasText(const PDialog::Control& c)
{
    switch (c.kind) {
    case PDialog::Kind::Static:
    case PDialog::Kind::CheckBox:
    case PDialog::Kind::RadioButton:
    case PDialog::Kind::PushButton:
    case PDialog::Kind::DefPushButton:
        return true;
    default:
        return false;
    }
}

// Controls that hold others rather than stand beside them.
bool IsContainer(const PDialog::Control& c)
{
    return c.kind == PDialog::Kind::GroupBox || c.kind == PDialog::Kind::Frame;
}

// The texts the dialogs' code writes into their templates' controls, in
// place of the template's own: each must fit as that does.
struct CodeTexts {
    std::uint32_t templateId;
    int control;
    std::vector<int> strings;
};
const std::vector<CodeTexts>& TextsTheCodeWrites()
{
    namespace str = rid::str;
    static const std::vector<CodeTexts> texts = {
        // The colour palette window's components.
        {217, 469, {str::kComponentRed}},
        {217, 471, {str::kComponentGreen}},
        {217, 472, {str::kComponentBlue}},
        // The paste controls' button that opens and closes the ranges.
        {228, 20495, {str::kPasteRangesOpen, str::kPasteRangesClose}},
        // The new image's unit names.
        {136, 347, {str::kUnitPixelsPerInch, str::kUnitPixelsPerCm}},
        {136, 348, {str::kUnitPixels, str::kUnitInches, str::kUnitCm, str::kUnitPoints, str::kUnitPicas}},
        {136, 349, {str::kUnitPixels, str::kUnitInches, str::kUnitCm, str::kUnitPoints, str::kUnitPicas}},
        // The effect gallery's option and strength buttons.
        {322, 16738, {str::kGalleryFileButton, str::kGalleryPaperButton, str::kGalleryCurvesButton}},
        {322, 16720, {str::kGalleryMoreFirst, str::kGalleryLess}},
        {322, 16719, {str::kGalleryLessFirst, str::kGalleryMore}},
    };
    return texts;
}

std::vector<std::string> TextsOf(std::uint32_t templateId, int control, const std::string& own)
{
    std::vector<std::string> out{own};
    for (const CodeTexts& c : TextsTheCodeWrites())
        if (c.templateId == templateId && c.control == control)
            for (int id : c.strings)
                out.push_back(LoadResString(static_cast<std::uint32_t>(id)));
    return out;
}

std::vector<std::uint32_t> TemplateIds(const ResourceLibrary& library)
{
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id <= 0xFFFF; ++id)
        if (library.contains(ResourceType::Dialog, id))
            ids.push_back(id);
    return ids;
}

class TemplateCensus : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
    }
    void TearDown() override
    {
        if (IsWindow(dialog_))
            DestroyWindow(dialog_);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PDialog* Open(std::uint32_t id)
    {
        if (IsWindow(dialog_))
            DestroyWindow(dialog_);
        dialog_ = kNoWindow;
        if (CreateDialogFromLibrary(ProgramLibrary(), id, kNoWindow, [](const Msg&) { return std::intptr_t{0}; },
                                    dialog_) != kStatusOk)
            return nullptr;
        PDialog* d = PDialog::FromHwnd(dialog_);
        d->show();
        // The window system gives the window its place and size in its own time.
        if (!QTest::qWaitForWindowExposed(d, kPatienceMs))
            return nullptr;
        return d;
    }

    Hwnd dialog_ = kNoWindow;
};

// One text of a control as drawn: where its ink falls, in the control.
struct Drawn {
    const PDialog::Control* control;
    QRect ink;
    std::string name;
};

TEST_P(TemplateCensus, TextsStayInTheirControlsInTheTemplatesFontAndGreyWhenDisabled)
{
    const std::uint32_t id = GetParam();
    std::ostringstream outside, overlapping, font, vanished, notGreyed, notBlack;
    {
        PDialog* d = Open(id);
        ASSERT_NE(d, nullptr) << id;
        const QFontInfo templateFont(d->font());
        const auto& controls = d->controls();

        // Where a text falls, and whether its font and place are right.
        const auto measure = [&](const PDialog::Control& c) -> std::optional<Drawn> {
            QWidget* w = c.widget.data();
            const std::optional<QRect> ink = UnclippedInk(w, c);
            if (!ink)
                return std::nullopt;
            Drawn drawn{&c, *ink, std::to_string(id) + ":" + std::to_string(c.id) + " \"" + TextOf(c, w) + "\" "};
            const QFontInfo own(w->font());
            if (own.family() != templateFont.family() || own.pixelSize() != templateFont.pixelSize() ||
                own.bold() != templateFont.bold() || own.italic() != templateFont.italic())
                font << drawn.name;
            if (!w->rect().contains(*ink))
                outside << drawn.name;
            const QRect inDialog = ink->translated(w->pos());
            for (const PDialog::Control& other : controls) {
                QWidget* o = other.widget.data();
                // A control the text's control stands inside holds it, as a
                // group box or a picture behind buttons does.
                if (&other == &c || !o || IsContainer(other) || !(other.style & WS_VISIBLE) ||
                    o->geometry().contains(w->geometry()))
                    continue;
                if (o->geometry().intersects(inDialog)) {
                    overlapping << drawn.name << "onto " << other.id << "; ";
                    break;
                }
            }
            return drawn;
        };
        // What the screen shows of the texts, in a picture of the whole dialog.
        const auto look = [&](const std::vector<Drawn>& drawn, bool enabled) {
            for (const Drawn& t : drawn)
                t.control->widget->setEnabled(enabled);
            const QImage shown = d->grab().toImage();
            for (const Drawn& t : drawn) {
                QWidget* w = t.control->widget.data();
                const QRect area = t.ink.intersected(w->rect()).translated(w->pos());
                int black = 0, grey = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        const QRgb p = shown.pixel(x, y);
                        black += qGray(p) < kBlackGray;
                        grey += IsInk(p) && qGray(p) >= kBlackGray;
                    }
                if (enabled && black == 0)
                    notBlack << t.name;
                if (!enabled && black + grey == 0)
                    vanished << t.name;
                else if (!enabled && black > 0)
                    notGreyed << t.name;
            }
            for (const Drawn& t : drawn)
                t.control->widget->setEnabled(true);
        };

        // The template's own texts, all at once; then each text the code
        // writes, one at a time.
        std::vector<Drawn> own;
        for (const PDialog::Control& c : controls)
            if (c.widget && HasText(c) && (c.style & WS_VISIBLE))
                if (std::optional<Drawn> drawn = measure(c))
                    own.push_back(*drawn);
        look(own, true);
        look(own, false);
        for (const PDialog::Control& c : controls) {
            if (!c.widget || !HasText(c) || !(c.style & WS_VISIBLE))
                continue;
            const std::vector<std::string> written = TextsOf(id, c.id, c.text);
            for (std::size_t i = 1; i < written.size(); ++i) {
                SetDlgItemText(d->hwnd(), c.id, written[i]);
                if (std::optional<Drawn> drawn = measure(c)) {
                    look({*drawn}, true);
                    look({*drawn}, false);
                }
            }
        }
    }
    EXPECT_EQ(outside.str(), "") << "texts that do not fit their control";
    EXPECT_EQ(overlapping.str(), "") << "texts that run into another control";
    EXPECT_EQ(font.str(), "") << "texts in another font than their template's";
    EXPECT_EQ(vanished.str(), "") << "disabled texts not drawn at all";
    EXPECT_EQ(notGreyed.str(), "") << "disabled texts drawn black";
    EXPECT_EQ(notBlack.str(), "") << "enabled texts not drawn in black";
}

// Every template of the library is in the census.
std::vector<std::uint32_t> CensusIds() { return TemplateIds(ProgramLibrary()); }
INSTANTIATE_TEST_SUITE_P(Library, TemplateCensus, ::testing::ValuesIn(CensusIds()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return "Template" + std::to_string(info.param);
                         });

TEST(TemplateCensusList, TakesEveryTemplateOfTheLibrary)
{
    ASSERT_TRUE(ProgramLibrary().isOpen());
    const std::vector<std::uint32_t> ids = CensusIds();
    EXPECT_GE(ids.size(), 60u);
    for (std::uint32_t id : {136u, 228u, 241u, 264u, 272u, 286u, 287u, 1538u})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

}  // namespace

}  // namespace template_census_test
