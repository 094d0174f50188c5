#pragma once
// The acquire plug-in host: runs an acquire plug-in and opens each image it
// delivers as a new image document. The plug-in announces the image's mode,
// size and resolution, then hands its pixels over rectangle by rectangle,
// either in the record's data after each continue call or through the
// advance-state callback; it may ask for another image.

#include <cstdint>

#include "platform/status.h"

struct PluginRecord;

// An image the system cannot hold (mode, size or resolution).
constexpr Status kPluginBadImage = -27000;
// The resolution the record starts with, 72.0 in 16.16.
constexpr std::int32_t kPluginDefaultResolution = 0x480000;
// The modes the host takes: bitmap, grey, indexed, RGB.
constexpr std::int16_t kPluginHostModes = 15;

// 0 when the run ended normally (also when no image was made), else the
// plug-in's result or a failure.
Status AcquirePlugInRun(PluginRecord& record);

// Stores the rectangle the record's data describes into the image being
// acquired: 0, or -108 when it cannot (also for a rectangle, planes or plane
// map the image cannot take).
std::int16_t AcquireRowSink();
