#include "paint/paint_startup.h"

#include <utility>

#include "paint/point_list.h"
#include "paint/tool_manager.h"
#include "shell/core/tool_interfaces.h"
#include "shell/services/app_services.h"
#include "shell/services/subsystem_hooks.h"

void InstallPaintEngine(PaintFrameLink link)
{
    const ResourceLibrary* library = link.library;
    AppSubsystems().toolManagerStartup = [library] {
        // No brush set-up or options dialog is linked in yet: those hooks
        // stay empty.
        RegisterPaintToolHooks(library);
        ToolManagerInit();
        // The point list lives until the application's services go.
        if (HVAppServices* services = AppServices())
            services->AddReleaseHook(PointListRelease);
    };
    ToolManagerInstallPanelHooks();
    auto currentTool = std::move(link.currentTool);
    ToolSetFrameHooks({std::move(link.selectToolByKind), [currentTool] {
                           if (PaletteTool* tool = currentTool ? currentTool() : nullptr)
                               tool->Activate();
                       }});
}
