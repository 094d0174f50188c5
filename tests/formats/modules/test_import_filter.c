/*
 * A graphics import filter module of the program's own interface, for the
 * tests: the file it is given holds a metafile's bytes, which it hands back
 * as its picture. Each call is appended as a line to the file named by the
 * environment variable VISTRL_TEST_FILTER_LOG, so a test sees what the
 * program asked and in which order.
 * A file that starts with "FAIL" makes ImportGr fail.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/import_filter_module.h"

#define EXPORT __attribute__((visibility("default")))

static void Log(const char* line)
{
    const char* log = getenv("VISTRL_TEST_FILTER_LOG");
    FILE* f;
    if (!log)
        return;
    f = fopen(log, "a");
    if (!f)
        return;
    fprintf(f, "%s\n", line);
    fclose(f);
}

static void ReleasePicture(const uint8_t* metafile)
{
    free((void*)metafile);
    Log("release");
}

EXPORT int32_t GetFilterInfo(int16_t interfaceVersion, const char* init, uint32_t* preferences,
                             const void* fileTypes)
{
    char line[64];
    snprintf(line, sizeof line, "info %d %d %d", interfaceVersion, init != NULL, fileTypes != NULL);
    Log(line);
    if (preferences)
        *preferences = 0x5150;
    return 0;
}

EXPORT int32_t GetFilterPref(void* instance, void* window, uint32_t preferences, int16_t reason)
{
    char line[64];
    (void)instance;
    (void)window;
    snprintf(line, sizeof line, "pref %x %d", (unsigned)preferences, reason);
    Log(line);
    return 0;
}

EXPORT int32_t ImportGr(void* context, const VistrlFilterFile* file, VistrlFilterPicture* picture,
                        uint32_t preferences)
{
    char line[64];
    FILE* in;
    long size;
    uint8_t* bytes;
    (void)context;
    if (!file || !file->path || !picture)
        return 1;
    snprintf(line, sizeof line, "import %x %u", (unsigned)preferences, (unsigned)picture->abiVersion);
    Log(line);
    if (picture->abiVersion != VISTRL_FILTER_ABI_VERSION)
        return 2;
    in = fopen(file->path, "rb");
    if (!in)
        return 3;
    if (fseek(in, 0, SEEK_END) != 0 || (size = ftell(in)) <= 0 || fseek(in, 0, SEEK_SET) != 0) {
        fclose(in);
        return 4;
    }
    bytes = malloc((size_t)size);
    if (!bytes || fread(bytes, 1, (size_t)size, in) != (size_t)size) {
        free(bytes);
        fclose(in);
        return 5;
    }
    fclose(in);
    picture->metafile = bytes;
    picture->metafileSize = (uint32_t)size;
    picture->release = ReleasePicture;
    return size >= 4 && memcmp(bytes, "FAIL", 4) == 0 ? 6 : 0;
}
