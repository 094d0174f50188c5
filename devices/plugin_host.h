#pragma once
// The filter plug-in host and the callback suites it shares with the acquire
// host: a filter runs on the current plane of a view's image (the image or
// its floating piece), asking for input and output tiles that the host moves
// through region buffers; the run leaves one undo version, or none when it
// fails.

#include <cstdint>

#include "devices/plugin_module.h"
#include "platform/geometry.h"
#include "platform/status.h"

struct PluginRecord;
struct TmmRegionDesc;
struct ViewContext;

// Bytes of the region buffer the tiles move through.
constexpr std::uint32_t kPluginRegionBytes = 16384;
// The space the buffer suite reports.
constexpr std::int32_t kPluginBufferSpace = 0x100000;
// Bounds of the filter's maxSpace.
constexpr std::int32_t kPluginMinSpace = 0x40000;
constexpr std::int32_t kPluginMaxSpace = 0xC0000;
// Memory figure (KB) when the settings give none.
constexpr std::int32_t kPluginDefaultMemoryKb = 4096;
// The handle marker 'FOTO'.
constexpr std::uint32_t kPluginHandleMarker = 0x464F544F;
// Errors of the suites.
constexpr std::int16_t kPluginBufferNoMemory = -108;
constexpr std::int16_t kPluginHandleNoMemory = 148;
constexpr std::int16_t kPluginHandleNullDispose = 147;
constexpr std::int16_t kPluginHandleNullSetSize = 145;

// Runs the filter plug-in on the view's current plane: 0, the plug-in's
// result, or -7001 when the host runs out of memory or a region fails.
Status PluginFilterCall(PluginRecord& record, ViewContext* view);

// The abort callback: lets the user act and answers 1 when the run is cancelled.
std::uint8_t PluginAbortProc();
// The progress callback: total 0 means the current view's image height (4095
// without a view).
void PluginProgressProc(std::int32_t done, std::int32_t total);
// The percent that callback shows, 0..100.
int PluginProgressPercent(std::int64_t done, std::int64_t total);

// The filter's maxSpace for an image width and plane count, with memory
// figure kilobytes.
std::int32_t PluginMaxSpace(int width, int planes, std::int32_t kilobytes);

// Moves a tile between buffer (width x planes bytes a row, rows packed) and
// the region's image of imagePlanes planes, in pieces that fit the region:
// planes consecutive channels from low. 0 or -7001.
Status PluginMoveTile(TmmRegionDesc* region, std::uint8_t* buffer, const Rect16& rect, int planes, int low,
                      int imagePlanes, bool read);

void PluginBufferProcs(VistrlBufferProcs* suite);
void PluginHandleProcs(VistrlHandleProcs* suite);
// The handle suite's last error (0 none), and back to 0.
std::int16_t PluginHandleError();
void PluginHandleClearError();
