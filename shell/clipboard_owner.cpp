#include "shell/clipboard_owner.h"

#include "platform/clipboard.h"
#include "platform/window.h"
#include "services/app_services.h"
#include "shell/held_image.h"

namespace {

struct ClipboardModule {
    std::function<void()> releaseScratch;
};
ClipboardModule g;

}  // namespace

void ClipboardOwner::TakeOwnership()
{
    if (HVAppServices* services = AppServices())
        services->SetClipboardOwner(this);
}

void ClipboardOwner::Release()
{
    EmptyAppClipboard();
    ReleaseClipboardScratch();
}

void EmptyAppClipboard()
{
    const Hwnd main = GetMainWindow();
    if (main != kNoWindow && IsWindow(main))
        ClipboardEmpty();
}

void SetClipboardScratchRelease(std::function<void()> release)
{
    g.releaseScratch = std::move(release);
}

void ReleaseClipboardScratch()
{
    if (g.releaseScratch)
        g.releaseScratch();
    else
        ClipReleaseHeld();
}

int PluginHostStub()
{
    return -1;
}
