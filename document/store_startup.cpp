#include "document/store_startup.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "platform/resource_table.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/system_info.h"
#include "platform/worker_pool.h"
#include "core/status_subject.h"
#include "core/ui_state.h"
#include "store/memory_limits.h"
#include "store/spill_file.h"

namespace {

constexpr std::uint64_t kSystemReserveKB = 2560;
constexpr std::uint64_t kFloorKB = kMemoryFloorKB;
constexpr std::uint64_t kUnknownMachineKB = 2048;
constexpr std::uint64_t kMinMemoryCeilingKB = 4096;
constexpr std::uint64_t kSmallMachineKB = 8192;
constexpr std::uint64_t kSmallMachineMaxKB = 2048;
constexpr int kDefaultMaxPercent = 75;
constexpr std::size_t kSpillFolderChars = 126;

// A "%ld" scan of the text: leading blanks, optional sign, digits; nothing
// when no number starts the text. Out of range saturates.
std::optional<std::int64_t> ScanNumber(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return text[i] == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (error != std::errc())
        return std::nullopt;
    return value;
}

std::uint64_t Clamp(std::int64_t value, std::uint64_t low, std::uint64_t high)
{
    if (value < 0 || static_cast<std::uint64_t>(value) < low)
        return low;
    return std::min(static_cast<std::uint64_t>(value), std::max(low, high));
}

std::int32_t Store32(std::uint64_t value)
{
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// The folder's name cut to the record's field without splitting a character.
std::string CutFolder(const std::string& folder)
{
    if (folder.size() <= kSpillFolderChars)
        return folder;
    std::size_t end = kSpillFolderChars;
    while (end > 0 && (static_cast<unsigned char>(folder[end]) & 0xC0) == 0x80)
        --end;
    return folder.substr(0, end);
}

void SetFolder(char* field, const std::string& folder)
{
    const std::size_t n = std::min(folder.size(), kSpillFolderChars);
    std::memcpy(field, folder.data(), n);
    field[n] = '\0';
}

// Whether a file can be made in the folder (it is removed again).
bool ProbeFolder(const std::string& folder)
{
    std::string path;
    const int fd = SpillFileCreate(folder, &path);
    if (fd < 0)
        return false;
    SpillFileClose(fd);
    SpillFileDelete(path);
    return true;
}

// What a spill folder gives the store: the space kept free and the least
// the spill file may grow to, in KB.
struct SpillFigures {
    std::uint64_t reserve = 0;
    std::uint64_t minimum = 0;
};

// A folder that cannot take a spill file, and why.
struct SpillRefusal {
    std::string folder;
    bool noFile = false;         // no file can be made there
    std::uint64_t freeKB = 0;    // otherwise: the space it has
    std::uint64_t neededKB = 0;  // and the space the file and the reserve need
};

// The figures of a folder as the settings ask: the reserve is kept from the
// free space and the file needs its minimum (at least 1024 KB) beside it.
// Nothing, with the reason, when no file can be made or the space is short.
std::optional<SpillFigures> Examine(const std::string& folder, std::int32_t optionReserve, std::int32_t optionMinimum,
                                    SpillRefusal* refusal)
{
    const auto free = FreeSpaceKb(folder);
    if (!free || !ProbeFolder(folder)) {
        refusal->noFile = true;
        return std::nullopt;
    }
    SpillFigures figures;
    const auto wantedReserve = static_cast<std::uint64_t>(std::max(optionReserve, 0));
    const auto wantedMinimum = static_cast<std::uint64_t>(std::max(optionMinimum, 0));
    figures.reserve = std::min(*free, wantedReserve);
    figures.minimum = std::min(*free - figures.reserve, wantedMinimum);
    if (figures.minimum < kMinimumSpillKB) {
        refusal->freeKB = *free;
        refusal->neededKB = wantedReserve + kMinimumSpillKB;
        return std::nullopt;
    }
    return figures;
}

// The refused folders, each with its reason, for a message.
std::string RefusalText(const std::vector<SpillRefusal>& refused)
{
    std::string text = LoadResString(rid::str::kSpillFolderRefused);
    for (const SpillRefusal& r : refused) {
        text += "\n\n" + r.folder + "\n";
        text += r.noFile ? LoadResString(rid::str::kSpillFolderNoFile)
                         : UiFormatTwoNumbers(LoadResString(rid::str::kSpillFolderNoRoom),
                                              static_cast<std::int64_t>(r.freeKB),
                                              static_cast<std::int64_t>(r.neededKB));
    }
    return text;
}

// Whether the start put a spill file elsewhere than the settings say.
bool foldersReplaced = false;

}  // namespace

bool SpillFoldersReplacedAtStart() { return foldersReplaced; }

void SpillFoldersSettled() { foldersReplaced = false; }

std::uint64_t PhysicalMemoryFigure(std::uint64_t physicalKB)
{
    if (physicalKB == 0)
        return kUnknownMachineKB;
    return physicalKB > kSystemReserveKB + kFloorKB ? physicalKB - kSystemReserveKB : kFloorKB;
}

void LoadMemorySettings(const Profile& profile, OptionRecord* options, std::uint64_t p)
{
    const std::string folder1 = CutFolder(profile.getString(kMemorySection, "SpillFile1", SpillDefaultFolder()));
    const std::string folder2 = CutFolder(profile.getString(kMemorySection, "SpillFile2", ""));
    SetFolder(options->spillFolder1, folder1);
    SetFolder(options->spillFolder2, folder2);

    // The figures are scanned one after another into one number, so a text
    // that does not scan keeps the figure read before it.
    std::int64_t number = static_cast<std::int64_t>(kFloorKB);
    auto read = [&](const char* key, const char* fallback) {
        if (const auto value = ScanNumber(profile.getString(kMemorySection, key, fallback)))
            number = *value;
        return number;
    };
    options->minSysMemory = Store32(Clamp(read("MinSysMemory", "1024"), kFloorKB, kMinMemoryCeilingKB));
    std::int64_t maximum = read("MaxSysMemory", "0");
    if (maximum == 0)
        maximum = static_cast<std::int64_t>(std::min<std::uint64_t>(p, INT64_MAX / 100) * kDefaultMaxPercent / 100);
    std::uint64_t max = Clamp(maximum, kFloorKB, std::numeric_limits<std::uint64_t>::max());
    if (p < kSmallMachineKB)
        max = kSmallMachineMaxKB;
    options->maxSysMemory = Store32(std::min(max, p));
    options->spillFile1Reserve = Store32(Clamp(read("SpillFile1Reserve", "4096"), kFloorKB, p));
    options->spillFile2Reserve = Store32(Clamp(read("SpillFile2Reserve", "4096"), kFloorKB, p));
    options->spillFile1Min = Store32(Clamp(read("SpillFile1Min", "1024"), kFloorKB, p));
    options->spillFile2Min = Store32(Clamp(read("SpillFile2Min", "1024"), kFloorKB, p));
}

int LoadWorkerSetting(const Profile& profile)
{
    const std::optional<std::int64_t> n = ScanNumber(profile.getString(kMemorySection, kWorkerThreadsValue, "0"));
    if (!n || *n <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(*n, kWorkersMost));
}

Status StartImageStore()
{
    const std::uint64_t p = PhysicalMemoryFigure(PhysicalMemoryKb());
    OptionRecord* options = OptionsGet();
    LoadMemorySettings(ProfileCurrent(), options, p);
    WorkersSetCount(LoadWorkerSetting(ProfileCurrent()));

    std::array<std::string, 2> folders;
    std::array<std::uint64_t, kTmmMaxSpillFiles> minimum{}, reserve{};
    int count = 0;
    std::vector<SpillRefusal> refused;

    // The first spill file goes to the folder the settings name, else to the
    // user's cache folder, else to the system's temporary folder: a folder
    // that cannot take it must not keep the program from starting.
    const std::string named = options->spillFolder1;
    std::vector<std::string> candidates;
    for (const std::string& folder : {named, SpillDefaultFolder(), SpillTemporaryFolder()})
        if (!folder.empty() && std::find(candidates.begin(), candidates.end(), folder) == candidates.end())
            candidates.push_back(folder);
    std::optional<SpillFigures> first;
    std::string folder1;
    for (const std::string& folder : candidates) {
        SpillRefusal refusal{folder};
        first = Examine(folder, options->spillFile1Reserve, options->spillFile1Min, &refusal);
        if (first) {
            folder1 = folder;
            break;
        }
        refused.push_back(refusal);
    }
    if (!first) {
        ShowStatusError(kStatusSpillTooSmall, kStatusSpillTooSmall, RefusalText(refused));
        return -1;
    }
    // The record names the folder in use (empty: the cache folder), which the
    // memory dialog shows; a second folder goes with a first one refused.
    const bool ownFirst = folder1 == named;
    SetFolder(options->spillFolder1, folder1 == SpillDefaultFolder() ? std::string() : folder1);
    folders[count] = folder1;
    reserve[count] = first->reserve;
    minimum[count++] = first->minimum;

    const std::string folder2 = options->spillFolder2;
    if (!folder2.empty() && ownFirst) {
        // A second file on the same disk would only split the same space.
        const auto volume1 = VolumeId(folder1);
        const auto volume2 = VolumeId(folder2);
        SpillRefusal refusal{folder2};
        if (volume2 && volume2 == volume1) {
            // Not counted, and no fault of the folder's.
        } else if (const auto second = Examine(folder2, options->spillFile2Reserve, options->spillFile2Min, &refusal)) {
            folders[count] = folder2;
            reserve[count] = second->reserve;
            minimum[count++] = second->minimum;
        } else {
            refused.push_back(refusal);
            options->spillFolder2[0] = '\0';
        }
    } else {
        options->spillFolder2[0] = '\0';
    }
    foldersReplaced = !refused.empty();

    // Spill files of copies that were killed would fill the disk over time.
    for (int i = 0; i < count; ++i)
        SpillRemoveStale(folders[i]);
    TmmSetSpillDrives(std::span<const std::string>(folders.data(), static_cast<std::size_t>(count)));
    TmmSetMemoryLimits(static_cast<std::uint64_t>(options->minSysMemory),
                       static_cast<std::uint64_t>(options->maxSysMemory), minimum, reserve);
    if (Status s = ImgBufStartup(); s < 0) {
        // The store cannot start, so the program cannot: the user must learn
        // why, and where the spill files were to go.
        std::string where;
        for (int i = 0; i < count; ++i)
            where += (i ? "\n" : "") + folders[i];
        ShowStatusError(s, s, where);
        return s;
    }
    ImgBufInstallStorageHooks();
    SetCurrentViewContext(nullptr);
    // Told once the files have their place, which the message names.
    if (!refused.empty()) {
        std::string text = RefusalText(refused);
        text += "\n\n" + LoadResString(rid::str::kSpillFolderInstead) + "\n" + folder1;
        (void)MessageShowText({}, text);
    }
    return kStatusOk;
}

void StopImageStore()
{
    ImgBufShutdown();
    WorkersShutdown();
}
