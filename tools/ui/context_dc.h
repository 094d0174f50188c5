#pragma once
// The drawing context of a view context's window for the length of a scope:
// the context's own when it has one, else one obtained from the window and
// given back at the end.

#include <cstdint>

#include "document/image_record.h"
#include "platform/window.h"
#include "platform/window_dc.h"

class ContextDc {
public:
    explicit ContextDc(ViewContext* context) : context_(context)
    {
        if (!context_)
            return;
        dc_ = static_cast<Dc*>(context_->deviceContext);
        if (!dc_) {
            dc_ = GetDC(Window());
            owned_ = dc_ != nullptr;
        }
    }
    ~ContextDc()
    {
        if (owned_)
            ReleaseDC(Window(), dc_);
    }
    ContextDc(const ContextDc&) = delete;
    ContextDc& operator=(const ContextDc&) = delete;
    Dc* get() const { return dc_; }

private:
    Hwnd Window() const { return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(context_->window)); }

    ViewContext* context_;
    Dc* dc_ = nullptr;
    bool owned_ = false;
};
