#include "tools/recorder_startup.h"

#include "document/edit_commands.h"
#include "document/operation_layer.h"
#include "services/app_services.h"
#include "tools/text_objects.h"
#include "view/band_draw.h"

void RecorderStartup()
{
    TextObjectsStartup();

    // Text objects float over the pixels: every paint of a view draws them.
    BandDrawHooks band = BandGetHooks();
    band.textObjectsPaint = [](ViewContext* view, const Rect16& windowRect) {
        TextObjectsPaint(view, windowRect, false);
    };
    BandSetHooks(band);

    // The objects outlive every image whose undo versions still name them.
    if (HVAppServices* services = AppServices())
        services->AddReleaseHook(TextObjectsShutdown);
}
