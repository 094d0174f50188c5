#pragma once
// rc-lite: the subset of the resource-script language the resource library is
// written in, parsed into the records of the pack (platform/resource_pack_format.h).

#include "platform/resource_pack_format.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rescomp {

// Every error the compiler reports: "file:line: message".
class CompileError : public std::runtime_error {
public:
    CompileError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + message)
    {
    }
};

struct Resource {
    ResourceType type;
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
    std::string file;  // where it was defined, for later messages
    int line = 0;
};

struct CompileResult {
    // Keyed by (type, id), so the pack's directory comes out sorted.
    std::map<std::pair<std::uint16_t, std::uint32_t>, Resource> resources;
    std::vector<std::string> warnings;
};

// Compiles the script and everything it includes. Throws CompileError.
CompileResult CompileScript(const std::filesystem::path& script);

// Checks that every "type number" line of the manifest is present. Throws CompileError.
void CheckManifest(const std::filesystem::path& manifest, const CompileResult& result);

// The pack file's bytes.
std::vector<std::uint8_t> BuildPack(const CompileResult& result);

// Name of a resource type as the manifest and messages write it ("bitmap").
const char* TypeName(ResourceType type);

}  // namespace rescomp
