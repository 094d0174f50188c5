/*
 * Puts pictures and files on the clipboard or into a drag, and reads both back. Pictures go out
 * through a mime object holding a render function, which runs once, when the picture is first
 * needed, and whose result is kept. One shared state remembers the offered data and its window, so
 * that the window gets DestroyClipboard when its offer ends. That state has to be cleared before
 * the clipboard is changed, because the change signal reads it. Pictures coming in are repacked as
 * bottom-up bitmaps, 32 bits when some pixel is not opaque and 24 otherwise.
 */
#include "platform/qt/clipboard.h"

#include "platform/dib.h"
#include "platform/qt/surface_image.h"
#include "platform/surface.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QWidget>
#include <QPixmap>
#include <QPointer>
#include <QUrl>

#include <utility>

#include "platform/dib.h"
#include "platform/window.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"

namespace {

const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
// Qt's own name for a decoded image: hasImage() looks for it and imageData() asks for it, so
// leaving it out would hide the picture from Qt readers, ClipboardGetDib among them.
const QString kQtImage = QStringLiteral("application/x-qt-image");

struct ClipboardState {
    // The clipboard owns and deletes this object; the QPointer then turns null by itself, so no
    // stale address is left to compare or cast.
    QPointer<QMimeData> offered;
    Hwnd owner = kNoWindow;
    QMetaObject::Connection watch;
};
ClipboardState state;

// Writes the low byte first whatever the machine's byte order: 2835 is 0x0B13 and is stored as 13
// 0B 00 00. The vector must already hold the four bytes from at on.
void Put32(std::vector<std::byte>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}
void Put16(std::vector<std::byte>& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<std::byte>(v & 0xFF);
    out[at + 1] = static_cast<std::byte>(v >> 8);
}

void Offer(QMimeData* data, Hwnd owner)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    Hwnd previous = state.owner;
    QPointer<QMimeData> previousData = state.offered;
    // Cleared before the message and before setMimeData: the watcher, run by the change this call
    // causes, then finds no owner and does not tell the previous window a second time.
    state.owner = kNoWindow;
    state.offered = nullptr;
    // The previous owner loses the clipboard as soon as someone else takes it.
    if (previousData && previous != kNoWindow && IsWindow(previous))
        SendMsg(previous, MakeMsg(MsgKind::DestroyClipboard));
    clipboard->setMimeData(data);
    state.offered = data;
    state.owner = owner;
    if (!state.watch)
        state.watch = QObject::connect(clipboard, &QClipboard::dataChanged, [] {
            if (state.offered && QGuiApplication::clipboard()->mimeData() == state.offered.data())
                return;
            Hwnd lost = std::exchange(state.owner, kNoWindow);
            state.offered = nullptr;
            if (lost == kNoWindow)
                return;
            // The owner lets the copy it kept for the clipboard go, which a
            // long operation pumping now may be reading: it hears of the
            // loss after the operation, unless it took the clipboard again.
            RunOutsidePumps(QGuiApplication::clipboard(), [lost] {
                if (state.owner != lost && IsWindow(lost))
                    SendMsg(lost, MakeMsg(MsgKind::DestroyClipboard));
            });
        });
}

}  // namespace

// Names the picture formats without rendering, so they are listed even if the renderer later
// yields a null picture; retrieveData then answers an empty value. The list must agree with
// hasFormat.
QStringList LazyImageMimeData::formats() const
{
    QStringList all{kPng, kBmp, kQtImage};
    all.append(QMimeData::formats());
    return all;
}

bool LazyImageMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == kPng || mimeType == kBmp || mimeType == kQtImage || QMimeData::hasFormat(mimeType);
}

const QImage& LazyImageMimeData::Image() const
{
    if (!rendered_) {
        // Set before the call, so a null result is kept too and the renderer is not tried again,
        // and a request arriving while it runs gets the still empty image instead of starting a
        // second render.
        rendered_ = true;
        ++renders_;
        if (render_)
            image_ = render_();
    }
    return image_;
}

void LazyImageMimeData::RenderAll() const { Image(); }

QVariant LazyImageMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != kPng && mimeType != kBmp && mimeType != kQtImage)
        return QMimeData::retrieveData(mimeType, type);
    const QImage& image = Image();
    if (image.isNull())
        return {};
    // A request for a decoded image gets the picture itself. Others go on to the encoder, which
    // runs afresh each time because just the decoded picture is kept.
    if (mimeType == kQtImage || type.id() == QMetaType::QImage)
        return image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, mimeType == kPng ? "PNG" : "BMP");
    return bytes;
}

void ClipboardSetImage(LazyImageMimeData::Renderer render, Hwnd owner)
{
    Offer(new LazyImageMimeData(std::move(render)), owner);
}

LazyImageMimeData* MakeDragData(LazyImageMimeData::Renderer render, const std::vector<std::string>& files)
{
    auto* data = new LazyImageMimeData(std::move(render));
    QList<QUrl> urls;
    for (auto& f : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

namespace {

DragLoop& TestDragLoop()
{
    static DragLoop loop;
    return loop;
}

}  // namespace

void SetDragLoopForTests(DragLoop loop) { TestDragLoop() = std::move(loop); }

bool DragOut(QWidget* source, QMimeData* data, const QImage& thumbnail)
{
    // Made on the heap because Qt disposes of a QDrag itself after exec. The drag in turn owns
    // data, so callers must not delete it or offer it again.
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    if (!thumbnail.isNull())
        drag->setPixmap(QPixmap::fromImage(thumbnail));
    if (const DragLoop& loop = TestDragLoop())
        return loop(*drag);
    return drag->exec(Qt::CopyAction, Qt::CopyAction) == Qt::CopyAction;
}

bool DragOutFiles(Hwnd source, const std::vector<std::string>& paths)
{
    QWidget* widget = PWindow::FromHwnd(source);
    if (!widget || paths.empty())
        return false;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return DragOut(widget, data);
}

// Files are put there at once, with nothing to render, so ClipboardRenderAll passes this offer by.
// An empty list still takes the clipboard from its previous owner.
void ClipboardSetFiles(const std::vector<std::string>& paths, Hwnd owner)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (auto& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data->setUrls(urls);
    Offer(data, owner);
}

void ClipboardEmpty()
{
    Hwnd owner = std::exchange(state.owner, kNoWindow);
    // Needs state.offered, so it comes before the reset. Both fields are empty by the time clear()
    // signals a change, which leaves the message below as the owner's one notice.
    bool owned = ClipboardOwned();
    state.offered = nullptr;
    QGuiApplication::clipboard()->clear();
    // Emptying ends the owner's offer as taking the clipboard over does.
    if (owned && owner != kNoWindow && IsWindow(owner))
        SendMsg(owner, MakeMsg(MsgKind::DestroyClipboard));
}

void ClipboardRenderAll()
{
    if (auto* lazy = qobject_cast<LazyImageMimeData*>(state.offered.data()))
        lazy->RenderAll();
}

bool ClipboardOwned() { return state.offered && QGuiApplication::clipboard()->mimeData() == state.offered.data(); }

bool ClipboardHasImage()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Looks at format names only, so asking does not render a picture of our own.
    return data && data->hasImage();
}

std::vector<std::byte> PackDib24(const QImage& source)
{
    // A picture with transparency (another program's PNG) is put on white,
    // the paper's colour: dropping its alpha would show what its transparent
    // pixels happen to hold (mostly black) and make half-covered ones solid.
    QImage image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (source.hasAlphaChannel())
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(line[x]);
                // Blends by opacity and adds 127 to round to the nearest value. Black at opacity
                // 128 gives (0 + 255 * 127 + 127) / 255 = 127; opacity 0 gives 255 whatever the
                // colour, and opacity 255 keeps the colour.
                auto onWhite = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
                line[x] = qRgb(onWhite(qRed(line[x])), onWhite(qGreen(line[x])), onWhite(qBlue(line[x])));
            }
        }
    const int width = image.width();
    const int height = image.height();
    const int rowBytes = DibRowBytes(width, 24);
    // The vector starts zeroed, so the bytes that pad a row stay 0. Rows of this format are a
    // multiple of four bytes long: 3 pixels take 9 bytes in a row of 12.
    std::vector<std::byte> out(static_cast<std::size_t>(kDibInfoHeaderSize) +
                               static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    Put32(out, 0, kDibInfoHeaderSize);                             // header size
    Put32(out, 4, static_cast<std::uint32_t>(width));              // width
    Put32(out, 8, static_cast<std::uint32_t>(height));             // height, bottom-up
    Put16(out, 12, 1);                                             // planes
    Put16(out, 14, 24);                                            // bits per pixel
    Put32(out, 16, 0);                                             // no compression
    Put32(out, 20, static_cast<std::uint32_t>(rowBytes * height)); // image bytes
    Put32(out, 24, 2835);                                          // 72 pixels per inch
    Put32(out, 28, 2835);
    Put32(out, 32, 0);                                             // colours used
    Put32(out, 36, 0);                                             // important colours
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::size_t row = static_cast<std::size_t>(kDibInfoHeaderSize) +
                          static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::size_t at = row + static_cast<std::size_t>(x) * 3;
            out[at] = static_cast<std::byte>(qBlue(src[x]));
            out[at + 1] = static_cast<std::byte>(qGreen(src[x]));
            out[at + 2] = static_cast<std::byte>(qRed(src[x]));
        }
    }
    return out;
}

namespace {

// An alpha channel in the format does not mean it is used: a fully opaque PNG can carry one. The
// pixels decide, and the scan stops at the first one below 255.
bool HasClearPixels(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) < 255)
                return true;
    }
    return false;
}

}  // namespace

std::vector<std::byte> PackDib32Alpha(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const int rowBytes = DibRowBytes(width, 32);
    std::vector<std::byte> out(static_cast<std::size_t>(kDibV5HeaderSize) +
                               static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    Put32(out, 0, kDibV5HeaderSize);                               // header size
    Put32(out, 4, static_cast<std::uint32_t>(width));              // width
    Put32(out, 8, static_cast<std::uint32_t>(height));             // height, bottom-up
    Put16(out, 12, 1);                                             // planes
    Put16(out, 14, 32);                                            // bits per pixel
    Put32(out, 16, kDibBitFields);                                 // compression: the masks below
    Put32(out, 20, static_cast<std::uint32_t>(rowBytes * height)); // image bytes
    Put32(out, 24, 2835);                                          // 72 pixels per inch
    Put32(out, 28, 2835);
    Put32(out, 32, 0);                                             // colours used
    Put32(out, 36, 0);                                             // important colours
    Put32(out, 40, kDibRedMask);                                   // red mask
    Put32(out, 44, kDibGreenMask);                                 // green mask
    Put32(out, 48, kDibBlueMask);                                  // blue mask
    Put32(out, 52, kDibAlphaMask);                                 // alpha mask
    Put32(out, 56, 0x73524742);                                    // colour space: sRGB
    // End points (36 bytes) and gammas (12) are unused with sRGB: left 0.
    Put32(out, 108, 4);                                            // intent: pictures
    Put32(out, 112, 0);                                            // profile data
    Put32(out, 116, 0);                                            // profile size
    Put32(out, 120, 0);                                            // reserved
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const std::size_t row = static_cast<std::size_t>(kDibV5HeaderSize) +
                                static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height - 1 - y);
        // A QRgb is 0xAARRGGBB, so low byte first gives blue, green, red, opacity, the layout the
        // header's masks have to describe. Half-clear red, 0x80FF0000, becomes 00 00 FF 80.
        // Four-byte pixels need no padding.
        for (int x = 0; x < width; ++x)
            Put32(out, row + static_cast<std::size_t>(x) * 4, src[x]);
    }
    return out;
}

Status ClipboardGetDib(std::vector<std::byte>& dib)
{
    // Cleared first, so on failure the caller is left with an empty vector rather than an earlier
    // picture.
    dib.clear();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return kStatusFileError;
    // When the picture is our own offer and not yet rendered, this renders it; a renderer that
    // yields nothing ends in the null check.
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull() || image.width() > kDibMaxSide || image.height() > kDibMaxSide)
        return kStatusFileError;
    // A picture with clear or partly clear pixels (another program's PNG)
    // keeps them, so that it pastes over the picture as that program shows
    // it; an opaque one travels as 24 bits.
    dib = HasClearPixels(image) ? PackDib32Alpha(image) : PackDib24(image);
    return kStatusOk;
}

std::vector<std::string> ClipboardFiles()
{
    std::vector<std::string> files;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return files;
    // Web links and other addresses that are not local files are left out, so the result can be
    // empty though URLs are there.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

namespace {

// The picture of a packed bitmap; null when the bytes are not a sound bitmap.
QImage PackedDibImage(const std::vector<std::byte>& packed)
{
    DibView view;
    if (DibParse(packed, view) < 0)
        return {};
    Surface surface;
    if (surface.CreateFromDib(view) < 0)
        return {};
    // A deep copy: the picture outlives the surface.
    return SurfaceImage(surface).copy();
}

}  // namespace

bool ClipboardSetPackedDib(std::vector<std::byte> packed, Hwnd owner)
{
    // Decoded before anything is offered, so bad bytes leave the clipboard and its present owner
    // as they were.
    const QImage image = PackedDibImage(packed);
    if (image.isNull())
        return false;
    // The lambda holds the picture itself, so packed may go when this returns; encoding still
    // waits for a request.
    ClipboardSetImage([image] { return image; }, owner);
    return true;
}

LazyImageMimeData* MakePackedDibDragData(const std::vector<std::byte>& packed)
{
    const QImage image = PackedDibImage(packed);
    if (image.isNull())
        return nullptr;
    return MakeDragData([image] { return image; }, {});
}

bool DragOutPackedDib(Hwnd source, const std::vector<std::byte>& packed)
{
    QWidget* widget = PWindow::FromHwnd(source);
    // The window is checked first, so no data is made that no drag would take over.
    if (!widget)
        return false;
    LazyImageMimeData* data = MakePackedDibDragData(packed);
    if (!data)
        return false;
    return DragOut(widget, data);
}
