#include "paint/paint_startup.h"

#include <utility>

#include "document/operation_layer.h"
#include "paint/brush_setup.h"
#include "paint/paint_tool_mouse.h"
#include "paint/paper_texture.h"
#include "paint/tablet_pressure.h"
#include "paint/ports.h"
#include "paint/tool_panel.h"
#include "paint/point_list.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "core/tool_interfaces.h"
#include "services/app_services.h"
#include "services/ports.h"

namespace {

std::function<void(const Rect16* rect)>& ImageRepaint()
{
    static std::function<void(const Rect16* rect)> repaint;
    return repaint;
}

}  // namespace

void PaintSetImageRepaint(std::function<void(const Rect16* rect)> repaint) { ImageRepaint() = std::move(repaint); }

void InstallPaintEngine(PaintFrameLink link)
{
    const ResourceLibrary* library = link.library;
    AppSubsystems().toolManagerStartup = [library] {
        RegisterPaintToolHooks(
            library, [](std::int16_t kind, BrushParams* brush) { Paint().paintToolOptions(kind, brush); },
            BrushSetup);
        StrokeSetViewHooks(
            [](const Rect16* rect) {
                if (ImageRepaint())
                    ImageRepaint()(rect);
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
    };
    ToolManagerInstallPanelHooks();
    auto currentTool = std::move(link.currentTool);
    PaintToolSetPanelSource([currentTool]() -> CToolPanel* {
        return currentTool ? dynamic_cast<CToolPanel*>(currentTool()) : nullptr;
    });
    ToolSetFrameHooks({std::move(link.selectToolByKind), [currentTool] {
                           if (PaletteTool* tool = currentTool ? currentTool() : nullptr)
                               tool->Activate();
                       }});
}
