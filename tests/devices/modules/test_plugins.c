/*
 * Plug-ins of the program's own module interface, for the tests: one module
 * describing several plug-ins by "PiPL" resources.
 *
 *   "Invert"        filter, every mode: inverts the plane in tiles of at
 *                   most 64 x 64 pixels, all planes at once.
 *   "Fail Halfway"  filter: inverts the first tile, then fails (result 33).
 *   "Look Only"     filter, RGB only: asks for input tiles and never for output.
 *   "Call Host"     filter: calls the host procedure while preparing.
 *   "Two Planes"    filter: sets planes 1 and 2 of each pixel to 7 and 9.
 *   "Gradient"      acquire: a 40 x 30 image whose options come from the
 *                   environment variable VISTRL_TEST_ACQUIRE (words in it:
 *                   "indexed", "bitmap", "mode9", "again", "advance", "pad",
 *                   "swap", "res300", "greedy", "badrect", "badmap").
 *   "Exporter"      export: never run.
 *
 * Each call is appended as a line to the file named by VISTRL_TEST_PLUGIN_LOG.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devices/plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

/* Opens and closes the log for each line, so a test can read what was written while the module is
   still loaded. Appending keeps the lines in the order of the calls. Without the variable nothing
   is written. */
static void Log(const char* format, ...)
{
    const char* log = getenv("VISTRL_TEST_PLUGIN_LOG");
    FILE* f;
    va_list args;
    if (!log)
        return;
    f = fopen(log, "a");
    if (!f)
        return;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

/* Looks for the word anywhere in the variable, so "swap pad" turns on both "swap" and "pad", and
   an unset variable turns on none. The environment is read afresh at each call, so a test can
   change the options between runs. */
static int Option(const char* word)
{
    const char* options = getenv("VISTRL_TEST_ACQUIRE");
    return options && strstr(options, word) != NULL;
}

/* ---- descriptions ---- */

typedef struct Pipl {
    /* Must hold the ten header bytes and all properties, as Property copies without checking the
       room left. "Two Planes" takes 167 bytes. */
    uint8_t bytes[512];
    /* Bytes used so far, and so the offset where the next property goes. */
    uint32_t size;
    uint32_t count;
} Pipl;

/* Stores the lowest byte first whatever the machine's own order: 0x12345678 becomes 78 56 34 12. */
static void Put32(uint8_t* at, uint32_t v)
{
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

/* Puts the first character in the highest byte, so "8BIM" gives 0x3842494D. Stored by Put32 the
   letters come out reversed, as "MIB8". The casts to uint8_t keep a negative char from spilling
   into the higher bytes. */
static uint32_t Code(const char* c)
{
    return ((uint32_t)(uint8_t)c[0] << 24) | ((uint32_t)(uint8_t)c[1] << 16) | ((uint32_t)(uint8_t)c[2] << 8) |
           (uint32_t)(uint8_t)c[3];
}

/* Appends 16 bytes of signature, key, a zero word and length, then the data. Nothing is padded, so
   the next property may begin at an odd offset. The count in the header is rewritten each time,
   which leaves a complete description after every call. */
static void Property(Pipl* p, const char* key, const void* data, uint32_t length)
{
    uint8_t* at = p->bytes + p->size;
    Put32(at, Code("8BIM"));
    Put32(at + 4, Code(key));
    Put32(at + 8, 0);
    Put32(at + 12, length);
    memcpy(at + 16, data, length);
    p->size += 16 + length;
    p->count++;
    Put32(p->bytes + 6, p->count);
}

/* Stores a length byte and then the letters without a closing zero: "Invert" takes 7 bytes, the
   first being 6. The text may have at most 63 characters to fit the buffer. */
static void Text(Pipl* p, const char* key, const char* text)
{
    uint8_t data[64];
    data[0] = (uint8_t)strlen(text);
    memcpy(data + 1, text, data[0]);
    Property(p, key, data, 1u + data[0]);
}

static void Word32(Pipl* p, const char* key, uint32_t v)
{
    uint8_t data[4];
    Put32(data, v);
    Property(p, key, data, 4);
}

/* Clears the record first, so describing the same plug-in again gives the same bytes instead of
   appending to the old ones. The size starts at 10 to leave room for the header, in which only the
   count at offset 6 is filled in later. */
static void Describe(Pipl* p, const char* kind, const char* name, uint16_t modes, const char* entry)
{
    uint8_t mode[2];
    memset(p, 0, sizeof *p);
    p->size = 10;
    Word32(p, "kind", Code(kind));
    Text(p, "name", name);
    Text(p, "catg", "Test");
    mode[0] = (uint8_t)modes;
    mode[1] = (uint8_t)(modes >> 8);
    Property(p, "mode", mode, 2);
    Word32(p, "vers", 4);
    Word32(p, "host", Code("8BIM"));
    /* The entry name keeps its closing zero, hence the + 1, unlike the counted strings that Text
       writes. */
    Property(p, "wx86", entry, (uint32_t)strlen(entry) + 1);
}

#define PLUGINS 7
/* Static, because the resources returned to the caller point into these bytes after
   VistrlPluginResources has returned. */
static Pipl pipls[PLUGINS];
static VistrlPluginResource resources[PLUGINS];

/* Rebuilds all descriptions at each call and hands out pointers to the module's own storage, which
   the caller must not free. For another interface version it returns NULL and leaves the count
   untouched. */
EXPORT const VistrlPluginResource* VistrlPluginResources(uint32_t abiVersion, uint32_t* count)
{
    static const struct {
        const char* kind;
        const char* name;
        uint16_t modes;
        const char* entry;
    } table[PLUGINS] = {
        {"8BFM", "Invert", 0, "InvertEntry"},       {"8BFM", "Fail Halfway", 0, "FailEntry"},
        {"8BFM", "Look Only", 8, "LookEntry"},      {"8BFM", "Call Host", 0, "HostEntry"},
        {"8BFM", "Two Planes", 8, "TwoPlanesEntry"}, {"8BAM", "Gradient", 0, "GradientEntry"},
        {"8BEM", "Exporter", 0, "ExportEntry"},
    };
    int i;
    if (abiVersion != VISTRL_PLUGIN_ABI_VERSION)
        return NULL;
    for (i = 0; i < PLUGINS; ++i) {
        Describe(&pipls[i], table[i].kind, table[i].name, table[i].modes, table[i].entry);
        /* Five bytes take in the closing zero of "PiPL". */
        memcpy(resources[i].type, "PiPL", 5);
        resources[i].id = 16000 + i;
        resources[i].name = NULL;
        resources[i].data = pipls[i].bytes;
        resources[i].size = pipls[i].size;
    }
    *count = PLUGINS;
    return resources;
}

/* ---- filters ---- */

enum { kTile = 64 };

/* The state of one filter run: allocated at start, carried from call to call in *data and freed at
   finish. The corner is that of the tile last asked for. */
typedef struct Walk {
    int16_t top, left;
    int calls;
} Walk;

/* Asks for the tile at the walk's corner, cut off at the filter rectangle: in a plane 150 wide the
   third tile runs from 128 to 150. Plane numbers are inclusive, so three planes are 0 to 2.
   Without output the output rectangle is left as the host set it. */
static void RequestTile(VistrlFilterRecord* f, Walk* w, int output)
{
    VistrlRect r;
    r.top = w->top;
    r.left = w->left;
    r.bottom = (int16_t)(w->top + kTile < f->filterRect.bottom ? w->top + kTile : f->filterRect.bottom);
    r.right = (int16_t)(w->left + kTile < f->filterRect.right ? w->left + kTile : f->filterRect.right);
    f->inRect = r;
    f->inLoPlane = 0;
    f->inHiPlane = (int16_t)(f->planes - 1);
    if (output) {
        f->outRect = r;
        f->outLoPlane = 0;
        f->outHiPlane = (int16_t)(f->planes - 1);
    }
}

/* Moves to the next tile; 0 when the plane is done. */
static int NextTile(VistrlFilterRecord* f, Walk* w)
{
    /* Goes left to right, then down: for a width of 150 the corners are 0, 64 and 128; 192 is past
       the edge, so the walk returns to the left edge one tile lower. */
    w->left = (int16_t)(w->left + kTile);
    if (w->left >= f->filterRect.right) {
        w->left = f->filterRect.left;
        w->top = (int16_t)(w->top + kTile);
    }
    return w->top < f->filterRect.bottom;
}

/* Empty rectangles ask for no further tile; this is how the filters here end their series of
   continue calls. */
static void Empty(VistrlFilterRecord* f)
{
    memset(&f->inRect, 0, sizeof f->inRect);
    memset(&f->outRect, 0, sizeof f->outRect);
    memset(&f->maskRect, 0, sizeof f->maskRect);
}

/* Treats a row as plain bytes, since the planes of a pixel lie side by side. It sizes the loop by
   the output rectangle alone and so needs input of the same rectangle and planes, as RequestTile
   asks for. Input and output may have different row lengths. */
static void Invert(VistrlFilterRecord* f)
{
    const int rows = f->outRect.bottom - f->outRect.top;
    const int bytes = (f->outRect.right - f->outRect.left) * (f->outHiPlane - f->outLoPlane + 1);
    int y, x;
    for (y = 0; y < rows; ++y) {
        const uint8_t* in = (const uint8_t*)f->inData + (long)y * f->inRowBytes;
        uint8_t* out = (uint8_t*)f->outData + (long)y * f->outRowBytes;
        for (x = 0; x < bytes; ++x)
            out[x] = (uint8_t)(255 - in[x]);
    }
}

/* The shared body of the tile filters. The name starts each log line, output says whether tiles
   are written, and failAt is the number of the continue call that fails, with 0 for none. */
static void Filter(int16_t selector, VistrlFilterRecord* f, intptr_t* data, int16_t* result, const char* name,
                   int output, int failAt)
{
    /* Points to a Walk only from start to finish; the parameters and prepare cases must not use
       it. */
    Walk* w = (Walk*)*data;
    *result = 0;
    switch (selector) {
    case VISTRL_FILTER_PARAMETERS:
        /* The resolution is 16.16 fixed point, so the shift logs whole dots per inch. The last
           four bytes are three of the back colour and the first of the fore colour. */
        Log("%s parameters planes=%d mode=%d size=%dx%d whole=%dx%d sig=%08x float=%d auto=%d mask=%d "
            "res=%d back=%d,%d,%d fore=%d,%d,%d bytes=%d,%d,%d,%d",
            name, f->planes, f->imageMode, f->imageSize.h, f->imageSize.v, f->wholeSize.h, f->wholeSize.v,
            f->hostSig, f->isFloating, f->autoMask, f->haveMask, f->imageHRes >> 16, f->background.red,
            f->background.green, f->background.blue, f->foreground.red, f->foreground.green, f->foreground.blue,
            f->backColor[0], f->backColor[1], f->backColor[2], f->foreColor[0]);
        break;
    case VISTRL_FILTER_PREPARE:
        Log("%s prepare maxSpace=%d bufferSpace=%d", name, f->maxSpace, f->bufferSpace);
        break;
    case VISTRL_FILTER_START:
        w = (Walk*)calloc(1, sizeof *w);
        *data = (intptr_t)w;
        w->top = f->filterRect.top;
        w->left = f->filterRect.left;
        Log("%s start", name);
        RequestTile(f, w, output);
        break;
    case VISTRL_FILTER_CONTINUE:
        w->calls++;
        /* Logged before RequestTile or Empty overwrites the rectangle, so the line shows the tile
           just delivered. */
        Log("%s continue %d,%d,%d,%d rowBytes=%d", name, f->inRect.top, f->inRect.left, f->inRect.bottom,
            f->inRect.right, f->inRowBytes);
        if (output)
            Invert(f);
        if (f->progressProc)
            f->progressProc(w->calls, 0);
        /* With failAt 2 the second call fails after its tile has been inverted too. The walk is
           not freed here but at finish, which therefore has to follow a failure. */
        if (failAt && w->calls == failAt) {
            *result = 33;
            break;
        }
        if (NextTile(f, w))
            RequestTile(f, w, output);
        else
            Empty(f);
        break;
    case VISTRL_FILTER_FINISH:
        Log("%s finish", name);
        free(w);
        *data = 0;
        break;
    default:
        *result = 1;
    }
}

EXPORT void InvertEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    Filter(selector, (VistrlFilterRecord*)block, data, result, "invert", 1, 0);
}

EXPORT void FailEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    Filter(selector, (VistrlFilterRecord*)block, data, result, "fail", 1, 2);
}

/* With output 0 the filter neither sets an output rectangle nor calls Invert, so it only walks
   over the input. */
EXPORT void LookEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    Filter(selector, (VistrlFilterRecord*)block, data, result, "look", 0, 0);
}

EXPORT void HostEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    VistrlFilterRecord* f = (VistrlFilterRecord*)block;
    /* Filter runs first, so the prepare line is in the log before the host procedure is called.
       The result stays 0: ending the run is left to the host. */
    Filter(selector, f, data, result, "host", 1, 0);
    if (selector == VISTRL_FILTER_PREPARE)
        f->hostProc(1, data);
}

/* Two planes of each pixel, one whole-plane tile. */
EXPORT void TwoPlanesEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    VistrlFilterRecord* f = (VistrlFilterRecord*)block;
    int y, x;
    (void)data;
    *result = 0;
    if (selector == VISTRL_FILTER_START) {
        f->outRect = f->filterRect;
        /* Planes 1 and 2 inclusive make two bytes per pixel in the output, hence the step of 2 * x
           below. */
        f->outLoPlane = 1;
        f->outHiPlane = 2;
    } else if (selector == VISTRL_FILTER_CONTINUE) {
        const int width = f->outRect.right - f->outRect.left;
        Log("two continue rowBytes=%d", f->outRowBytes);
        for (y = 0; y < f->outRect.bottom - f->outRect.top; ++y)
            for (x = 0; x < width; ++x) {
                uint8_t* p = (uint8_t*)f->outData + (long)y * f->outRowBytes + 2 * x;
                p[0] = 7;
                p[1] = 9;
            }
        Empty(f);
    }
}

/* ---- acquire ---- */

enum { kWidth = 40, kHeight = 30, kStrip = 10 };

/* Lives from prepare to finalize, and so across several images of one run. */
typedef struct Acquire {
    int images;
    int nextRow;
    /* The strip handed out last, owned here. The record's data points into it, so it is valid
       until the next strip or finalize. */
    uint8_t* rows;
} Acquire;

static int Planes(void) { return Option("indexed") || Option("bitmap") ? 1 : 3; }

/* All values fit a byte: at the last pixel, x 39 and y 29, red is 234, green is 232 and the
   indexed sum is 68. */
static uint8_t Sample(int x, int y, int plane)
{
    if (Option("indexed"))
        return (uint8_t)((x + y) & 255);
    switch (plane) {
    case 0: return (uint8_t)(x * 6);
    case 1: return (uint8_t)(y * 8);
    default: return 100;
    }
}

/* Fills the record with the strip from row top; data stays null past the end. */
static void Strip(VistrlAcquireRecord* a, Acquire* s, int top)
{
    const int planes = Planes();
    const int bits = Option("bitmap");
    /* A bitmap row packs 40 pixels into 5 bytes; otherwise a row has 40 bytes for each plane.
       "pad" makes the RGB row 125 bytes instead of 120. */
    const int pixelBytes = bits ? (kWidth + 7) / 8 : kWidth * planes;
    const int rowBytes = pixelBytes + (Option("pad") ? 5 : 0);
    int y, x, p;
    int bottom = top + kStrip < kHeight ? top + kStrip : kHeight;
    if (top >= kHeight) {
        a->data = NULL;
        return;
    }
    free(s->rows);
    s->rows = (uint8_t*)calloc((size_t)rowBytes * kStrip, 1);
    for (y = top; y < bottom; ++y) {
        uint8_t* row = s->rows + (size_t)(y - top) * rowBytes;
        if (bits) {
            for (x = 0; x < pixelBytes; ++x)
                row[x] = (uint8_t)((y & 1) ? 0xF0 : 0x0F);
        } else {
            for (x = 0; x < kWidth; ++x)
                for (p = 0; p < planes; ++p)
                    row[x * planes + p] = Sample(x, y, p);
        }
        /* Fills the padding with a value that would show up in the image if a reader took rows to
           be as wide as their pixels. */
        for (x = pixelBytes; x < rowBytes; ++x)
            row[x] = 0xEE;
    }
    a->theRect.top = (int16_t)top;
    a->theRect.left = 0;
    a->theRect.bottom = (int16_t)bottom;
    a->theRect.right = kWidth;
    a->loPlane = 0;
    a->hiPlane = (int16_t)(planes - 1);
    a->rowBytes = rowBytes;
    a->data = s->rows;
    /* Claims 50 columns in an image of 40, while the rows still hold only 40 pixels. */
    if (Option("badrect"))
        a->theRect.right = kWidth + 10;
    if (Option("badmap"))
        a->planeMap[1] = 7;
}

EXPORT void GradientEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    VistrlAcquireRecord* a = (VistrlAcquireRecord*)block;
    Acquire* s = (Acquire*)*data;
    int i;
    *result = 0;
    switch (selector) {
    case VISTRL_ACQUIRE_PREPARE:
        s = (Acquire*)calloc(1, sizeof *s);
        *data = (intptr_t)s;
        Log("gradient prepare maxData=%d sig=%08x modes=%d ready=%d", a->maxData, a->hostSig, a->hostModes,
            a->hostIsReady);
        /* Asks for one byte more than the host offered. */
        if (Option("greedy"))
            a->maxData += 1;
        /* Finalize is where the state is freed, so it has to be requested here. */
        a->wantFinalize = 1;
        break;
    case VISTRL_ACQUIRE_START:
        Log("gradient start res=%d map=%d,%d,%d disk=%d", a->imageHRes, a->planeMap[0], a->planeMap[1],
            a->planeMap[2], a->diskSpace);
        a->imageMode = Option("mode9") ? 9 : Option("indexed") ? VISTRL_MODE_INDEXED
                       : Option("bitmap")  ? VISTRL_MODE_BITMAP
                                           : VISTRL_MODE_RGB;
        a->imageSize.h = kWidth;
        a->imageSize.v = kHeight;
        a->depth = Option("bitmap") ? 1 : 8;
        a->planes = (int16_t)Planes();
        if (Option("res300")) {
            a->imageHRes = 300;
            a->imageVRes = 300;
        }
        /* Three different tables, so that a mix-up of the colours shows: entry 77 is 77, 178, 38. */
        for (i = 0; i < 256; ++i) {
            a->redLUT[i] = (uint8_t)i;
            a->greenLUT[i] = (uint8_t)(255 - i);
            a->blueLUT[i] = (uint8_t)(i / 2);
        }
        if (Option("swap")) {
            a->planeMap[0] = 2;
            a->planeMap[2] = 0;
        }
        s->nextRow = 0;
        s->images++;
        /* The count has already gone up: the first start sees 1 and asks for another image, the
           second sees 2 and stops. */
        a->acquireAgain = (uint8_t)(Option("again") && s->images < 2);
        break;
    case VISTRL_ACQUIRE_CONTINUE:
        if (Option("advance")) {
            /* The whole image through the host's row sink, then done. */
            for (s->nextRow = 0; s->nextRow < kHeight; s->nextRow += kStrip) {
                Strip(a, s, s->nextRow);
                if (a->advanceState() != 0) {
                    *result = 1;
                    return;
                }
            }
            /* The strips have all gone through the sink, but data still points to the last one;
               null tells the host that no rows are left to take. */
            a->data = NULL;
            break;
        }
        /* Strips begin at rows 0, 10 and 20; the fourth call begins at 30, where Strip sets data
           to null and so ends the image. */
        Strip(a, s, s->nextRow);
        s->nextRow += kStrip;
        break;
    case VISTRL_ACQUIRE_FINISH:
        /* Nothing is freed here, as another image may follow in the same run. */
        Log("gradient finish");
        break;
    case VISTRL_ACQUIRE_FINALIZE:
        Log("gradient finalize images=%d", s->images);
        free(s->rows);
        free(s);
        *data = 0;
        break;
    default:
        *result = 1;
    }
}

EXPORT void ExportEntry(int16_t selector, void* block, intptr_t* data, int16_t* result)
{
    (void)block;
    (void)data;
    /* The line in the log would give away a call that should not happen. */
    Log("export called %d", selector);
    *result = 0;
}
