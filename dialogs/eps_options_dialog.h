#pragma once
// The EPS save options: the image data as hexadecimal text or binary bytes,
// and whether a TIFF preview goes with the file. The choices are kept for
// the next EPS save of the session.

#include <cstdint>
#include <string_view>

#include "platform/resource_table.h"

constexpr std::int16_t kEpsOptionsTemplate = rid::dlg::kEpsOptions;
constexpr int kEpsOptionsLabel = 4369;
constexpr int kEpsOptionHex = 16916;
constexpr int kEpsOptionBinary = 16917;
constexpr int kEpsOptionPreview = 16918;

// The kept choices: 0x200 preview (0x400 cleared), 0x800 binary.
constexpr std::uint32_t kEpsKeptPreview = 0x200;
constexpr std::uint32_t kEpsKeptPreviewOff = 0x400;
constexpr std::uint32_t kEpsKeptBinary = 0x800;
constexpr std::uint32_t kEpsKeptOther = 0x1000;

// Shows the dialog: 1 with *flags rebuilt from the choice (0x01 binary,
// 0x06 preview), 0 when cancelled (flags untouched), -1 when the dialog
// cannot be made. A file name given is named in the title.
int EpsOptionsDialog(std::uint32_t* flags, std::string_view fileName = {});

// The kept choices, and setting them (tests, and a session's start).
std::uint32_t EpsOptionsKept();
void EpsOptionsSetKept(std::uint32_t word);
