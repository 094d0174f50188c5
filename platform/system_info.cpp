#include "platform/system_info.h"

#include "platform/volume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace {

struct State {
    LocaleInfo locale;
    SystemInfoOverrides overrides;
    std::function<void()> beep;
    int lastFileError = 0;
} state;

}  // namespace

const LocaleInfo& GetLocaleInfo() { return state.locale; }
void SetLocaleInfo(const LocaleInfo& info) { state.locale = info; }

std::string ListSeparatorFor(const std::string& decimal) { return decimal == "," ? ";" : ","; }

std::uint64_t PhysicalMemoryKb()
{
    if (state.overrides.physicalMemoryKb)
        return state.overrides.physicalMemoryKb();
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1024;
}

std::optional<std::uint64_t> FreeSpaceKb(const std::filesystem::path& folder)
{
    if (state.overrides.freeSpaceKb)
        return state.overrides.freeSpaceKb(folder);
    bool ok = false;
    const std::uint64_t bytes = VolumeFreeBytes(folder.string(), &ok);
    if (!ok)
        return std::nullopt;
    return bytes / 1024;
}

std::optional<std::uint64_t> VolumeId(const std::filesystem::path& path)
{
    if (state.overrides.volumeId)
        return state.overrides.volumeId(path);
    std::uint64_t id = 0;
    if (!VolumeIdOf(path.string(), &id))
        return std::nullopt;
    return id;
}

std::filesystem::path ProgramFolder()
{
    if (state.overrides.programFolder)
        return state.overrides.programFolder();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return CurrentFolder();
    return exe.parent_path();
}

std::filesystem::path CurrentFolder()
{
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : p;
}

bool SetCurrentFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    return !ec;
}

int LastFileError() { return state.lastFileError; }
void SetLastFileError(int error) { state.lastFileError = error; }

void SetSystemInfoOverrides(SystemInfoOverrides overrides) { state.overrides = std::move(overrides); }

void MessageBeep()
{
    if (state.beep)
        state.beep();
}

void SetBeepHandler(std::function<void()> handler) { state.beep = std::move(handler); }

void ResetSystemInfoForTests()
{
    state.locale = LocaleInfo{};
    state.overrides = SystemInfoOverrides{};
    state.beep = nullptr;
    state.lastFileError = 0;
}
