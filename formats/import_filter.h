#pragma once
// Graphics import filters (format code 203): a file in a drawing format the
// program does not read itself is turned into a Windows metafile by the
// filter module chosen for its extension, measured, and played into a 24-bit
// picture that the reader dispatcher takes row by row. Windows metafiles
// themselves are read by the program's own filter, which needs no module.
//
// Filter modules follow our own interface (formats/import_filter_module.h)
// and are loaded from the filter folder: the program's folder and the folder
// named by string 1377. A filter's library is a plain file name inside it.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "formats/reader_dispatch.h"
#include "platform/resource_table.h"

class CFileStream;

// The name of the filter modules' folder inside the program's folder.
constexpr std::uint32_t kStringFilterFolder = rid::str::kFilterFolder;
// The library name of the program's own metafile filter, which loads no
// module (a module's name is never empty).
constexpr std::string_view kBuiltinFilterLibrary = "";

// The callbacks of format 203.
FormatCallbacks ImportFilterCallbacks();
// Registers them with the reader dispatcher.
void ImportRegister();

// Where the preference word of the caller (a document or a catalog entry)
// is: a filter's preferences are asked for once per word, while it is 0. Null
// (the default): every read asks again.
void ImportFilterSetOutput(std::uint32_t* preferences);

// For a filter chosen to be measured only: 1 with the stand-in picture's
// description in *out, else 0 (also for a filter chosen for reading).
int ImportFilterProbe(CFileStream* file, ImageBuffer* out);

// The folder filter modules are loaded from.
std::filesystem::path ImportFilterFolder();
// The path of a filter's module; empty when the name is not one plain file
// name (a name with a folder in it, "." or "..").
std::filesystem::path ImportFilterModulePath(std::string_view library);
