#include "platform/sane_twain.h"

#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/cursors.h"
#include "platform/messages.h"
#include "platform/no_memory.h"
#include "platform/profile.h"
#include "platform/scan_file.h"
#include "platform/window.h"

namespace {

// The library's entry points.
struct SaneApi {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
    void (*exit)() = nullptr;
    SANE_Status (*getDevices)(const SANE_Device***, SANE_Bool) = nullptr;
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*) = nullptr;
    void (*close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor* (*getOption)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*controlOption)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
    SANE_Status (*getParameters)(SANE_Handle, SANE_Parameters*) = nullptr;
    SANE_Status (*start)(SANE_Handle) = nullptr;
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
    void (*cancel)(SANE_Handle) = nullptr;
};

// The library stays loaded once found: its backends keep process-wide state
// that an unload in the middle of a run would leave dangling.
const SaneApi* LoadApi()
{
    static SaneApi api;
    static bool tried = false;
    static bool complete = false;
    if (tried)
        return complete ? &api : nullptr;
    tried = true;
    void* library = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto bind = [library](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        return slot != nullptr;
    };
    complete = bind(api.init, "sane_init") && bind(api.exit, "sane_exit") &&
               bind(api.getDevices, "sane_get_devices") && bind(api.open, "sane_open") &&
               bind(api.close, "sane_close") && bind(api.getOption, "sane_get_option_descriptor") &&
               bind(api.controlOption, "sane_control_option") && bind(api.getParameters, "sane_get_parameters") &&
               bind(api.start, "sane_start") && bind(api.read, "sane_read") && bind(api.cancel, "sane_cancel");
    return complete ? &api : nullptr;
}

// The source the user chose last is the manager's default, kept in the settings.
constexpr std::string_view kProfileScanner = "Scanner";
constexpr std::string_view kProfileSource = "Source";

std::string DefaultSourceName() { return ProfileCurrent().getString(kProfileScanner, kProfileSource, ""); }

void SetDefaultSourceName(const std::string& name)
{
    (void)ProfileCurrent().writeString(kProfileScanner, kProfileSource, name);
}

// Reads in a row that may bring nothing before the device is taken as stopped.
constexpr int kMostEmptyReads = 1000;
// The largest three-pass scan written to a file: its first two frames are
// held in memory (two bytes a pixel) until the third arrives.
constexpr std::size_t kMostHeldPixels = std::size_t{128} << 20;
// A scan read whole before it is handed over (one of unknown length, or of
// 16 bits a sample): at most the rows of the largest image, and as many
// bytes as a three-pass scan may hold.
constexpr std::int64_t kMostHeldRows = 32767;
constexpr std::size_t kMostHeldBytes = 2 * kMostHeldPixels;
// The pieces such a scan is read in.
constexpr std::size_t kHoldReadBytes = std::size_t{64} << 10;
// A scan ended with no more than this left of its frame is read to its end
// before the device is told to cancel. A cancel stops the device's reader
// wherever it is; the test device's reader, stopped in a write, can die
// holding a lock of the C library that the process's exit then waits for.
// Reading a short rest costs less than that; a long one is cut off.
constexpr std::int64_t kDrainMostBytes = std::int64_t{8} << 20;

constexpr int kUsualResolutions[] = {50, 75, 100, 150, 200, 300, 400, 600, 1200};

class SaneSourceManager final : public TwainSourceManager {
public:
    SaneSourceManager(const SaneApi& api, ScannerInterface ui) : api_(api), ui_(std::move(ui)) {}
    ~SaneSourceManager() override
    {
        CloseSource();
        if (initialised_)
            api_.exit();
    }

    TW_UINT16 Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dataGroup, TW_UINT16 dataType,
                    TW_UINT16 message, void* data) override;

private:
    TW_UINT16 Parent(TW_UINT16 message, void* data);
    TW_UINT16 Identity(TW_UINT16 message, TW_IDENTITY* identity);
    TW_UINT16 UserInterface(TW_UINT16 message, TW_USERINTERFACE* ui);
    TW_UINT16 Event(TW_EVENT* event);
    TW_UINT16 Capability(TW_UINT16 message, TW_CAPABILITY* capability);
    TW_UINT16 ImageInfo(TW_IMAGEINFO* info);
    TW_UINT16 SetupMemory(TW_SETUPMEMXFER* setup);
    TW_UINT16 MemoryBlock(TW_IMAGEMEMXFER* block);
    TW_UINT16 Pending(TW_UINT16 message, TW_PENDINGXFERS* pending);
    TW_UINT16 SetupFile(TW_UINT16 message, TW_SETUPFILEXFER* setup);
    TW_UINT16 FileTransfer();
    bool WriteFile();
    // Reads exactly bytes of the scan; false when it ends or fails first.
    bool ReadWhole(SANE_Byte* out, std::size_t bytes);
    bool TakesScan(const SANE_Parameters& p) const;
    bool NextFrame();
    // Reads the whole single-pass scan into held_, at 8 bits a sample, and
    // gives params_ its length; false when it fails or is too large.
    bool HoldScan();

    std::vector<const SANE_Device*> Devices();
    void FillIdentity(TW_IDENTITY* identity, const SANE_Device& device, std::size_t index) const;
    void CloseSource();
    bool Start();
    void DrainScan();
    void EndScan();
    void Post(TW_UINT16 twMessage);
    int FindOption(const char* name) const;
    ScannerSourceDialog MakeDialog();
    void ApplyChoices(const std::vector<std::string>& modes, const std::vector<int>& resolutions,
                      const std::vector<std::string>& paperSources, int mode, int resolution, int paperSource);
    // The string options' list of choices and the current one's index.
    std::vector<std::string> StringChoices(const char* name, int* current) const;
    void SetStringOption(const char* name, const std::string& value);
    bool FeederChosen() const;
    int CurrentResolution() const;

    const SaneApi& api_;
    ScannerInterface ui_;
    bool initialised_ = false;
    Hwnd parent_ = kNoWindow;
    // The devices listed since the manager was opened.
    bool devicesListed_ = false;
    std::vector<const SANE_Device*> devices_;
    SANE_Handle device_ = nullptr;
    std::string deviceName_;
    bool enabled_ = false;
    bool dialogShown_ = false;
    // One scan: started, its parameters, the rows handed over so far.
    bool scanning_ = false;
    bool scanDone_ = false;
    SANE_Parameters params_{};
    int resolution_ = 0;
    TW_UINT32 rowsDelivered_ = 0;
    // A three-pass scan: its red, green and blue frames go over as the planes
    // of a planar image, one after another; frame_ is the one being read.
    bool planar_ = false;
    int frame_ = 0;
    // A scan of unknown length (a hand-held scanner) or of 16 bits a sample
    // is read whole first: its rows at 8 bits a sample, handed over from here.
    bool held_ = false;
    std::vector<SANE_Byte> heldRows_;
    // The paper comes from a document feeder, and the scan under way was
    // read to its end: the end of its transfer fetches the next page.
    bool feeder_ = false;
    bool imageComplete_ = false;
    // Whether the transfer-ready event is out and its image not yet ended.
    bool pending_ = false;
    // The transfer mechanism, and the file and format of a file transfer;
    // each source opened starts again with memory transfers and TIFF.
    TW_UINT16 mechanism_ = TWSX_MEMORY;
    TW_SETUPFILEXFER file_;
};

bool FileFormatOffered(TW_UINT32 format) { return format == TWFF_TIFF || format == TWFF_BMP || format == TWFF_JFIF; }

TW_UINT16 SaneSourceManager::Entry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32 dataGroup, TW_UINT16 dataType,
                                   TW_UINT16 message, void* data)
{
    if (dataGroup == DG_CONTROL && dataType == DAT_PARENT)
        return Parent(message, data);
    if (!initialised_)
        return TWRC_FAILURE;
    if (dataGroup == DG_CONTROL) {
        switch (dataType) {
        case DAT_IDENTITY:
            return Identity(message, static_cast<TW_IDENTITY*>(data));
        case DAT_USERINTERFACE:
            return UserInterface(message, static_cast<TW_USERINTERFACE*>(data));
        case DAT_EVENT:
            return message == MSG_PROCESSEVENT ? Event(static_cast<TW_EVENT*>(data)) : TWRC_FAILURE;
        case DAT_CAPABILITY:
            return Capability(message, static_cast<TW_CAPABILITY*>(data));
        case DAT_SETUPMEMXFER:
            return message == MSG_GET ? SetupMemory(static_cast<TW_SETUPMEMXFER*>(data)) : TWRC_FAILURE;
        case DAT_PENDINGXFERS:
            return Pending(message, static_cast<TW_PENDINGXFERS*>(data));
        case DAT_SETUPFILEXFER:
            return SetupFile(message, static_cast<TW_SETUPFILEXFER*>(data));
        default:
            return TWRC_FAILURE;
        }
    }
    if (dataGroup == DG_IMAGE && message == MSG_GET) {
        if (dataType == DAT_IMAGEINFO)
            return ImageInfo(static_cast<TW_IMAGEINFO*>(data));
        if (dataType == DAT_IMAGEMEMXFER)
            return MemoryBlock(static_cast<TW_IMAGEMEMXFER*>(data));
        if (dataType == DAT_IMAGEFILEXFER)
            return FileTransfer();
    }
    // Palettes and layouts: none of these devices offers them.
    return TWRC_FAILURE;
}

TW_UINT16 SaneSourceManager::Parent(TW_UINT16 message, void* data)
{
    if (message == MSG_OPENDSM) {
        if (initialised_ || !data)
            return TWRC_FAILURE;
        SANE_Int version = 0;
        if (api_.init(&version, nullptr) != SANE_STATUS_GOOD)
            return TWRC_FAILURE;
        initialised_ = true;
        devicesListed_ = false;
        devices_.clear();
        parent_ = static_cast<Hwnd>(*static_cast<TW_HANDLE*>(data));
        return TWRC_SUCCESS;
    }
    if (message == MSG_CLOSEDSM) {
        if (!initialised_ || device_)
            return TWRC_FAILURE;
        devices_.clear();
        devicesListed_ = false;
        api_.exit();
        initialised_ = false;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

std::vector<const SANE_Device*> SaneSourceManager::Devices()
{
    // The library looks for devices on every bus and the network, which
    // takes seconds: once while the manager is open, the program showing
    // itself busy meanwhile. The list stays the library's until it is asked
    // again or closed.
    if (devicesListed_)
        return devices_;
    devices_.clear();
    const SANE_Device** list = nullptr;
    SANE_Status status = SANE_STATUS_INVAL;
    {
        const WaitCursorScope busy;
        status = api_.getDevices(&list, SANE_FALSE);
    }
    if (status != SANE_STATUS_GOOD || !list)
        return devices_;
    devicesListed_ = true;
    for (int i = 0; list[i]; ++i)
        if (list[i]->name)
            devices_.push_back(list[i]);
    return devices_;
}

void SaneSourceManager::FillIdentity(TW_IDENTITY* identity, const SANE_Device& device, std::size_t index) const
{
    *identity = TW_IDENTITY{};
    identity->Id = static_cast<TW_UINT32>(index + 1);
    identity->Version.MajorNum = 1;
    identity->ProtocolMajor = 1;
    identity->ProtocolMinor = 5;
    identity->SupportedGroups = DG_CONTROL | DG_IMAGE;
    TwainSetString(identity->Manufacturer, device.vendor);
    TwainSetString(identity->ProductFamily, device.model);
    TwainSetString(identity->ProductName, device.name);
}

TW_UINT16 SaneSourceManager::Identity(TW_UINT16 message, TW_IDENTITY* identity)
{
    if (!identity)
        return TWRC_FAILURE;
    static thread_local std::size_t next = 0;
    const std::vector<const SANE_Device*> devices = Devices();
    const std::string defaultName = DefaultSourceName();
    auto defaultIndex = [&]() -> std::size_t {
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (defaultName == devices[i]->name)
                return i;
        return 0;
    };
    switch (message) {
    case MSG_GETDEFAULT:
        if (devices.empty())
            return TWRC_FAILURE;
        FillIdentity(identity, *devices[defaultIndex()], defaultIndex());
        return TWRC_SUCCESS;
    case MSG_GETFIRST:
    case MSG_GETNEXT:
        next = message == MSG_GETFIRST ? 0 : next;
        if (next >= devices.size())
            return TWRC_ENDOFLIST;
        FillIdentity(identity, *devices[next], next);
        ++next;
        return TWRC_SUCCESS;
    case MSG_USERSELECT: {
        if (devices.empty() || !ui_.chooseSource)
            return TWRC_FAILURE;
        std::vector<std::string> names;
        int current = static_cast<int>(defaultIndex());
        for (std::size_t i = 0; i < devices.size(); ++i) {
            names.emplace_back(devices[i]->name);
            if (identity->ProductName[0] && names.back() == identity->ProductName.data())
                current = static_cast<int>(i);
        }
        const int chosen = ui_.chooseSource(names, current);
        if (chosen < 0)
            return TWRC_CANCEL;
        if (static_cast<std::size_t>(chosen) >= devices.size())
            return TWRC_FAILURE;
        SetDefaultSourceName(names[static_cast<std::size_t>(chosen)]);
        FillIdentity(identity, *devices[static_cast<std::size_t>(chosen)], static_cast<std::size_t>(chosen));
        return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
        if (device_ || devices.empty())
            return TWRC_FAILURE;
        std::size_t index = defaultIndex();
        if (identity->ProductName[0]) {
            auto it = std::find_if(devices.begin(), devices.end(), [&](const SANE_Device* d) {
                return std::strcmp(d->name, identity->ProductName.data()) == 0;
            });
            if (it == devices.end())
                return TWRC_FAILURE;
            index = static_cast<std::size_t>(it - devices.begin());
        }
        SANE_Handle handle = nullptr;
        if (api_.open(devices[index]->name, &handle) != SANE_STATUS_GOOD || !handle)
            return TWRC_FAILURE;
        device_ = handle;
        deviceName_ = devices[index]->name;
        FillIdentity(identity, *devices[index], index);
        return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
        if (!device_)
            return TWRC_FAILURE;
        CloseSource();
        return TWRC_SUCCESS;
    default:
        return TWRC_FAILURE;
    }
}

void SaneSourceManager::CloseSource()
{
    if (dialogShown_ && ui_.closeSourceDialog)
        ui_.closeSourceDialog();
    dialogShown_ = false;
    enabled_ = false;
    EndScan();
    if (device_)
        api_.close(device_);
    device_ = nullptr;
    mechanism_ = TWSX_MEMORY;
    file_ = TW_SETUPFILEXFER{};
}

int SaneSourceManager::FindOption(const char* name) const
{
    SANE_Int count = 0;
    if (!device_ || api_.controlOption(device_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return -1;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = api_.getOption(device_, i);
        if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
            return i;
    }
    return -1;
}

int SaneSourceManager::CurrentResolution() const
{
    const int option = FindOption(SANE_NAME_SCAN_RESOLUTION);
    const SANE_Option_Descriptor* d = option > 0 ? api_.getOption(device_, option) : nullptr;
    if (!d || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
        return 0;
    SANE_Word value = 0;
    if (api_.controlOption(device_, option, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(value) + 0.5) : static_cast<int>(value);
}

ScannerSourceDialog SaneSourceManager::MakeDialog()
{
    ScannerSourceDialog dialog;
    dialog.title = deviceName_;
    dialog.modes = StringChoices(SANE_NAME_SCAN_MODE, &dialog.mode);
    dialog.paperSources = StringChoices(SANE_NAME_SCAN_SOURCE, &dialog.paperSource);
    const int resolutionOption = FindOption(SANE_NAME_SCAN_RESOLUTION);
    const int current = CurrentResolution();
    if (const SANE_Option_Descriptor* d = resolutionOption > 0 ? api_.getOption(device_, resolutionOption) : nullptr) {
        auto whole = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(w)) : w; };
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            dialog.resolutions =
                ScannerResolutionChoices(whole(d->constraint.range->min), whole(d->constraint.range->max), current);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
                dialog.resolutions.push_back(whole(d->constraint.word_list[i]));
        } else if (current > 0) {
            dialog.resolutions.push_back(current);
        }
    }
    for (std::size_t i = 0; i < dialog.resolutions.size(); ++i)
        if (dialog.resolutions[i] == current)
            dialog.resolution = static_cast<int>(i);
    const std::vector<std::string> modes = dialog.modes;
    const std::vector<int> resolutions = dialog.resolutions;
    const std::vector<std::string> paperSources = dialog.paperSources;
    dialog.scan = [this, modes, resolutions, paperSources](int mode, int resolution, int paperSource) {
        ApplyChoices(modes, resolutions, paperSources, mode, resolution, paperSource);
        Post(MSG_XFERREADY);
    };
    dialog.cancel = [this] { Post(MSG_CLOSEDSREQ); };
    return dialog;
}

std::vector<std::string> SaneSourceManager::StringChoices(const char* name, int* current) const
{
    std::vector<std::string> out;
    *current = 0;
    const int option = FindOption(name);
    const SANE_Option_Descriptor* d = option > 0 ? api_.getOption(device_, option) : nullptr;
    if (!d || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || d->size <= 0 ||
        !d->constraint.string_list)
        return out;
    std::vector<char> value(static_cast<std::size_t>(d->size) + 1, '\0');
    (void)api_.controlOption(device_, option, SANE_ACTION_GET_VALUE, value.data(), nullptr);
    for (int i = 0; d->constraint.string_list[i]; ++i) {
        out.emplace_back(d->constraint.string_list[i]);
        if (out.back() == value.data())
            *current = i;
    }
    return out;
}

void SaneSourceManager::SetStringOption(const char* name, const std::string& text)
{
    const int option = FindOption(name);
    const SANE_Option_Descriptor* d = option > 0 ? api_.getOption(device_, option) : nullptr;
    if (!d || d->type != SANE_TYPE_STRING)
        return;
    std::vector<char> value(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
    std::strncpy(value.data(), text.c_str(), value.size() - 1);
    (void)api_.controlOption(device_, option, SANE_ACTION_SET_VALUE, value.data(), nullptr);
}

bool SaneSourceManager::FeederChosen() const
{
    int current = 0;
    const std::vector<std::string> sources = StringChoices(SANE_NAME_SCAN_SOURCE, &current);
    if (sources.empty())
        return false;
    // The devices name their feeders in words of their own ("ADF",
    // "Automatic Document Feeder", "ADF Duplex"...).
    std::string text = sources[static_cast<std::size_t>(current)];
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.find("adf") != std::string::npos || text.find("feeder") != std::string::npos;
}

void SaneSourceManager::ApplyChoices(const std::vector<std::string>& modes, const std::vector<int>& resolutions,
                                     const std::vector<std::string>& paperSources, int mode, int resolution,
                                     int paperSource)
{
    if (!device_ || scanning_)
        return;
    if (paperSource >= 0 && static_cast<std::size_t>(paperSource) < paperSources.size())
        SetStringOption(SANE_NAME_SCAN_SOURCE, paperSources[static_cast<std::size_t>(paperSource)]);
    if (mode >= 0 && static_cast<std::size_t>(mode) < modes.size())
        SetStringOption(SANE_NAME_SCAN_MODE, modes[static_cast<std::size_t>(mode)]);
    // The mode may change which resolutions exist: the option is looked up again.
    if (const int option = FindOption(SANE_NAME_SCAN_RESOLUTION); option > 0 && resolution >= 0 &&
                                                                  static_cast<std::size_t>(resolution) < resolutions.size()) {
        const SANE_Option_Descriptor* d = api_.getOption(device_, option);
        const int dpi = resolutions[static_cast<std::size_t>(resolution)];
        SANE_Word value = d && d->type == SANE_TYPE_FIXED ? SANE_FIX(dpi) : dpi;
        (void)api_.controlOption(device_, option, SANE_ACTION_SET_VALUE, &value, nullptr);
    }
}

void SaneSourceManager::Post(TW_UINT16 twMessage)
{
    if (!enabled_)
        return;
    if (twMessage == MSG_XFERREADY) {
        // One image at a time: a second Scan before the first is taken is the same request.
        if (pending_)
            return;
        pending_ = true;
    }
    Msg m = MakeMsg(MsgKind::User, kScannerEventMessage);
    m.wParam = twMessage;
    m.lParam = reinterpret_cast<std::intptr_t>(this);
    (void)PostMsg(parent_, m);
}

TW_UINT16 SaneSourceManager::UserInterface(TW_UINT16 message, TW_USERINTERFACE* ui)
{
    if (!device_)
        return TWRC_FAILURE;
    if (message == MSG_ENABLEDS) {
        if (!ui || enabled_)
            return TWRC_FAILURE;
        enabled_ = true;
        if (ui->ShowUI && ui_.showSourceDialog) {
            ui_.showSourceDialog(ui->hParent, MakeDialog());
            dialogShown_ = true;
        } else {
            Post(MSG_XFERREADY);
        }
        return TWRC_SUCCESS;
    }
    if (message == MSG_DISABLEDS) {
        if (!enabled_)
            return TWRC_FAILURE;
        if (dialogShown_ && ui_.closeSourceDialog)
            ui_.closeSourceDialog();
        dialogShown_ = false;
        enabled_ = false;
        pending_ = false;
        EndScan();
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

TW_UINT16 SaneSourceManager::Event(TW_EVENT* event)
{
    if (!event)
        return TWRC_FAILURE;
    event->TWMessage = MSG_NULL;
    const Msg* m = static_cast<const Msg*>(event->pEvent);
    if (!m || m->kind != MsgKind::User || m->id != kScannerEventMessage ||
        m->lParam != reinterpret_cast<std::intptr_t>(this))
        return TWRC_NOTDSEVENT;
    event->TWMessage = static_cast<TW_UINT16>(m->wParam);
    return TWRC_DSEVENT;
}

TW_UINT16 SaneSourceManager::Capability(TW_UINT16 message, TW_CAPABILITY* capability)
{
    if (!device_ || !capability)
        return TWRC_FAILURE;
    const bool get = message == MSG_GET || message == MSG_GETCURRENT || message == MSG_GETDEFAULT;
    switch (capability->Cap) {
    case ICAP_XFERMECH:
    case ICAP_IMAGEFILEFORMAT: {
        const bool mechanism = capability->Cap == ICAP_XFERMECH;
        TW_UINT16& current = mechanism ? mechanism_ : file_.Format;
        if (get) {
            // The container of a get is the source's, handed to the caller.
            capability->ConType = TWON_ONEVALUE;
            capability->hContainer = TwainOneValueMake(TWTY_UINT16, current);
            return capability->hContainer ? TWRC_SUCCESS : TWRC_FAILURE;
        }
        if (message == MSG_SET) {
            TW_UINT16 type = 0;
            TW_UINT32 value = 0;
            if (!TwainOneValueRead(capability->hContainer, &type, &value))
                return TWRC_FAILURE;
            const bool offered = mechanism ? value == TWSX_MEMORY || value == TWSX_FILE : FileFormatOffered(value);
            if (!offered || scanning_)
                return TWRC_FAILURE;
            current = static_cast<TW_UINT16>(value);
            return TWRC_SUCCESS;
        }
        return TWRC_FAILURE;
    }
    case ICAP_PIXELFLAVOR: {
        if (!get)
            return TWRC_FAILURE;
        // Line art comes with a set bit for black.
        SANE_Parameters p{};
        const bool lineArt = (scanning_ ? (p = params_, true) : api_.getParameters(device_, &p) == SANE_STATUS_GOOD) &&
                             p.depth == 1;
        capability->ConType = TWON_ONEVALUE;
        capability->hContainer = TwainOneValueMake(TWTY_UINT16, lineArt ? TWPF_VANILLA : TWPF_CHOCOLATE);
        return capability->hContainer ? TWRC_SUCCESS : TWRC_FAILURE;
    }
    default:
        return TWRC_FAILURE;
    }
}

bool SaneSourceManager::Start()
{
    if (scanning_)
        return true;
    if (!device_ || !pending_)
        return false;
    // Devices may refuse option reads while they scan.
    resolution_ = CurrentResolution();
    feeder_ = FeederChosen();
    imageComplete_ = false;
    if (api_.start(device_) != SANE_STATUS_GOOD)
        return false;
    scanning_ = true;
    scanDone_ = false;
    rowsDelivered_ = 0;
    if (api_.getParameters(device_, &params_) != SANE_STATUS_GOOD) {
        // Nothing is known of the scan: none of it is read before the cancel.
        params_ = {};
        EndScan();
        return false;
    }
    planar_ = params_.format == SANE_FRAME_RED || params_.format == SANE_FRAME_GREEN ||
              params_.format == SANE_FRAME_BLUE;
    frame_ = 0;
    held_ = false;
    heldRows_.clear();
    // The program's images hold 8 bits a sample and know their height
    // before the first row: such scans are read whole and brought to that.
    const bool singlePass = params_.format == SANE_FRAME_GRAY || params_.format == SANE_FRAME_RGB;
    if (singlePass && params_.last_frame && (params_.depth == 16 || params_.lines < 0) && !HoldScan()) {
        EndScan();
        return false;
    }
    return true;
}

bool SaneSourceManager::HoldScan()
{
    const bool rgb = params_.format == SANE_FRAME_RGB;
    const std::int64_t pixels = params_.pixels_per_line;
    const int depth = params_.depth;
    if (pixels <= 0 || (depth != 1 && depth != 8 && depth != 16))
        return false;
    const std::int64_t samples = rgb ? 3 * pixels : pixels;
    const std::int64_t inRow = depth == 1 ? (pixels + 7) / 8 : samples * (depth / 8);
    if (rgb && depth == 1)
        return false;
    if (params_.bytes_per_line != inRow)
        return false;
    const std::int64_t outRow = depth == 16 ? samples : inRow;
    std::vector<SANE_Byte> piece;
    if (!TryAssign(piece, kHoldReadBytes))
        return false;
    std::uint8_t oddByte = 0;
    bool odd = false;  // a 16-bit sample split between two reads
    int idle = 0;
    for (;;) {
        SANE_Int got = 0;
        const SANE_Status status = api_.read(device_, piece.data(), static_cast<SANE_Int>(piece.size()), &got);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD || got < 0 || (got == 0 && ++idle > kMostEmptyReads))
            return false;
        if (got > 0)
            idle = 0;
        const auto n = static_cast<std::size_t>(got);
        try {
            if (depth != 16) {
                heldRows_.insert(heldRows_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
            } else {
                // Samples of 16 bits come in the machine's own byte order;
                // their high byte is the 8-bit sample.
                for (std::size_t i = 0; i < n; ++i) {
                    if (!odd) {
                        oddByte = piece[i];
                        odd = true;
                        continue;
                    }
                    const std::uint8_t pair[2] = {oddByte, piece[i]};
                    std::uint16_t sample = 0;
                    std::memcpy(&sample, pair, sizeof sample);
                    heldRows_.push_back(static_cast<SANE_Byte>(sample >> 8));
                    odd = false;
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (heldRows_.size() > kMostHeldBytes ||
            static_cast<std::int64_t>(heldRows_.size()) / outRow > kMostHeldRows)
            return false;
    }
    // A scan that ends inside a row hands over its whole rows.
    const std::int64_t rows = static_cast<std::int64_t>(heldRows_.size()) / outRow;
    if (rows <= 0 || (params_.lines >= 0 && rows < params_.lines))
        return false;
    heldRows_.resize(static_cast<std::size_t>(rows * outRow));
    params_.depth = depth == 16 ? 8 : depth;
    params_.bytes_per_line = static_cast<SANE_Int>(outRow);
    params_.lines = static_cast<SANE_Int>(rows);
    // The device has said all it will; the rows go over from here, and
    // the transfer ends with the last of them.
    held_ = true;
    return true;
}

bool SaneSourceManager::NextFrame()
{
    // The frames must come red, green, blue, each of the first one's size:
    // they become the planes of one image in that order.
    const SANE_Frame expected = frame_ == 0 ? SANE_FRAME_GREEN : SANE_FRAME_BLUE;
    SANE_Parameters next{};
    if (frame_ >= 2 || api_.start(device_) != SANE_STATUS_GOOD ||
        api_.getParameters(device_, &next) != SANE_STATUS_GOOD || next.format != expected ||
        next.pixels_per_line != params_.pixels_per_line || next.lines != params_.lines ||
        next.bytes_per_line != params_.bytes_per_line || next.depth != params_.depth ||
        next.last_frame != (expected == SANE_FRAME_BLUE))
        return false;
    params_ = next;
    ++frame_;
    rowsDelivered_ = 0;
    scanDone_ = false;
    return true;
}

void SaneSourceManager::DrainScan()
{
    if (!scanning_ || !device_ || scanDone_ || held_ || params_.lines < 0 || params_.bytes_per_line <= 0)
        return;
    const std::int64_t delivered = std::min<std::int64_t>(rowsDelivered_, params_.lines);
    const std::int64_t left = (params_.lines - delivered) * params_.bytes_per_line;
    if (left > kDrainMostBytes)
        return;
    std::vector<SANE_Byte> piece;
    if (!TryAssign(piece, kHoldReadBytes))
        return;
    // A device that goes on past what it announced is cut off after a row.
    std::int64_t most = left + params_.bytes_per_line;
    int idle = 0;
    while (most >= 0) {
        SANE_Int got = 0;
        const SANE_Status status = api_.read(device_, piece.data(), static_cast<SANE_Int>(piece.size()), &got);
        if (status == SANE_STATUS_EOF) {
            scanDone_ = true;
            return;
        }
        if (status != SANE_STATUS_GOOD || got < 0 || (got == 0 && ++idle > kMostEmptyReads))
            return;
        if (got > 0)
            idle = 0;
        most -= got;
    }
}

void SaneSourceManager::EndScan()
{
    DrainScan();
    if (scanning_ && device_)
        api_.cancel(device_);
    scanning_ = false;
    scanDone_ = false;
    held_ = false;
    heldRows_ = {};
}

bool SaneSourceManager::TakesScan(const SANE_Parameters& p) const
{
    const bool grey = p.format == SANE_FRAME_GRAY && (p.depth == 1 || p.depth == 8);
    const bool rgb = p.format == SANE_FRAME_RGB && p.depth == 8;
    // A three-pass scan starts with its red frame.
    const bool threePass = p.format == SANE_FRAME_RED && p.depth == 8 && !p.last_frame;
    // Scans of 16 bits a sample and of unknown length (hand-held scanners)
    // arrive here read whole, at 8 bits and with their length; a row must be
    // as long as its pixels say, as the rows are laid out from it.
    const std::int64_t pixels = p.pixels_per_line;
    const std::int64_t rowBytes = rgb ? 3 * pixels : p.depth == 1 ? (pixels + 7) / 8 : pixels;
    return (((grey || rgb) && p.last_frame) || threePass) && p.lines > 0 && pixels > 0 && p.bytes_per_line == rowBytes;
}

TW_UINT16 SaneSourceManager::ImageInfo(TW_IMAGEINFO* info)
{
    if (!info || !Start())
        return TWRC_FAILURE;
    const SANE_Parameters& p = params_;
    if (frame_ != 0 || !TakesScan(p))
        return TWRC_FAILURE;
    const bool rgb = p.format == SANE_FRAME_RGB || planar_;
    *info = TW_IMAGEINFO{};
    info->Planar = planar_ ? 1 : 0;
    const int dpi = resolution_;
    info->XResolution.Whole = static_cast<TW_INT16>(std::clamp(dpi, 0, 32767));
    info->YResolution = info->XResolution;
    info->ImageWidth = p.pixels_per_line;
    info->ImageLength = p.lines;
    info->SamplesPerPixel = rgb ? 3 : 1;
    for (int i = 0; i < info->SamplesPerPixel; ++i)
        info->BitsPerSample[static_cast<std::size_t>(i)] = static_cast<TW_INT16>(p.depth);
    info->BitsPerPixel = static_cast<TW_INT16>(p.depth * info->SamplesPerPixel);
    info->PixelType = rgb ? TWPT_RGB : p.depth == 1 ? TWPT_BW : TWPT_GRAY;
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSourceManager::SetupMemory(TW_SETUPMEMXFER* setup)
{
    if (!setup || !Start())
        return TWRC_FAILURE;
    const auto row = static_cast<TW_UINT32>(params_.bytes_per_line);
    setup->MinBufSize = row;
    setup->MaxBufSize = std::max<TW_UINT32>(row, 1u << 20);
    setup->Preferred = std::max<TW_UINT32>(row, 64u * 1024);
    return TWRC_SUCCESS;
}

TW_UINT16 SaneSourceManager::MemoryBlock(TW_IMAGEMEMXFER* block)
{
    if (!block || !scanning_ || !block->Memory.TheMem)
        return TWRC_FAILURE;
    if (planar_ && rowsDelivered_ >= static_cast<TW_UINT32>(params_.lines) && !params_.last_frame && !NextFrame())
        return TWRC_FAILURE;
    const auto row = static_cast<TW_UINT32>(params_.bytes_per_line);
    const auto lines = static_cast<TW_UINT32>(params_.lines);
    const TW_UINT32 fit = std::min(block->Memory.Length / row, lines - rowsDelivered_);
    if (fit == 0 && !scanDone_ && rowsDelivered_ < lines)
        return TWRC_FAILURE;
    auto* out = static_cast<SANE_Byte*>(block->Memory.TheMem);
    const std::size_t want = std::size_t{fit} * row;
    std::size_t filled = 0;
    int idle = 0;
    if (held_) {
        std::memcpy(out, heldRows_.data() + std::size_t{rowsDelivered_} * row, want);
        filled = want;
    }
    while (filled < want && !scanDone_) {
        SANE_Int got = 0;
        const std::size_t ask = std::min<std::size_t>(want - filled, 1u << 30);
        const SANE_Status status = api_.read(device_, out + filled, static_cast<SANE_Int>(ask), &got);
        if (status == SANE_STATUS_EOF) {
            scanDone_ = true;
            break;
        }
        if (status != SANE_STATUS_GOOD || got < 0 || (got == 0 && ++idle > kMostEmptyReads))
            return TWRC_FAILURE;
        filled += static_cast<std::size_t>(got);
    }
    // A scan that ends inside a row hands over only its whole rows.
    const auto rows = static_cast<TW_UINT32>(filled / row);
    block->Compression = 0;
    block->BytesPerRow = row;
    block->Columns = static_cast<TW_UINT32>(params_.pixels_per_line);
    block->Rows = rows;
    block->XOffset = 0;
    block->YOffset = rowsDelivered_;
    block->BytesWritten = rows * row;
    rowsDelivered_ += rows;
    const bool frameDone = scanDone_ || rowsDelivered_ >= lines;
    if (planar_ && frameDone) {
        // A colour frame that ends short would leave its plane unfinished
        // and the next one written over it.
        if (rowsDelivered_ < lines)
            return TWRC_FAILURE;
        rowsDelivered_ = lines;
        imageComplete_ = params_.last_frame != 0;
        return params_.last_frame ? TWRC_XFERDONE : TWRC_SUCCESS;
    }
    imageComplete_ = frameDone;
    return frameDone ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 SaneSourceManager::SetupFile(TW_UINT16 message, TW_SETUPFILEXFER* setup)
{
    if (!device_ || !setup)
        return TWRC_FAILURE;
    switch (message) {
    case MSG_GET:
    case MSG_GETDEFAULT:
        *setup = file_;
        return TWRC_SUCCESS;
    case MSG_SET:
        if (scanning_ || !FileFormatOffered(setup->Format) || setup->FileName.back() != '\0')
            return TWRC_FAILURE;
        file_ = *setup;
        return TWRC_SUCCESS;
    case MSG_RESET:
        if (scanning_)
            return TWRC_FAILURE;
        file_ = TW_SETUPFILEXFER{};
        *setup = file_;
        return TWRC_SUCCESS;
    default:
        return TWRC_FAILURE;
    }
}

bool SaneSourceManager::ReadWhole(SANE_Byte* out, std::size_t bytes)
{
    std::size_t filled = 0;
    int idle = 0;
    while (filled < bytes) {
        SANE_Int got = 0;
        const SANE_Status status = api_.read(device_, out + filled, static_cast<SANE_Int>(bytes - filled), &got);
        // A scan that ends before its last row is not a whole image, and a
        // device that keeps handing over nothing has stopped.
        if (status != SANE_STATUS_GOOD || got < 0 || (got == 0 && ++idle > kMostEmptyReads))
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

TW_UINT16 SaneSourceManager::FileTransfer()
{
    // The whole scan goes to the file named at setup; the file is only there
    // once every row of it is.
    if (mechanism_ != TWSX_FILE || file_.FileName[0] == '\0' || !Start())
        return TWRC_FAILURE;
    if (!WriteFile()) {
        EndScan();
        return TWRC_FAILURE;
    }
    scanDone_ = true;
    imageComplete_ = true;
    return TWRC_XFERDONE;
}

bool SaneSourceManager::WriteFile()
{
    const SANE_Parameters p = params_;
    if (!TakesScan(p))
        return false;
    const auto width = static_cast<std::size_t>(p.pixels_per_line);
    const auto height = static_cast<std::size_t>(p.lines);
    ScanFileLayout layout;
    layout.width = p.pixels_per_line;
    layout.height = p.lines;
    layout.pixels = p.format == SANE_FRAME_RGB || planar_ ? ScanPixels::kRgb
                    : p.depth == 1                        ? ScanPixels::kLineArt
                                                          : ScanPixels::kGrey;
    layout.dpi = resolution_;
    // Rows are written as they arrive; a three-pass scan's red and green
    // frames are held until the blue one brings the rows together.
    std::vector<SANE_Byte> row, rgb, held;
    if ((planar_ && width * height > kMostHeldPixels) || !TryAssign(row, static_cast<std::size_t>(p.bytes_per_line)) ||
        (planar_ && (!TryAssign(rgb, 3 * width) || !TryAssign(held, 2 * width * height))))
        return false;
    ScanFileWriter writer;
    if (writer.Begin(file_.FileName.data(), file_.Format, layout) != 0)
        return false;
    if (planar_) {
        for (std::size_t frame = 0; frame < 2; ++frame) {
            if (!ReadWhole(held.data() + frame * width * height, width * height) || !NextFrame())
                return false;
        }
    }
    for (std::size_t y = 0; y < height; ++y) {
        if (held_)
            std::memcpy(row.data(), heldRows_.data() + y * row.size(), row.size());
        else if (!ReadWhole(row.data(), row.size()))
            return false;
        const SANE_Byte* out = row.data();
        if (planar_) {
            for (std::size_t x = 0; x < width; ++x) {
                rgb[3 * x] = held[y * width + x];
                rgb[3 * x + 1] = held[width * height + y * width + x];
                rgb[3 * x + 2] = row[x];
            }
            out = rgb.data();
        }
        if (writer.WriteRow(out) != 0)
            return false;
    }
    return writer.Finish() == 0;
}

TW_UINT16 SaneSourceManager::Pending(TW_UINT16 message, TW_PENDINGXFERS* pending)
{
    if (!pending || (message != MSG_ENDXFER && message != MSG_RESET))
        return TWRC_FAILURE;
    pending->Count = 0;
    // A feeder goes on with its next page while it has one; the device
    // answers that when the next page is started.
    if (message == MSG_ENDXFER && pending_ && scanning_ && imageComplete_ && feeder_) {
        scanning_ = false;
        if (Start()) {
            pending->Count = 1;
            return TWRC_SUCCESS;
        }
        api_.cancel(device_);
    }
    EndScan();
    pending_ = false;
    return TWRC_SUCCESS;
}

}  // namespace

std::vector<int> ScannerResolutionChoices(int minimum, int maximum, int current)
{
    std::vector<int> out;
    for (int dpi : kUsualResolutions)
        if (dpi >= minimum && dpi <= maximum)
            out.push_back(dpi);
    if (current >= minimum && current <= maximum && std::find(out.begin(), out.end(), current) == out.end())
        out.push_back(current);
    if (out.empty() && maximum >= minimum && minimum > 0)
        out.push_back(minimum);
    std::sort(out.begin(), out.end());
    return out;
}

std::unique_ptr<TwainSourceManager> SaneSourceManagerLoad(ScannerInterface ui)
{
    const SaneApi* api = LoadApi();
    if (!api)
        return nullptr;
    return std::make_unique<SaneSourceManager>(*api, std::move(ui));
}
