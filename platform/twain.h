#pragma once
// The scanner source manager's interface: the records, codes and the one
// entry point through which the program talks to the manager and, through
// it, to a source. The vocabulary (data groups, data argument types,
// messages, capabilities, containers, return codes) is the scanner
// industry's common one, version 1.x, so the control and transfer code reads
// in its terms; the records hold native types rather than a packed layout,
// as nothing but this process reads them.
//
// Containers of a capability are byte blocks in the little-endian layout of
// that interface (item type first), made with TwainContainerAlloc and freed
// with TwainContainerFree by whoever receives them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using TW_UINT16 = std::uint16_t;
using TW_UINT32 = std::uint32_t;
using TW_INT16 = std::int16_t;
using TW_INT32 = std::int32_t;
using TW_BOOL = std::uint16_t;
using TW_HANDLE = std::uintptr_t;
using TW_STR32 = std::array<char, 34>;
using TW_STR255 = std::array<char, 256>;

struct TW_FIX32 {
    TW_INT16 Whole = 0;
    TW_UINT16 Frac = 0;
};

struct TW_VERSION {
    TW_UINT16 MajorNum = 0;
    TW_UINT16 MinorNum = 0;
    TW_UINT16 Language = 0;
    TW_UINT16 Country = 0;
    TW_STR32 Info{};
};

struct TW_IDENTITY {
    TW_UINT32 Id = 0;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor = 0;
    TW_UINT16 ProtocolMinor = 0;
    TW_UINT32 SupportedGroups = 0;
    TW_STR32 Manufacturer{};
    TW_STR32 ProductFamily{};
    TW_STR32 ProductName{};
};

struct TW_USERINTERFACE {
    TW_BOOL ShowUI = 0;
    TW_BOOL ModalUI = 0;
    TW_HANDLE hParent = 0;
};

// pEvent points at the program's Msg (platform/messages.h).
struct TW_EVENT {
    const void* pEvent = nullptr;
    TW_UINT16 TWMessage = 0;
};

struct TW_CAPABILITY {
    TW_UINT16 Cap = 0;
    TW_UINT16 ConType = 0;
    std::uint8_t* hContainer = nullptr;
};

struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth = 0;
    TW_INT32 ImageLength = 0;
    TW_INT16 SamplesPerPixel = 0;
    std::array<TW_INT16, 8> BitsPerSample{};
    TW_INT16 BitsPerPixel = 0;
    TW_BOOL Planar = 0;
    TW_INT16 PixelType = 0;
    TW_UINT16 Compression = 0;
};

struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize = 0;
    TW_UINT32 MaxBufSize = 0;
    TW_UINT32 Preferred = 0;
};

struct TW_MEMORY {
    TW_UINT32 Flags = 0;
    TW_UINT32 Length = 0;
    void* TheMem = nullptr;
};

struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression = 0;
    TW_UINT32 BytesPerRow = 0;
    TW_UINT32 Columns = 0;
    TW_UINT32 Rows = 0;
    TW_UINT32 XOffset = 0;
    TW_UINT32 YOffset = 0;
    TW_UINT32 BytesWritten = 0;
    TW_MEMORY Memory;
};

// The file a source writes in a file transfer, and its format (TWFF_*).
struct TW_SETUPFILEXFER {
    TW_STR255 FileName{};
    TW_UINT16 Format = 0;
    TW_INT16 VRefNum = 0;
};

struct TW_PENDINGXFERS {
    TW_UINT16 Count = 0;
    TW_UINT32 Reserved = 0;
};

struct TW_ELEMENT8 {
    std::uint8_t Index = 0;
    std::uint8_t Channel1 = 0;
    std::uint8_t Channel2 = 0;
    std::uint8_t Channel3 = 0;
};

struct TW_PALETTE8 {
    TW_UINT16 NumColors = 0;
    TW_UINT16 PaletteType = 0;
    std::array<TW_ELEMENT8, 256> Colors{};
};

struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
};

struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber = 0;
    TW_UINT32 PageNumber = 0;
    TW_UINT32 FrameNumber = 0;
};

// Data groups.
constexpr TW_UINT32 DG_CONTROL = 0x0001;
constexpr TW_UINT32 DG_IMAGE = 0x0002;

// Data argument types.
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001;
constexpr TW_UINT16 DAT_EVENT = 0x0002;
constexpr TW_UINT16 DAT_IDENTITY = 0x0003;
constexpr TW_UINT16 DAT_PARENT = 0x0004;
constexpr TW_UINT16 DAT_PENDINGXFERS = 0x0005;
constexpr TW_UINT16 DAT_SETUPMEMXFER = 0x0006;
constexpr TW_UINT16 DAT_SETUPFILEXFER = 0x0007;
constexpr TW_UINT16 DAT_USERINTERFACE = 0x0009;
constexpr TW_UINT16 DAT_IMAGEINFO = 0x0101;
constexpr TW_UINT16 DAT_IMAGELAYOUT = 0x0102;
constexpr TW_UINT16 DAT_IMAGEMEMXFER = 0x0103;
constexpr TW_UINT16 DAT_IMAGEFILEXFER = 0x0105;
constexpr TW_UINT16 DAT_PALETTE8 = 0x0109;

// Messages.
constexpr TW_UINT16 MSG_NULL = 0x0000;
constexpr TW_UINT16 MSG_GET = 0x0001;
constexpr TW_UINT16 MSG_GETCURRENT = 0x0002;
constexpr TW_UINT16 MSG_GETDEFAULT = 0x0003;
constexpr TW_UINT16 MSG_GETFIRST = 0x0004;
constexpr TW_UINT16 MSG_GETNEXT = 0x0005;
constexpr TW_UINT16 MSG_SET = 0x0006;
constexpr TW_UINT16 MSG_RESET = 0x0007;
constexpr TW_UINT16 MSG_XFERREADY = 0x0101;
constexpr TW_UINT16 MSG_CLOSEDSREQ = 0x0102;
constexpr TW_UINT16 MSG_OPENDSM = 0x0301;
constexpr TW_UINT16 MSG_CLOSEDSM = 0x0302;
constexpr TW_UINT16 MSG_OPENDS = 0x0401;
constexpr TW_UINT16 MSG_CLOSEDS = 0x0402;
constexpr TW_UINT16 MSG_USERSELECT = 0x0403;
constexpr TW_UINT16 MSG_DISABLEDS = 0x0501;
constexpr TW_UINT16 MSG_ENABLEDS = 0x0502;
constexpr TW_UINT16 MSG_PROCESSEVENT = 0x0601;
constexpr TW_UINT16 MSG_ENDXFER = 0x0701;

// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0;
constexpr TW_UINT16 TWRC_FAILURE = 1;
constexpr TW_UINT16 TWRC_CHECKSTATUS = 2;
constexpr TW_UINT16 TWRC_CANCEL = 3;
constexpr TW_UINT16 TWRC_DSEVENT = 4;
constexpr TW_UINT16 TWRC_NOTDSEVENT = 5;
constexpr TW_UINT16 TWRC_XFERDONE = 6;
constexpr TW_UINT16 TWRC_ENDOFLIST = 7;

// Containers and item types.
constexpr TW_UINT16 TWON_ENUMERATION = 4;
constexpr TW_UINT16 TWON_ONEVALUE = 5;
constexpr TW_UINT16 TWON_RANGE = 6;
constexpr TW_UINT16 TWTY_INT8 = 0;
constexpr TW_UINT16 TWTY_INT16 = 1;
constexpr TW_UINT16 TWTY_INT32 = 2;
constexpr TW_UINT16 TWTY_UINT8 = 3;
constexpr TW_UINT16 TWTY_UINT16 = 4;
constexpr TW_UINT16 TWTY_UINT32 = 5;
constexpr TW_UINT16 TWTY_BOOL = 6;
constexpr TW_UINT16 TWTY_FIX32 = 7;

// Capabilities and their values.
constexpr TW_UINT16 CAP_FEEDERENABLED = 0x1002;
constexpr TW_UINT16 CAP_FEEDERLOADED = 0x1003;
constexpr TW_UINT16 ICAP_UNITS = 0x0102;
constexpr TW_UINT16 ICAP_XFERMECH = 0x0103;
constexpr TW_UINT16 ICAP_IMAGEFILEFORMAT = 0x110C;
constexpr TW_UINT16 ICAP_PIXELFLAVOR = 0x111F;
constexpr TW_UINT16 TWSX_NATIVE = 0;
constexpr TW_UINT16 TWSX_FILE = 1;
constexpr TW_UINT16 TWSX_MEMORY = 2;
constexpr TW_UINT16 TWFF_TIFF = 0;
constexpr TW_UINT16 TWFF_BMP = 2;
constexpr TW_UINT16 TWFF_JFIF = 4;
constexpr TW_UINT16 TWUN_INCHES = 0;
constexpr TW_UINT16 TWUN_PIXELS = 5;
constexpr TW_UINT16 TWPF_CHOCOLATE = 0;  // 0 is the darkest value
constexpr TW_UINT16 TWPF_VANILLA = 1;    // 0 is the lightest value

// Pixel types and palette types.
constexpr TW_INT16 TWPT_BW = 0;
constexpr TW_INT16 TWPT_GRAY = 1;
constexpr TW_INT16 TWPT_RGB = 2;
constexpr TW_INT16 TWPT_PALETTE = 3;
constexpr TW_INT16 TWPT_CMY = 4;
constexpr TW_UINT16 TWPA_RGB = 0;
constexpr TW_UINT16 TWPA_GRAY = 1;
constexpr TW_UINT16 TWPA_CMY = 2;

// Memory flags of a transfer buffer.
constexpr TW_UINT32 TWMF_APPOWNS = 0x0001;
constexpr TW_UINT32 TWMF_POINTER = 0x0008;

// Language and country of an identity.
constexpr TW_UINT16 TWLG_USA = 13;
constexpr TW_UINT16 TWCY_USA = 1;

// The manager's entry point. origin is the application's identity; dest the
// source's, or null for the manager's own triplets.
class TwainSourceManager {
public:
    virtual ~TwainSourceManager() = default;
    virtual TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dataGroup, TW_UINT16 dataType,
                            TW_UINT16 message, void* data) = 0;
};

// A container block of size bytes (zero-filled), or null.
std::uint8_t* TwainContainerAlloc(std::size_t size);
void TwainContainerFree(std::uint8_t* container);

// Byte size of one item of a type in a container: 1 for the 8-bit types, 4 for
// the 32-bit types and FIX32, 2 for the others.
std::size_t TwainItemSize(TW_UINT16 itemType);

// A one-value container (item type, then the item in 4 bytes).
std::uint8_t* TwainOneValueMake(TW_UINT16 itemType, TW_UINT32 item);
constexpr std::size_t kTwainOneValueBytes = 6;
// An enumeration: item type, item count, current index, default index, items.
std::uint8_t* TwainEnumerationMake(TW_UINT16 itemType, const TW_UINT32* items, TW_UINT32 count,
                                   TW_UINT32 currentIndex, TW_UINT32 defaultIndex);
// A range: item type, minimum, maximum, step, default, current.
std::uint8_t* TwainRangeMake(TW_UINT16 itemType, TW_UINT32 minimum, TW_UINT32 maximum, TW_UINT32 step,
                             TW_UINT32 defaultValue, TW_UINT32 current);
// Reads a one-value container's item type and item; false for a null block.
bool TwainOneValueRead(const std::uint8_t* container, TW_UINT16* itemType, TW_UINT32* item);

// Little-endian fields of a container.
TW_UINT16 TwainGet16(const std::uint8_t* p);
TW_UINT32 TwainGet32(const std::uint8_t* p);
void TwainPut16(std::uint8_t* p, TW_UINT16 value);
void TwainPut32(std::uint8_t* p, TW_UINT32 value);

// Copies text into a 34-byte identity string, cut to 33 characters.
void TwainSetString(TW_STR32& target, const char* text);
// Copies a path into a file name field; false (and the field emptied) when it
// does not fit whole, as a cut path would name another file.
bool TwainSetFileName(TW_STR255& target, const std::string& path);
