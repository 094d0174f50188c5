#include "paint/paint_startup.h"

#include "paint/brush_setup.h"
#include "paint/paper_texture.h"
#include "paint/point_list.h"
#include "paint/source_inks.h"
#include "paint/tool_manager.h"
#include "services/app_services.h"

void PaintEngineStartup(const ResourceLibrary* library)
{
    PaintToolsStart(library);
    ToolManagerInit();
    // The brush buffers, the point list and the sample inks' samples live
    // until the application's services go.
    if (HVAppServices* services = AppServices()) {
        services->AddReleaseHook(BrushBuffersFree);
        services->AddReleaseHook(PointListRelease);
        services->AddReleaseHook(FreePaperTexture);
        services->AddReleaseHook(SourceInksFree);
    }
}
