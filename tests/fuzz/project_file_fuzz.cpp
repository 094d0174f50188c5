// Feeds arbitrary bytes to the project file reader. Whatever it accepts must
// survive a replay of its journal (into operations that only look at what
// they are given), a thumbnail read, and a write and read back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/image_project.h"
#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/ports.h"
#include "tests/support/memory_stream.h"

namespace {

volatile std::uint32_t g_sink;

void Touch(PayloadSpan payload)
{
    std::uint32_t sum = 0;
    for (std::byte b : payload)
        sum += std::to_integer<std::uint32_t>(b);
    g_sink = sum;
}

Status Effect(ImageRecord*, std::int16_t, std::int16_t, std::int16_t, std::int16_t, PayloadSpan p)
{
    Touch(p);
    return 0;
}
Status Transform(ImageRecord*, std::int16_t, PayloadSpan p)
{
    Touch(p);
    return 0;
}
Status Crop(ImageRecord*, std::int16_t) { return 0; }
Status SubOp(ImageRecord*, std::int16_t, std::uint16_t, PayloadSpan p)
{
    Touch(p);
    return 0;
}
Status Moire(ImageRecord*, std::int16_t v, Rect16 r)
{
    g_sink = static_cast<std::uint32_t>(v + r.left + r.bottom);
    return 0;
}
Status Fill(ImageRecord*, std::int16_t, std::int16_t, PayloadSpan p)
{
    Touch(p);
    return 0;
}
Status Stroke(ImageRecord*, std::int16_t, std::int16_t, PayloadSpan brush, std::span<const Point16> points)
{
    Touch(brush);
    for (const Point16& p : points)
        g_sink = g_sink + static_cast<std::uint32_t>(p.x + p.y);
    return 0;
}

void FillPorts()
{
    OperationPorts& h = DocumentEngine().operation;
    h = {};
    h.runEffect = &Effect;
    h.replayTransform = &Transform;
    h.cropImage = &Crop;
    h.replaySelectionOp = &SubOp;
    h.replayFloatOp = &SubOp;
    h.bandRunOperation = &SubOp;
    h.rightAngleTransform = &Effect;
    h.removeMoire = &Moire;
    h.blendFillApply = &Fill;
    h.brushStrokeReplay = &Stroke;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool installed = (FillPorts(), true);
    (void)installed;

    ImageProject project;
    MemoryFileStream in(std::vector<std::uint8_t>(data, data + size));
    if (project.ReadFile(in) != kStatusOk)
        return 0;

    std::vector<std::uint8_t> thumbnail(project.GetThumbnailGeometry().Bytes());
    if (project.ReadThumbnail(thumbnail, in) != kStatusOk)
        __builtin_trap();  // the reader checked that the thumbnail is all there

    if (ImageRecord* image = project.GetImage()) {
        image->width = 640;
        image->height = 480;
        project.GetJournal()->StopRecording();
        project.GetJournal()->Replay();
    }

    MemoryFileStream out;
    if (project.WriteFile(out, false) != kStatusOk)
        __builtin_trap();
    ImageProject again;
    MemoryFileStream back(out.bytes());
    if (again.ReadFile(back) != kStatusOk || again.GetJournal()->Count() != project.GetJournal()->Count())
        __builtin_trap();
    return 0;
}
