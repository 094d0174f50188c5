#ifndef VISTRL_IMPORT_FILTER_MODULE_H
#define VISTRL_IMPORT_FILTER_MODULE_H
/*
 * What a graphics import filter module is to this program: a shared object
 * (ELF, loaded with dlopen) that turns a file of some drawing format into a
 * Windows metafile. It exports three functions with C linkage under these
 * exact names; only ImportGr is required.
 *
 *   int32_t GetFilterInfo(int16_t interfaceVersion, const char* init,
 *                         uint32_t* preferences, const void* fileTypes);
 *       Called once per preference word while that word is 0, with
 *       interfaceVersion VISTRL_FILTER_INTERFACE_VERSION, init and fileTypes
 *       null. The filter may store a nonzero preference value of its own.
 *
 *   int32_t GetFilterPref(void* instance, void* window, uint32_t preferences,
 *                         int16_t reason);
 *       Called right after GetFilterInfo, reason 1; instance and window are
 *       null here (a module shows no windows of its own). The result is
 *       ignored.
 *
 *   int32_t ImportGr(void* context, const VistrlFilterFile* file,
 *                    VistrlFilterPicture* picture, uint32_t preferences);
 *       Reads file->path and answers 0 with picture->metafile pointing at
 *       picture->metafileSize bytes of a Windows metafile (with or without
 *       its placeable header), or nonzero for failure. context is null. The
 *       program copies the bytes and then calls picture->release (when not
 *       null) with the same pointer, exactly once, whatever it thinks of the
 *       bytes. A module refuses (nonzero) a picture->abiVersion it does not
 *       know.
 *
 * The ABI version names the layout of the two structures below; it grows
 * whenever they change. Modules must be built for the program's pointer
 * size. A module is code run inside the program: it is loaded only from the
 * filter folder, only as a regular file owned by the user or by root that
 * no one else may write.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VISTRL_FILTER_INTERFACE_VERSION 2
#define VISTRL_FILTER_ABI_VERSION 1

/* The file to read. */
typedef struct VistrlFilterFile {
    uint16_t flags;    /* 0 */
    uint16_t fileType; /* 0 */
    uint32_t handle;   /* 0 */
    const char* path;  /* UTF-8, NUL-terminated */
} VistrlFilterFile;

/* The picture a filter makes. */
typedef struct VistrlFilterPicture {
    uint32_t abiVersion; /* set by the program: VISTRL_FILTER_ABI_VERSION */
    const uint8_t* metafile;
    uint32_t metafileSize;
    void (*release)(const uint8_t* metafile);
} VistrlFilterPicture;

typedef int32_t (*VistrlGetFilterInfo)(int16_t interfaceVersion, const char* init, uint32_t* preferences,
                                       const void* fileTypes);
typedef int32_t (*VistrlGetFilterPref)(void* instance, void* window, uint32_t preferences, int16_t reason);
typedef int32_t (*VistrlImportGr)(void* context, const VistrlFilterFile* file, VistrlFilterPicture* picture,
                                  uint32_t preferences);

#ifdef __cplusplus
}
#endif

#endif
