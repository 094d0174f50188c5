#include "formats/eps_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "core/ui_state.h"
#include "formats/codec_io.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "platform/byte_io.h"
#include "store/file_stream.h"
#include "store/separation.h"

namespace {

// ---- the PostScript text blocks ----

// The image is drawn by a procedure, "beginimage", whose last call reads the
// data from the file right after the line that calls it. Colour rows end in
// a grey line: the last channel's procedure reads it and drops it.
struct NumberedBlock {
    int number;
    const char* text;
};
constexpr NumberedBlock kBlocks[] = {
    {1, " "},
    {3, "%%\n"},
    {4, "%%\n"},
    {9, "%%!PS-Adobe-%d.%d EPSF-%d.%d\n"},
    {10, "%%%%BoundingBox: %d %d %d %d\n"},
    {11, "%%%%Creator: %s\n"},
    {12, "%%%%Title: (%s%s)\n"},
    {13, "%%%%CreationDate: (%s)\n"},
    {14, "%%%%EndComments\n"},
    {15, "%%%%EOF\n"},
    {16, "/height %d def\n"},
    {17, "/width %d def\n"},
    {18, "%% %d rows of %d pixels\n"},
    {19, "/dpix %d def /dpiy %d def\n"},
    {20, "/bits %d def\n"},
    {24, "/hscale %d def%s/vscale %d def\n"},
    {25, "/line1 %d string def\n"},
    {40, "%%%%BeginProlog\n"},
    {41, "%%%%Trailer\ngrestore\nend\nvistrlsave restore\nshowpage\n"},
    {69, "/vistrlsave save def\n"},
    {70, "/vistrldict 40 dict def\nvistrldict begin\n"},
    {71, "/line%d %d string def\n"},
    {72, "/readline {currentfile exch read%sstring pop} bind def\n%%%%EndProlog\n"},
    {73, "gsave\nimagesize scale\n/beginimage {\n"},
    {74, "width height 8 imagematrix\n"},
    {75, "{line1 readline} {line2 readline} {line3 readline} {line4 readline line5 readline pop} true 4 colorimage\n"},
    {76, "width height 8 imagematrix\n"},
    {77, "{line1 readline} {line2 readline} {line3 readline line4 readline pop} true 3 colorimage\n"},
    {78, "width height %d imagematrix\n"},
    {79, "{line1 readline} image\n"},
    {80, "%%ImageData: %d %d %d %d %d %d %d %s\n"},
    {81, "} def\nbeginimage\n"},
    {82, "%%%%Pages: 1\n"},
    {83, "%%%%DocumentProcessColors: %s %s %s %s\n"},
    {84, "%%%%%sPlate: %s%s\n"},
    {85, "/imagematrix {[width 0 0 height neg 0 height]} def\n"},
    {86, "/imagesize {width 72 mul dpix div hscale mul 100 div height 72 mul dpiy div vscale mul 100 div} def\n"},
};

const std::array<const char*, kPsTextBlocks>& BlockTable()
{
    static const std::array<const char*, kPsTextBlocks> table = [] {
        std::array<const char*, kPsTextBlocks> t{};
        t.fill("");
        for (const NumberedBlock& b : kBlocks)
            t[static_cast<std::size_t>(b.number)] = b.text;
        return t;
    }();
    return table;
}

constexpr const char* kQuotedToken = "\"beginimage\"";
constexpr int kBinaryFlag = 1;
constexpr int kHexFlag = 2;

// Dot shapes of the print options and the halftone conversion each asks for.
constexpr std::uint32_t kDotConversions[] = {528, 544, 576, 640, 66048, 131584, 262656};
constexpr std::uint32_t kDcsGreyConversion = 2048;

// ---- writer ----

struct EpsWriter : FormatCodecState {
    int kind = kEpsKindRgb;
    bool hex = true;
    std::int32_t width = 0;   // of the data written (72 dpi for the composites)
    std::int32_t height = 0;
    int depth = 24;           // of the component
    int dpiX = 72;
    int dpiY = 72;
    int scaleX = 100;
    int scaleY = 100;
    std::string base;         // the name up to its first "." and the "."
    std::string name;         // the main file's name as it is on disk
    std::vector<std::uint8_t> plane;
    std::vector<char> text;
    Status status = kStatusOk;
};

EpsWriter* WriterOf(FormatContext* c) { return FormatCodecOf<EpsWriter>(c); }

// Formats block i with the arguments: every block is a format, even those
// without arguments, for their "%%" to come out as "%".
template <class... Args>
std::string Format(int i, Args... args)
{
    const char* format = BlockTable()[static_cast<std::size_t>(i)];
    const int n = std::snprintf(nullptr, 0, format, args..., 0);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args..., 0);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool Put(CFileStream* file, std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() - at, kFileStreamBaseMaxTransfer));
        if (file->Write(text.data() + at, n) != n)
            return false;
        at += n;
    }
    return true;
}

template <class... Args>
void Block(EpsWriter& e, CFileStream* file, int i, Args... args)
{
    if (e.status == kStatusOk && !Put(file, Format(i, args...)))
        e.status = kFormatFileFailed;
}

std::string DateText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (localtime_r(&now, &local))
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    return text;
}

bool IsMaster(const EpsWriter& e, int file) { return e.kind == kEpsKindDcsPlates && file == 0; }

// The box must hold the whole picture as "imagesize" draws it: rounded down
// it would cut the last rows and columns off, and a picture of a few pixels
// would get an empty box that PostScript interpreters refuse.
int BoxPoints(std::int32_t pixels, int scale, int dpi)
{
    const std::int64_t points = std::int64_t{pixels} * scale * 72;
    const std::int64_t per = std::int64_t{dpi} * 100;
    const std::int64_t box = (points + per - 1) / per;
    return static_cast<int>(std::clamp<std::int64_t>(box, 1, std::numeric_limits<int>::max()));
}

CFileStream* FileOf(FormatContext* c, int file) { return file == 0 ? c->file : c->plates[file - 1]; }

// The header of one file: 0 the main file (the DCS master), 1..4 the plates.
void WriteProlog(FormatContext* c, EpsWriter& e, int file)
{
    CFileStream* f = FileOf(c, file);
    static const char* const kColours[] = {"Cyan", "Magenta", "Yellow", "Black"};
    static const char* const kLetters[] = {"C", "M", "Y", "K"};
    const int k = e.kind;
    if (k != kEpsKindDcsGrey && k != kEpsKindDcsCmyk) {
        const int boxW = BoxPoints(e.width, e.scaleX, e.dpiX);
        const int boxH = BoxPoints(e.height, e.scaleY, e.dpiY);
        const std::string app = EpsSafeName(UiGetAppTitle(), false);
        const std::string base = EpsSafeName(e.base, true);
        Block(e, f, 9, 3, 0, 3, 0);
        Block(e, f, 10, 0, 0, boxW, boxH);
        Block(e, f, 11, app.c_str());
        // The title is the file's own name as it is on disk: the main file's
        // as the user named it, a plate's as it was made beside the master.
        const std::string title =
            file == 0 ? EpsSafeName(e.name, true) : base + kLetters[file - 1];
        Block(e, f, 12, title.c_str(), "");
        Block(e, f, 13, DateText().c_str());
        Block(e, f, 82);
        if (k == kEpsKindBits || k == kEpsKindGrey)
            Block(e, f, 83, "Black", "", "", "");
        if (k == kEpsKindCmyk || IsMaster(e, file))
            Block(e, f, 83, kColours[0], kColours[1], kColours[2], kColours[3]);
        if (IsMaster(e, file)) {
            const std::string plain = EpsSafeName(e.base, false);
            for (int i = 0; i < 4; ++i)
                Block(e, f, 84, kColours[i], plain.c_str(), kLetters[i]);
        }
        Block(e, f, 14);
        if (IsMaster(e, file))
            return;
    }
    if (k != kEpsKindDcsGrey && k != kEpsKindDcsCmyk) {
        const int bits = k == kEpsKindBits ? 1 : 8;
        const int mode = k == kEpsKindRgb ? 3 : k == kEpsKindCmyk ? 4 : 1;
        const int pad = k == kEpsKindRgb || k == kEpsKindCmyk ? 1 : 0;
        const int bytes = k == kEpsKindBits ? (e.width + 7) / 8 : e.width;
        Block(e, f, 80, e.width, e.height, bits, mode, pad, bytes, e.hex ? kHexFlag : kBinaryFlag, kQuotedToken);
    }
    for (int i : {3, 40, 69, 70, 85, 86, 87})
        Block(e, f, i);
    const int depth = k == kEpsKindDcsPlates ? 8 : e.depth;
    Block(e, f, 20, depth < 24 ? depth : 8);
    Block(e, f, 16, e.height);
    Block(e, f, 17, e.width);
    Block(e, f, 18, e.height, e.width);
    Block(e, f, 19, e.dpiX, e.dpiY);
    if (k == kEpsKindRgb) {
        for (int i = 1; i <= 4; ++i)
            Block(e, f, 71, i, e.width);
    } else if (k == kEpsKindCmyk || k == kEpsKindDcsCmyk) {
        for (int i = 1; i <= 5; ++i)
            Block(e, f, 71, i, e.width);
    } else if (k == kEpsKindDcsPlates) {
        Block(e, f, 25, e.width);
    } else {
        Block(e, f, 25, (depth * e.width + 7) / 8);
    }
    Block(e, f, 72, e.hex ? "hex" : "");
}

void WriteImageBegin(EpsWriter& e, CFileStream* f)
{
    Block(e, f, 3);
    Block(e, f, 24, e.scaleX, BlockTable()[1], e.scaleY);
    Block(e, f, 73);
    if (e.kind == kEpsKindCmyk || e.kind == kEpsKindDcsCmyk) {
        Block(e, f, 74);
        Block(e, f, 75);
    } else if (e.kind == kEpsKindRgb) {
        Block(e, f, 76);
        Block(e, f, 77);
    } else {
        Block(e, f, 78, e.kind == kEpsKindBits ? 1 : 8);
        Block(e, f, 79);
    }
    // Binary data starts right after the token line's one line break.
    std::string last = Format(81);
    if (!e.hex && last.size() >= 2 && (last[last.size() - 2] == '\r' || last[last.size() - 2] == '\n') &&
        (last.back() == '\r' || last.back() == '\n'))
        last.pop_back();
    if (e.status == kStatusOk && !Put(f, last))
        e.status = kFormatFileFailed;
}

void WriteTrailer(EpsWriter& e, CFileStream* f)
{
    Block(e, f, 41);
    Block(e, f, 4);
    Block(e, f, 15);
}

// One data line: the bytes as they are, or two hexadecimal digits a byte with
// a line break after every 40 bytes and after the last.
void WriteLine(EpsWriter& e, CFileStream* f, const std::uint8_t* bytes, std::uint32_t n)
{
    if (e.status != kStatusOk)
        return;
    if (!e.hex) {
        if (n && f->Write(bytes, n) != n)
            e.status = kFormatFileFailed;
        return;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    e.text.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        e.text.push_back(kDigits[bytes[i] >> 4]);
        e.text.push_back(kDigits[bytes[i] & 0x0F]);
        if ((i + 1) % kEpsHexBytesPerLine == 0) {
            e.text.push_back('\r');
            e.text.push_back('\n');
        }
    }
    e.text.push_back('\r');
    e.text.push_back('\n');
    if (!Put(f, std::string_view(e.text.data(), e.text.size())))
        e.status = kFormatFileFailed;
}

int FileCount(const EpsWriter& e) { return e.kind == kEpsKindDcsPlates ? 5 : 1; }

Status EpsWriteStart(FormatContext* c)
{
    EpsWriter* state = FormatCodecNew<EpsWriter>(c);
    if (!state)
        return kStatusNoMemory;
    EpsWriter& e = *state;
    const ImageBuffer& g = c->geometry;
    if (g.width < 1 || g.height < 1 || !c->file)
        return kStatusUnsupported;
    const bool dcs = c->printOptions.output_kind == kPrintKindDcs;
    if (dcs) {
        if (g.depth < 24)
            return kStatusUnsupported;
        e.kind = (c->optionFlags & kDcsFlagCompositeGrey)   ? kEpsKindDcsGrey
                 : (c->optionFlags & kDcsFlagCompositeCmyk) ? kEpsKindDcsCmyk
                                                            : kEpsKindDcsPlates;
        if (e.kind == kEpsKindDcsPlates && std::any_of(std::begin(c->plates), std::end(c->plates),
                                                       [](CFileStream* p) { return p == nullptr; }))
            return kStatusUnsupported;
    } else if (g.depth == 8) {
        e.kind = g.imageType == kImageTypeIndexed ? kEpsKindRgb : kEpsKindGrey;
    } else if (g.depth == 24) {
        e.kind = kEpsKindRgb;
    } else if (g.depth == 32) {
        e.kind = kEpsKindCmyk;
    } else {
        e.kind = kEpsKindBits;
    }
    e.hex = !(c->optionFlags & kEpsFlagBinary);
    e.dpiX = g.resolutionX ? g.resolutionX : 72;
    e.dpiY = g.resolutionY ? g.resolutionY : 72;
    e.scaleX = c->printOptions.scale_across > 0 ? c->printOptions.scale_across : 100;
    e.scaleY = c->printOptions.scale_down > 0 ? c->printOptions.scale_down : 100;

    ImageBuffer& component = c->components[0];
    component = g;
    c->componentCount = 1;
    c->conversionWords[0] = 0;
    const bool colourSource = g.depth == 24 || (g.depth == 8 && g.imageType == kImageTypeIndexed);
    c->channelWords[0] = g.depth == 32 ? 15 : colourSource ? (e.kind == kEpsKindDcsGrey ? 1 : 7) : 1;
    switch (e.kind) {
    case kEpsKindBits: {
        component.depth = 1;
        component.imageType = kImageTypeBitmap;
        const int shape = c->printOptions.dot_shape;
        c->conversionWords[0] = shape >= 1 && shape <= 6 ? kDotConversions[shape] : kDotConversions[0];
        break;
    }
    case kEpsKindGrey:
    case kEpsKindDcsGrey:
        component.depth = 8;
        component.imageType = kImageTypeGrey;
        break;
    case kEpsKindRgb:
        component.depth = 24;
        component.imageType = kImageTypeRgb;
        break;
    default:
        component.depth = 32;
        component.imageType = kImageTypeCmyk;
        break;
    }
    if (e.kind == kEpsKindDcsGrey) {
        c->conversionWords[0] = kDcsGreyConversion;
    }
    if (e.kind == kEpsKindDcsGrey || e.kind == kEpsKindDcsCmyk) {
        // The composite is a 72 dpi image for screens and proofs.
        component.width = static_cast<std::uint16_t>(std::max(1, g.width * 72 / e.dpiX));
        component.height = static_cast<std::uint16_t>(std::max(1, g.height * 72 / e.dpiY));
        component.resolutionX = 72;
        component.resolutionY = 72;
        e.dpiX = 72;
        e.dpiY = 72;
    }
    component.bytesPerRow = (std::uint32_t{component.width} * static_cast<std::uint32_t>(component.depth) + 7) / 8;
    e.width = component.width;
    e.height = component.height;
    e.depth = component.depth;
    if (c->record) {
        const char* path = c->record->path;
        const char* slash = std::strrchr(path, '/');
        const std::string name(slash ? slash + 1 : path, strnlen(slash ? slash + 1 : path, kImagePathChars));
        // Up to the extension, as the plate files beside the master are named.
        e.base = name.substr(0, name.rfind('.')) + ".";
        e.name = name;
    } else {
        e.base = "untitled.";
        e.name = e.kind == kEpsKindDcsPlates ? "untitled.dcs" : "untitled.eps";
    }
    for (int file = 0; file < FileCount(e); ++file)
        WriteProlog(c, e, file);
    return e.status;
}

Status EpsWriteBegin(FormatContext* c)
{
    EpsWriter* e = WriterOf(c);
    if (!e)
        return kStatusUnsupported;
    try {
        e->plane.assign(static_cast<std::size_t>(e->width) + 4, 0);
        e->text.reserve(static_cast<std::size_t>(e->width) * 3 + 16);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    if (e->kind == kEpsKindDcsPlates) {
        for (int file = 1; file <= 4; ++file)
            WriteImageBegin(*e, FileOf(c, file));
    } else {
        WriteImageBegin(*e, c->file);
    }
    return e->status;
}

Status EpsWriteRows(FormatContext* c)
{
    EpsWriter* state = WriterOf(c);
    if (!state || c->rowCount < 0)
        return kStatusUnsupported;
    EpsWriter& e = *state;
    const auto w = static_cast<std::uint32_t>(e.width);
    const ImageBuffer& component = c->components[0];
    const std::uint8_t* row = c->rowPointer;
    std::uint8_t* line = e.plane.data();
    for (int r = 0; r < c->rowCount && e.status == kStatusOk; ++r, row += component.bytesPerRow) {
        switch (e.kind) {
        case kEpsKindBits:
        case kEpsKindGrey:
        case kEpsKindDcsGrey:
            WriteLine(e, c->file, row, component.bytesPerRow);
            break;
        case kEpsKindRgb:
            for (std::uint32_t k = 0; k < 3; ++k) {
                for (std::uint32_t x = 0; x < w; ++x)
                    line[x] = row[3 * x + k];
                WriteLine(e, c->file, line, w);
            }
            for (std::uint32_t x = 0; x < w; ++x)
                line[x] = static_cast<std::uint8_t>((77 * row[3 * x] + 150 * row[3 * x + 1] + 29 * row[3 * x + 2]) >> 8);
            WriteLine(e, c->file, line, w);
            break;
        case kEpsKindCmyk:
        case kEpsKindDcsCmyk:
            for (std::uint32_t k = 0; k < 4; ++k) {
                for (std::uint32_t x = 0; x < w; ++x)
                    line[x] = row[4 * x + k];
                WriteLine(e, c->file, line, w);
            }
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t rgb[3];
                SeparatePixel(rgb, row + 4 * x);
                line[x] = static_cast<std::uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >> 8);
            }
            WriteLine(e, c->file, line, w);
            break;
        case kEpsKindDcsPlates:
            // Each plate holds its channel as ink: 255 is none.
            for (std::uint32_t k = 0; k < 4; ++k) {
                for (std::uint32_t x = 0; x < w; ++x)
                    line[x] = static_cast<std::uint8_t>(255 - row[4 * x + k]);
                WriteLine(e, FileOf(c, static_cast<int>(k) + 1), line, w);
            }
            break;
        default:
            return kStatusUnsupported;
        }
    }
    return e.status;
}

Status EpsWriteEnd(FormatContext* c)
{
    EpsWriter* e = WriterOf(c);
    if (!e)
        return kStatusUnsupported;
    if (e->kind == kEpsKindDcsPlates) {
        for (int file = 1; file <= 4; ++file)
            Block(*e, FileOf(c, file), 4);
    } else {
        Block(*e, c->file, 4);
    }
    e->plane.clear();
    return e->status;
}

Status EpsWriteFinish(FormatContext* c)
{
    EpsWriter* e = WriterOf(c);
    if (!e)
        return kStatusOk;
    Status status = e->status;
    if (status == kStatusOk) {
        if (e->kind == kEpsKindDcsPlates) {
            for (int file = 1; file <= 4; ++file)
                WriteTrailer(*e, FileOf(c, file));
        } else {
            WriteTrailer(*e, c->file);
        }
        status = e->status;
    }
    FormatCodecFree(c);
    return status;
}

// ---- reader ----

struct ImageData {
    int width = 0, height = 0, bits = 0, mode = 0, pad = 0, bytes = 0, binary = 0;
    std::string token;
};

struct EpsReader : FormatCodecState {
    BufIoState io;
    std::int64_t start = 0;  // of the PostScript
    ImageData data;
    int channels = 1;
    std::uint32_t rowBytes = 0;
    std::vector<std::uint8_t> line;
    std::int32_t nextRow = 0;
};

EpsReader* ReaderOf(FormatContext* c) { return FormatCodecOf<EpsReader>(c); }

void ReleaseReader(FormatContext* c)
{
    if (EpsReader* r = ReaderOf(c))
        BufIoEnd(r->io);
    FormatCodecFree(c);
}

// The next line (at most 250 characters, ended by LF or CR); false at the
// end of the file with nothing read.
bool ReadLine(BufIoState& io, std::string& line)
{
    line.clear();
    for (;;) {
        const int ch = BufGetByte(io);
        if (ch < 0)
            return !line.empty();
        if (ch == '\n' || ch == '\r')
            return true;
        line.push_back(static_cast<char>(ch));
        if (line.size() == kEpsLineChars)
            return true;
    }
}

// Finds, among the next `limit` non-empty lines, one that begins with the
// prefix; the line is left in `line`.
bool FindLine(BufIoState& io, std::string_view prefix, int limit, std::string& line)
{
    for (int seen = 0; seen < limit;) {
        if (!ReadLine(io, line))
            return false;
        if (line.empty())
            continue;
        ++seen;
        if (line.starts_with(prefix))
            return true;
    }
    return false;
}

// Reads the integers and the quoted token after the keyword and its colon;
// false for anything this reader could not lay out in a row.
bool ParseImageData(std::string_view text, ImageData* d)
{
    const std::string s(text);
    const char* p = s.c_str();
    long values[7] = {};
    for (long& v : values) {
        char* end = nullptr;
        v = std::strtol(p, &end, 10);
        if (end == p)
            return false;
        p = end;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '"')
        return false;
    ++p;
    const char* close = std::strchr(p, '"');
    if (!close)
        return false;
    d->token.assign(p, static_cast<std::size_t>(close - p));
    if (d->token.empty() || d->token.find_first_of(" \t") != std::string::npos)
        return false;
    auto in = [](long v, long lo, long hi) { return v >= lo && v <= hi; };
    if (!in(values[0], 1, kFormatMaxSide) || !in(values[1], 1, kFormatMaxSide))
        return false;
    d->width = static_cast<int>(values[0]);
    d->height = static_cast<int>(values[1]);
    d->bits = static_cast<int>(values[2]);
    d->mode = static_cast<int>(values[3]);
    d->pad = values[4] != 0 ? 1 : 0;
    d->binary = static_cast<int>(values[6]);
    // Only the layouts whose lines fit a row: 1 bit for one channel, 8 bits
    // for one, three or four, each line exactly one channel of one row.
    if (d->bits != 1 && d->bits != 8)
        return false;
    if (d->mode != 1 && d->mode != 3 && d->mode != 4)
        return false;
    if (d->bits == 1 && d->mode != 1)
        return false;
    if (values[5] != (d->bits * d->width + 7) / 8)
        return false;
    d->bytes = static_cast<int>(values[5]);
    return d->binary == kBinaryFlag || d->binary == kHexFlag;
}

// Positions the reader after a DOS binary header, if any.
Status SkipBinaryHeader(CFileStream* file, std::int64_t* start)
{
    *start = 0;
    const std::int64_t length = file->Length();
    if (length < 0 || file->Seek(0) != 0)
        return kFormatFileFailed;
    std::uint8_t h[kEpsBinaryHeaderBytes];
    if (length >= static_cast<std::int64_t>(sizeof h) && file->Read(h, sizeof h) == sizeof h && h[0] == 0xC5 &&
        h[1] == 0xD0 && h[2] == 0xD3 && h[3] == 0xC6) {
        *start = LoadU32(std::span(h), 4, ByteOrder::kLittle);
        if (*start >= length)
            return kFormatPartMissing;
    }
    return file->Seek(*start) == *start ? kStatusOk : kFormatFileFailed;
}

Status ReadHeader(FormatContext* c, EpsReader& r)
{
    if (Status s = SkipBinaryHeader(c->file, &r.start); s != kStatusOk)
        return s;
    if (BufIoBegin(r.io) != 0)
        return kStatusNoMemory;
    BufIoStartReading(r.io, c->file);
    std::string line;
    if (!FindLine(r.io, "", 1, line) || !line.starts_with("%!PS-Adobe-"))
        return kFormatPartMissing;
    if (!FindLine(r.io, "%%BoundingBox", kEpsCommentSearchLines, line))
        return kFormatPartMissing;
    // A PostScript file without image data draws with operators that only
    // a PostScript interpreter reads: the user is told so, not left with a
    // bare failure.
    if (!FindLine(r.io, "%ImageData", kEpsCommentSearchLines, line))
        return FormatRefuseForm(rid::str::kFormNoBitmap);
    constexpr std::size_t kAfterColon = 11;  // "%ImageData" and one character
    if (line.size() <= kAfterColon || !ParseImageData(std::string_view(line).substr(kAfterColon), &r.data))
        return kStatusUnsupported;
    const ImageData& d = r.data;
    r.channels = d.mode;
    int depth = d.bits == 1 ? 1 : 8 * d.mode;
    std::int16_t type = d.bits == 1 ? kImageTypeBitmap : d.mode == 3 ? kImageTypeRgb : d.mode == 4 ? kImageTypeCmyk
                                                                                            : kImageTypeGrey;
    r.rowBytes = static_cast<std::uint32_t>((depth * d.width + 7) / 8);
    try {
        r.line.assign(static_cast<std::size_t>(d.bytes) + 2, 0);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    ImageBuffer& g = c->geometry;
    g = ImageBuffer{};
    g.width = static_cast<std::uint16_t>(d.width);
    g.height = static_cast<std::uint16_t>(d.height);
    g.depth = static_cast<std::int16_t>(depth);
    g.bytesPerRow = r.rowBytes;
    g.resolutionX = kEpsResolution;
    g.resolutionY = kEpsResolution;
    g.imageType = type;
    if (ImageRecord* record = c->record) {
        if (type == kImageTypeGrey) {
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k)
                    record->palette[i][k] = static_cast<std::uint8_t>(i);
            record->colourCount = 256;
        }
        if (g.depth == 8 && record->imageType != kImageTypeReaderTarget)
            record->imageType = g.imageType;
    }
    c->componentCount = 1;
    c->components[0] = g;
    c->conversionWords[0] = 0;
    c->channelWords[0] = depth == 24 ? 7 : depth == 32 ? 15 : 1;
    return kStatusOk;
}

Status EpsReadHeader(FormatContext* c)
{
    if (!c->file)
        return kFormatFileFailed;
    EpsReader* r = FormatCodecNew<EpsReader>(c);
    if (!r)
        return kStatusNoMemory;
    const Status status = ReadHeader(c, *r);
    if (status != kStatusOk)
        ReleaseReader(c);
    return status;
}

Status EpsReadBegin(FormatContext* c)
{
    EpsReader* r = ReaderOf(c);
    if (!r)
        return kStatusUnsupported;
    // From the PostScript's own start: a preview before it could hold a line
    // that looks like the token's.
    if (c->file->Seek(r->start) != r->start)
        return kFormatFileFailed;
    BufIoStartReading(r->io, c->file);
    std::string line;
    if (!FindLine(r->io, r->data.token, kEpsTokenSearchLines, line))
        return kFormatPartMissing;
    r->nextRow = 0;
    return kStatusOk;
}

// One channel line of the data: its bytes, or twice as many hexadecimal
// digits with anything below "0" (line breaks, spaces) or above 127 between them.
bool ReadDataLine(EpsReader& r)
{
    const auto n = static_cast<std::uint32_t>(r.data.bytes);
    if (r.data.binary == kBinaryFlag)
        return BufRead(r.io, r.line.data(), n) == 0;
    auto digit = [&r]() -> int {
        for (;;) {
            const int ch = BufGetByte(r.io);
            if (ch < 0)
                return -1;
            if (ch < '0' || ch >= 128)
                continue;
            if (ch <= '9')
                return ch - '0';
            if (ch >= 'A' && ch <= 'F')
                return ch - 'A' + 10;
            return (ch - 87) & 0x0F;
        }
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        const int high = digit();
        const int low = high < 0 ? -1 : digit();
        if (low < 0)
            return false;
        r.line[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

Status EpsReadRows(FormatContext* c)
{
    EpsReader* state = ReaderOf(c);
    if (!state)
        return kStatusUnsupported;
    EpsReader& r = *state;
    if (c->firstRow != r.nextRow || c->rowCount < 0 || c->firstRow + c->rowCount > r.data.height)
        return kStatusUnsupported;
    std::uint8_t* out = c->rowPointer;
    const auto channels = static_cast<std::uint32_t>(r.channels);
    const auto bytes = static_cast<std::uint32_t>(r.data.bytes);
    for (int i = 0; i < c->rowCount; ++i, out += r.rowBytes) {
        for (std::uint32_t k = 0; k < channels; ++k) {
            if (!ReadDataLine(r))
                return kFormatPartMissing;
            for (std::uint32_t x = 0; x < bytes; ++x)
                out[x * channels + k] = r.line[x];
        }
        if (r.data.pad && !ReadDataLine(r))
            return kFormatPartMissing;
        ++r.nextRow;
    }
    return kStatusOk;
}

Status EpsReadNothing(FormatContext*) { return kStatusOk; }

Status EpsReadClose(FormatContext* c)
{
    ReleaseReader(c);
    return kStatusOk;
}

}  // namespace

std::string_view PsStr(int i)
{
    if (i < 0 || i >= kPsTextBlocks)
        return {};
    return BlockTable()[static_cast<std::size_t>(i)];
}

std::string EpsSafeName(std::string_view name, bool inString)
{
    std::string out;
    for (char ch : name) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) {
            out.push_back('_');
            continue;
        }
        if (inString && (ch == '(' || ch == ')' || ch == '\\'))
            out.push_back('\\');
        out.push_back(ch);
    }
    return out;
}

FormatCallbacks EpsWriterCallbacks()
{
    return FormatCallbacks{EpsWriteStart, EpsWriteBegin, EpsWriteRows, EpsWriteEnd, EpsWriteFinish};
}

FormatCallbacks EpsReaderCallbacks()
{
    return FormatCallbacks{EpsReadHeader, EpsReadBegin, EpsReadRows, EpsReadNothing, EpsReadClose};
}

void EpsRegister()
{
    FormatRegisterReader(kFormatEps, EpsReaderCallbacks());
    FormatRegisterWriter(kFormatEps, EpsWriterCallbacks());
    FormatRegisterWriter(kFormatDcs, EpsWriterCallbacks());
}

int EpsProbe(CFileStream* file, ImageBuffer* out)
{
    return FormatProbeHeader(&EpsReadHeader, &EpsReadClose, file, out);
}
