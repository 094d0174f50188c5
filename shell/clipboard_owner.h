#pragma once
// The owner of what the program last put on the clipboard: made by Cut and
// Copy, replaced by the next one, and asked to let go at shut-down.

#include <functional>

class ClipboardOwner {
public:
    ClipboardOwner() = default;
    virtual ~ClipboardOwner() = default;
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Hands this object to the application services, which let the previous
    // owner go and remember this one.
    void TakeOwnership();
    // Empties the clipboard, then frees the image copy kept for it.
    virtual void Release();
    int GetValue() const { return value_; }

private:
    int value_ = 0;
};

// Empties the clipboard when the program's main window is still there.
void EmptyAppClipboard();

// A test seam: the tests count and order the freeing of the scratch image
// copy held for the clipboard here. The program never calls it; without it
// the held image itself is freed (empty: the held image).
void SetClipboardScratchRelease(std::function<void()> release);
// Frees the scratch copy now: the clipboard no longer holds what we put there.
void ReleaseClipboardScratch();

// Plug-ins of the host-callback kind are not run: always -1.
int PluginHostStub();
