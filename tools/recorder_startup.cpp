#include "tools/recorder_startup.h"

#include "document/edit_commands.h"
#include "document/operation_layer.h"
#include "services/app_services.h"
#include "tools/text_objects.h"

void RecorderStartup()
{
    TextObjectsStartup();

    // The objects outlive every image whose undo versions still name them.
    if (HVAppServices* services = AppServices())
        services->AddReleaseHook(TextObjectsShutdown);
}
