#ifndef VISTRL_PLUGIN_MODULE_H
#define VISTRL_PLUGIN_MODULE_H
/*
 * What a plug-in module is to this program: a shared object (ELF, loaded
 * with dlopen) named "*.8b*" in the plug-in folder ("Plugins"/"PlugInPath").
 * It exports, with C linkage:
 *
 *   const VistrlPluginResource* VistrlPluginResources(uint32_t abiVersion,
 *                                                     uint32_t* count);
 *       Its description: a table of *count resources, each a type ("PiPL",
 *       or the older "_8BAM", "_8BFM", "_8BEM" with "PiMI"), an id or a
 *       name, and bytes laid out as the common plug-in interface lays out
 *       those resources (little-endian). The program copies what it needs
 *       while scanning. A module answers null for an abiVersion it was not
 *       built for.
 *
 *   one entry procedure per described plug-in, of type VistrlPluginEntry,
 *       under the name its description gives ('wx86' property, or
 *       "ENTRYPOINT<n>" for the older description with id n).
 *
 * The entry procedure gets a selector, the parameter block of its kind
 * (VistrlFilterRecord for filters, VistrlAcquireRecord for acquire modules),
 * the address of its private data word (kept by the program between the
 * calls of one run) and the address of its result (0 means success).
 *
 * The records keep the common interface's field names and order, with the
 * native sizes of pointers. A module is code run inside the program: it is
 * loaded only from the plug-in folder, only as a regular file owned by the
 * user or by root that no one else may write.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VISTRL_PLUGIN_ABI_VERSION 1

/* Filter selectors. */
#define VISTRL_FILTER_PARAMETERS 1
#define VISTRL_FILTER_PREPARE 2
#define VISTRL_FILTER_START 3
#define VISTRL_FILTER_CONTINUE 4
#define VISTRL_FILTER_FINISH 5

/* Acquire selectors. */
#define VISTRL_ACQUIRE_START 1
#define VISTRL_ACQUIRE_CONTINUE 2
#define VISTRL_ACQUIRE_FINISH 3
#define VISTRL_ACQUIRE_PREPARE 4
#define VISTRL_ACQUIRE_FINALIZE 5

/* Image modes of the records. */
#define VISTRL_MODE_BITMAP 0
#define VISTRL_MODE_GREY 1
#define VISTRL_MODE_INDEXED 2
#define VISTRL_MODE_RGB 3
#define VISTRL_MODE_CMYK 4

/* The host's signature, bytes "CrA." in memory order. */
#define VISTRL_HOST_SIGNATURE 0x2E417243u

typedef struct VistrlPluginResource {
    char type[8];         /* "PiPL", "_8BFM", ...: NUL-terminated */
    int32_t id;           /* the resource's number, when name is null */
    const char* name;     /* a resource named by text instead (skipped by the older description) */
    const uint8_t* data;
    uint32_t size;
} VistrlPluginResource;

typedef const VistrlPluginResource* (*VistrlPluginResourcesProc)(uint32_t abiVersion, uint32_t* count);
typedef void (*VistrlPluginEntry)(int16_t selector, void* block, intptr_t* data, int16_t* result);

typedef struct VistrlRect {
    int16_t top, left, bottom, right;
} VistrlRect;

typedef struct VistrlPoint {
    int16_t v, h;
} VistrlPoint;

typedef struct VistrlRGBColor {
    uint16_t red, green, blue;
} VistrlRGBColor;

typedef int32_t VistrlFixed; /* 16.16 */

/* The block behind a handle: the data and the marker 'FOTO'. */
typedef struct VistrlHandleBlock {
    void* data;
    uint32_t marker;
} VistrlHandleBlock;
typedef VistrlHandleBlock* VistrlHandle;
typedef struct VistrlBufferBlock* VistrlBufferID;

typedef uint8_t (*VistrlAbortProc)(void);
typedef void (*VistrlProgressProc)(int32_t done, int32_t total);
typedef void (*VistrlHostProc)(int16_t selector, intptr_t* data);
typedef int16_t (*VistrlAdvanceStateProc)(void);

typedef struct VistrlBufferProcs {
    int16_t bufferProcsVersion; /* 2 */
    int16_t numBufferProcs;     /* 5 */
    int16_t (*allocateProc)(int32_t size, VistrlBufferID* bufferID);
    void* (*lockProc)(VistrlBufferID bufferID, uint8_t moveHigh);
    void (*unlockProc)(VistrlBufferID bufferID);
    void (*freeProc)(VistrlBufferID bufferID);
    int32_t (*spaceProc)(void);
} VistrlBufferProcs;

typedef struct VistrlHandleProcs {
    int16_t handleProcsVersion; /* 1 */
    int16_t numHandleProcs;     /* 7, six filled */
    VistrlHandle (*newProc)(int32_t size);
    void (*disposeProc)(VistrlHandle h);
    int32_t (*getSizeProc)(VistrlHandle h);
    int16_t (*setSizeProc)(VistrlHandle h, int32_t newSize);
    void* (*lockProc)(VistrlHandle h, uint8_t moveHigh);
    void (*unlockProc)(VistrlHandle h);
    void* recoverSpaceProc; /* not filled */
} VistrlHandleProcs;

/* The first field of what platformData points at: the window of the view
   (filters) or of the program (acquire modules). */
typedef struct VistrlPlatformData {
    void* window;
} VistrlPlatformData;

typedef struct VistrlFilterRecord {
    int32_t serialNumber;
    VistrlAbortProc abortProc;
    VistrlProgressProc progressProc;
    VistrlHandle parameters;
    VistrlPoint imageSize;
    int16_t planes;
    VistrlRect filterRect;
    VistrlRGBColor background;
    VistrlRGBColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    VistrlRect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    VistrlRect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    uint8_t isFloating;
    uint8_t haveMask;
    uint8_t autoMask;
    VistrlRect maskRect;
    void* maskData;
    int32_t maskRowBytes;
    uint8_t backColor[4];
    uint8_t foreColor[4];
    uint32_t hostSig;
    VistrlHostProc hostProc;
    int16_t imageMode;
    VistrlFixed imageHRes;
    VistrlFixed imageVRes;
    VistrlPoint floatCoord;
    VistrlPoint wholeSize;
    VistrlPlatformData* platformData;
    VistrlBufferProcs* bufferProcs;
    VistrlHandleProcs* handleProcs;
} VistrlFilterRecord;

typedef struct VistrlAcquireRecord {
    int32_t serialNumber;
    VistrlAbortProc abortProc;
    VistrlProgressProc progressProc;
    int32_t maxData;
    int16_t imageMode;
    VistrlPoint imageSize;
    int16_t depth;
    int16_t planes;
    VistrlFixed imageHRes;
    VistrlFixed imageVRes;
    uint8_t redLUT[256];
    uint8_t greenLUT[256];
    uint8_t blueLUT[256];
    void* data;
    VistrlRect theRect;
    int16_t loPlane;
    int16_t hiPlane;
    int16_t colBytes;
    int32_t rowBytes;
    uint8_t acquireAgain;
    uint8_t canTranspose;
    uint8_t needTranspose;
    int16_t vRefNum;
    char filename[256];
    int32_t diskSpace;
    void* spaceProc;
    int16_t monitor[8];
    uint32_t hostSig;
    VistrlHostProc hostProc;
    int16_t hostModes;
    int16_t planeMap[16];
    uint8_t wantFinalize;
    uint8_t hostIsReady; /* the host sets it to 1 */
    VistrlAdvanceStateProc advanceState;
    VistrlPlatformData* platformData;
    VistrlBufferProcs* bufferProcs;
    VistrlHandleProcs* handleProcs;
} VistrlAcquireRecord;

#ifdef __cplusplus
}
#endif

#endif
