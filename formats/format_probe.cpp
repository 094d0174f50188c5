#include "formats/format_probe.h"

#include "formats/bmp_format.h"
#include "formats/eps_format.h"
#include "formats/format_codes.h"
#include "formats/gif_format.h"
#include "formats/import_filter.h"
#include "formats/jpeg_format.h"
#include "formats/open_image.h"
#include "formats/pcx_format.h"
#include "formats/photo_cd_format.h"
#include "formats/pict_format.h"
#include "formats/targa_format.h"
#include "formats/tiff_reader.h"
#include "store/file_stream.h"

static_assert(kFormatProbeOrder[0] == kFormatTiff && kFormatProbeOrder[1] == kFormatBmp &&
              kFormatProbeOrder[2] == kFormatEps && kFormatProbeOrder[3] == kFormatGif &&
              kFormatProbeOrder[4] == kFormatJpeg && kFormatProbeOrder[5] == kFormatPict &&
              kFormatProbeOrder[6] == kFormatPcx && kFormatProbeOrder[7] == kFormatTarga &&
              kFormatProbeOrder[8] == kFormatImport);

int FormatProbe(std::int16_t code, CFileStream* file, std::string_view path, ImageBuffer* out)
{
    if (!file || !out)
        return 0;
    *out = ImageBuffer{};
    file->SeekToStart();
    switch (code) {
    case kFormatTiff: return TiffProbe(file, out);
    case kFormatPcx: return PcxProbe(file, out);
    case kFormatEps: return EpsProbe(file, out);
    case kFormatPict: return PictProbe(file, out);
    case kFormatGif: return GifProbe(file, out);
    case kFormatBmp: return BmpProbe(file, out);
    case kFormatJpeg: return JpegProbe(file, out);
    case kFormatPhotoCd: return PcdProbe(file, out);
    case kFormatTarga: return TgaProbe(file, out);
    case kFormatImport:
        // A filter reads only the files of its extension.
        return FormatCodeForPath(path) == kFormatImport ? ImportFilterProbe(file, out) : 0;
    default: return 0;
    }
}

std::int16_t FormatDetect(CFileStream* file, std::string_view path, std::int16_t guess, ImageBuffer* out)
{
    if (guess != kFormatNotFound && FormatProbe(guess, file, path, out) == 1)
        return guess;
    for (const std::int16_t code : kFormatProbeOrder)
        if (code != guess && FormatProbe(code, file, path, out) == 1)
            return code;
    return kFormatNotFound;
}
