/*
 * Drives message boxes from request to answer, and reads cursor pictures back out of a resource
 * pack. The box tests make a local QtMessageSink the current sink, queue a zero-delay timer, then
 * call MessageShow, which blocks in a nested event loop until the timer's key press answers the
 * box. The timer therefore has to be queued before the call, and the previous sink is put back at
 * the end because the local one dies with the test. The cursor test writes a pack in memory, opens
 * it as a library, installs it and looks pictures up by number.
 */
#include "platform/qt/message_sink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <vector>

#include "platform/cursors.h"
#include "platform/qt/resource_cursors.h"
#include "platform/resource_library.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"

namespace message_sink_test {

namespace {

// Presses a key in the modal box once the loop runs.
void PressInBoxSoon(Qt::Key key)
{
    QTimer::singleShot(0, TestScope(), [key] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, key);
    });
}

TEST(QtMessageSink, RequestsBecomeBoxesWithTheProgramTitle)
{
    // The sink's own title stands in while a request has no caption. Once the request brings one
    // ("Own" below), that one wins.
    QtMessageSink sink("Picture Program");
    MessageRequest r;
    r.text = "Save changes?";
    r.buttons = MessageButtons::kYesNoCancel;
    r.icon = MessageIcon::kQuestion;
    r.defaultButton = 1;
    MessageBoxRequest box = sink.ToBoxRequest(r, 7);
    EXPECT_EQ(box.owner, 7u);
    EXPECT_EQ(box.caption, "Picture Program");
    EXPECT_EQ(box.text, "Save changes?");
    EXPECT_EQ(box.buttons, MessageBoxRequest::Buttons::YesNoCancel);
    EXPECT_EQ(box.icon, MessageBoxRequest::Icon::Question);
    EXPECT_EQ(box.defaultButton, 1);
    r.caption = "Own";
    r.buttons = MessageButtons::kAbortRetryIgnore;
    r.icon = MessageIcon::kError;
    box = sink.ToBoxRequest(r, 0);
    EXPECT_EQ(box.caption, "Own");
    EXPECT_EQ(box.buttons, MessageBoxRequest::Buttons::AbortRetryIgnore);
    EXPECT_EQ(box.icon, MessageBoxRequest::Icon::Stop);
}

TEST(QtMessageSink, MessageShowReachesARealBox)
{
    QtMessageSink sink("Picture Program");
    MessageSink* before = MessageSinkSetCurrent(&sink);
    // Default buttons count from zero, left to right: 1 in Yes/No is No, 2 in Abort/Retry/Ignore
    // is Ignore. Escape means Cancel where the box has such a button, and OK where OK is the sole
    // button.
    struct Case {
        MessageButtons buttons;
        int defaultButton;
        Qt::Key key;
        MessageAnswer expected;
    } cases[] = {
        {MessageButtons::kYesNo, 1, Qt::Key_Return, kAnswerNo},
        {MessageButtons::kYesNo, 0, Qt::Key_Return, kAnswerYes},
        {MessageButtons::kOkCancel, 0, Qt::Key_Escape, kAnswerCancel},
        {MessageButtons::kAbortRetryIgnore, 2, Qt::Key_Return, kAnswerIgnore},
        {MessageButtons::kOk, 0, Qt::Key_Escape, kAnswerOk},
    };
    for (const Case& c : cases) {
        MessageRequest r;
        r.text = "text";
        r.buttons = c.buttons;
        r.defaultButton = c.defaultButton;
        PressInBoxSoon(c.key);
        EXPECT_EQ(MessageShow(r), c.expected) << static_cast<int>(c.buttons) << " " << c.defaultButton;
    }
    MessageSinkSetCurrent(before);
}

// The access key of a box's button and Return typed at once, faster than
// the toolkit's press shows: the button of the letter is the answer (the
// box is gone before the Return), not the default button that Return alone
// would press.
TEST(QtMessageSink, AnAccessKeyAndReturnTypedTogetherAnswerWithTheButtonOfTheKey)
{
    QtMessageSink sink("Picture Program");
    MessageSink* before = MessageSinkSetCurrent(&sink);
    // Neither expected answer is Cancel, the default button, so a lost letter followed by Return
    // fails the test.
    for (const auto& [key, expected] : {std::pair{Qt::Key_N, kAnswerNo}, std::pair{Qt::Key_Y, kAnswerYes}}) {
        MessageRequest r;
        r.text = "text";
        r.buttons = MessageButtons::kYesNoCancel;
        r.defaultButton = 2;  // Cancel
        QTimer::singleShot(0, TestScope(), [key] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            // Access keys belong to the active window.
            box->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(box, kPatienceMs));
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(focus, key, Qt::AltModifier);
            // Return goes where the keyboard is: to the box while it is up.
            if (box->isVisible())
                QTest::keyClick(focus, Qt::Key_Return);
        });
        EXPECT_EQ(MessageShow(r), expected) << key;
    }
    MessageSinkSetCurrent(before);
}

// A pack holding one cursor resource.
std::vector<std::byte> CursorPack(std::uint32_t id, std::uint16_t hotX, std::uint16_t hotY, const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    std::vector<std::byte> out;
    // Numbers are stored low byte first; u32 builds on this with its low half first, so 0x12345678
    // becomes 78 56 34 12.
    auto u16 = [&](std::uint32_t v) {
        out.push_back(std::byte(v & 0xFF));
        out.push_back(std::byte((v >> 8) & 0xFF));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    for (char c : {'R', 'V', 'P', 'K'})
        out.push_back(std::byte(c));
    u32(kPackVersion);
    u32(1);
    // The record is the hot spot (two 16-bit numbers, 4 bytes) and the picture size (two 32-bit
    // numbers, 8 bytes), hence 12, followed by the PNG data. It must match what is written below.
    const std::uint32_t recordSize = 12 + static_cast<std::uint32_t>(png.size());
    u16(static_cast<std::uint16_t>(ResourceType::Cursor));
    u32(id);
    // The record follows directly after the header and the single entry, so its offset is the sum
    // of their sizes.
    u32(static_cast<std::uint32_t>(kPackHeaderBytes + kPackEntryBytes));
    u32(recordSize);
    u16(hotX);
    u16(hotY);
    u32(static_cast<std::uint32_t>(picture.width()));
    u32(static_cast<std::uint32_t>(picture.height()));
    for (char c : png)
        out.push_back(std::byte(static_cast<unsigned char>(c)));
    return out;
}

TEST(ResourceCursors, PicturesComeFromTheLibraryByNumber)
{
    QImage picture(5, 4, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before the one opaque dot is set.
    picture.fill(qRgba(0, 0, 0, 0));
    picture.setPixel(2, 1, qRgba(10, 20, 30, 255));
    ResourceLibrary library;
    ASSERT_EQ(library.openBytes(CursorPack(101, 3, 2, picture)), kStatusOk);
    InstallResourceCursors(&library);
    auto p = FindCursorPicture(101);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 5);
    EXPECT_EQ(p->height, 4);
    EXPECT_EQ(p->hotX, 3);
    EXPECT_EQ(p->hotY, 2);
    // Pixels lie row by row, five to a row, so column 2 of row 1 is index 7. The colour 10, 20, 30
    // is 0A, 14, 1E in hex, below an alpha byte of FF.
    EXPECT_EQ(p->pixels[1 * 5 + 2], 0xFF0A141Eu);
    EXPECT_EQ(p->pixels[0] >> 24, 0u);  // transparent stays transparent
    EXPECT_FALSE(FindCursorPicture(102).has_value());
    // Replacing the library with null also keeps the local one from staying installed after the
    // test ends.
    InstallResourceCursors(nullptr);
    EXPECT_FALSE(FindCursorPicture(101).has_value());
}

}  // namespace

}  // namespace message_sink_test
