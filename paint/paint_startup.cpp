#include "paint/paint_startup.h"

#include "document/operation_layer.h"
#include "paint/brush_setup.h"
#include "paint/paper_texture.h"
#include "paint/tablet_pressure.h"
#include "paint/point_list.h"
#include "paint/ports.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "services/app_services.h"

void PaintEngineStartup(const ResourceLibrary* library)
{
    RegisterPaintToolHooks(
        library,
        [](std::int16_t kind, BrushParams* brush) {
            if (Paint().paintToolOptions)
                Paint().paintToolOptions(kind, brush);
        },
        BrushSetup);
    StrokeSetViewHooks(
        [](const Rect16* rect) {
            if (Paint().imageRepaint)
                Paint().imageRepaint(rect);
        },
        JournalRecordStroke, JournalScaleBrushFor);
    StrokeSetPointListHooks({[] { return PointListLock() != nullptr; }, PointListUnlock, PointListReset,
                             PointListAdd, PointListPoints});
    // Pen pressure reaches the strokes in percent.
    StrokeSetPressureSource([] { return TabletPressureScaled(0, 100); });
    ToolManagerInit();
    // The brush buffers and the point list live until the application's
    // services go.
    if (HVAppServices* services = AppServices()) {
        services->AddReleaseHook(BrushBuffersFree);
        services->AddReleaseHook(PointListRelease);
        services->AddReleaseHook(FreePaperTexture);
    }
}
