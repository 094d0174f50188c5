#pragma once
// The clipboard: pictures offered with rendering on demand (the picture is
// made only when someone pastes), files as URLs, and pictures read back as
// packed device-independent bitmaps (header and bottom-up rows), the form the
// program's bitmap reader takes from memory.

#include <QImage>
#include <QMimeData>

class QDrag;

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/messages.h"
#include "platform/status.h"

// The offered picture, made on first request and kept, beside any other data
// (URLs) set the usual way.
class LazyImageMimeData : public QMimeData {
    Q_OBJECT
public:
    using Renderer = std::function<QImage()>;
    explicit LazyImageMimeData(Renderer render) : render_(std::move(render)) {}
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;
    int renderCount() const { return renders_; }
    // Renders now (before the program exits, so the picture outlives it).
    void RenderAll() const;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    const QImage& Image() const;
    Renderer render_;
    mutable QImage image_;
    mutable bool rendered_ = false;
    mutable int renders_ = 0;
};

// Offers a picture rendered on demand. `owner` receives DestroyClipboard when
// another program (or another call here) takes the clipboard over.
void ClipboardSetImage(LazyImageMimeData::Renderer render, Hwnd owner = kNoWindow);

// What a drag out of the program carries: the picture, rendered only when a
// target asks for it, and the files (a saved copy of the image) as URLs.
LazyImageMimeData* MakeDragData(LazyImageMimeData::Renderer render, const std::vector<std::string>& files);
// Runs the drag from `source` with copy as the only action (the program's
// picture never moves away); answers whether a target took it.
bool DragOut(QWidget* source, QMimeData* data, const QImage& thumbnail = {});
// The offscreen platform has no drag loop of its own (a drag ends at once,
// with no target): a test puts one here that plays the part of the user and
// the targets, answering whether one took the drag. Empty: the system's.
using DragLoop = std::function<bool(QDrag& drag)>;
void SetDragLoopForTests(DragLoop loop);

// The drag data of a packed device-independent bitmap: its picture only,
// converted now (the drag may be asked for it after the image has gone) and
// encoded when a target asks. Null when the bytes are not a sound bitmap.
LazyImageMimeData* MakePackedDibDragData(const std::vector<std::byte>& packed);

// Packs a picture as a 24-bit device-independent bitmap; a picture with
// transparency is put on white.
std::vector<std::byte> PackDib24(const QImage& image);
// Packs a picture with its transparency: a 32-bit bitmap with the fifth
// version's header whose fourth byte is each pixel's opacity (colours not
// multiplied by it).
std::vector<std::byte> PackDib32Alpha(const QImage& image);
