/*
 * Fills the dispatch tables of the readers and writers by calling one register function after
 * another; GifRegister, for instance, enters both a reader and a writer under its format code.
 */
#include "formats/formats_startup.h"

#include "formats/bmp_format.h"
#include "formats/eps_format.h"
#include "formats/gif_format.h"
#include "formats/import_filter.h"
#include "formats/jpeg_format.h"
#include "formats/pcx_format.h"
#include "formats/pict_format.h"
#include "formats/photo_cd_format.h"
#include "formats/reader_dispatch.h"
#include "formats/targa_format.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"

void FileFormatsStartup()
{
    BmpRegister();
    EpsRegister();
    GifRegister();
    ImportRegister();
    JpegRegister();
    PcxRegister();
    PictRegister();
    PcdRegister();
    TgaRegister();
    TiffRegister();
    TiffWriterRegister();
}
