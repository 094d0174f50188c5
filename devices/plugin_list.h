#pragma once
// The plug-in list: the modules of the plug-in folder, described by their
// resources, one record per usable entry. The records put menu items in
// place of three placeholder commands, answer the menus' update queries from
// the image's mode and run a plug-in by command id: acquire plug-ins through
// the acquire host, filters through the filter host; export plug-ins are
// listed but do nothing. A module is loaded while it describes itself and for
// the length of one command, never longer. Single-threaded.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devices/plugin_module.h"
#include "platform/menu_items.h"
#include "platform/status.h"

class CmdUI;
class SharedModule;
struct ImageRecord;
struct ViewContext;

constexpr std::int32_t kPluginKindOther = 1;
constexpr std::int32_t kPluginKindAcquire = 2;
constexpr std::int32_t kPluginKindExport = 3;
constexpr std::int32_t kPluginKindFilter = 4;

// Mode flags: bit 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 four-channel.
constexpr std::uint16_t kPluginAllModes = 0xFFFF;

// Command ids are given from here downwards, one per accepted entry.
constexpr std::uint16_t kPluginFirstCommand = 28671;
// The menu items the entries replace, by kind.
constexpr std::uint32_t kPluginAcquirePlaceholder = 32773;
constexpr std::uint32_t kPluginExportPlaceholder = 32774;
constexpr std::uint32_t kPluginFilterPlaceholder = 32841;
// Every 24th position of a menu starts a new column.
constexpr int kPluginMenuColumn = 24;

// A module's file name ends in ".8b" and one more character or none.
constexpr std::string_view kPluginExtension = ".8b";

struct PluginRecord {
    std::string path;      // the module file
    std::string name;      // menu text
    std::string category;
    std::string entry;     // name of the entry procedure
    std::uint16_t commandId = 0;
    // While loaded for a command: the module and its entry procedure.
    std::unique_ptr<SharedModule> library;
    VistrlPluginEntry procedure = nullptr;
    // The plug-in's private word, kept between the calls of one run.
    std::intptr_t data = 0;
    std::uint16_t modeFlags = kPluginAllModes;
    std::int32_t kind = kPluginKindOther;
    std::int32_t version = 0;
    // The host procedure was called during the current call.
    bool hostProcCalled = false;

    PluginRecord();
    ~PluginRecord();
    PluginRecord(const PluginRecord&) = delete;
    PluginRecord& operator=(const PluginRecord&) = delete;
};

// What the image document hands with a plug-in command or its update: flags
// 0 from an image document (1 from a contact sheet), its view, image and
// project.
struct PluginCommandContext {
    std::int16_t flags = 0;
    ViewContext* view = nullptr;
    ImageRecord* image = nullptr;
    void* project = nullptr;
    std::int32_t reserved[2] = {0, 0};
};

// ---- the list ----

// Scans the configured plug-in folder (the "Plugins"/"PlugInPath" setting).
void PluginScan();
// Scans one folder; for tests and for PluginScan. The list is replaced.
void PluginScanFolder(const std::string& folder);
void PluginFreeAll();

// The records, newest first (the last one accepted first).
const std::vector<std::unique_ptr<PluginRecord>>& PluginList();
PluginRecord* PluginFind(std::uint32_t commandId);
// Lowest id of the list's range (one below the last id given).
std::uint16_t PluginLowestCommand();

// Reads one module's description resources into records appended to out (in
// the order they are accepted), for the module at path; ids are given from
// *nextId downwards. Only the "PiPL" resources are read when there is any.
void PluginReadDescription(const std::string& path, std::span<const VistrlPluginResource> resources,
                           std::uint16_t* nextId, std::vector<std::unique_ptr<PluginRecord>>& out);

// Whether the record's mode flags take an image type (0 bitmap, 1 and 8 grey,
// 2 indexed, 3 and 9 RGB, 4 four-channel; other types never).
bool PluginSupportsMode(const PluginRecord& record, int imageType);

// ---- menus and commands ----

// Puts the entries in place of the placeholders of the menu and its
// submenus. A placeholder without entries of its kind stays.
void PluginMenus(std::vector<MenuItem>& menu);

// True when the id belongs to a plug-in, with its kind.
bool PluginCommandKind(std::uint32_t id, std::int32_t* kind);
// True when the id belongs to a plug-in and the item's state was set.
bool PluginUpdateCommand(std::uint32_t id, CmdUI* ui, const PluginCommandContext* state);
// True when the plug-in with the id was loaded and run.
bool PluginRunCommand(std::uint32_t id, const PluginCommandContext* state);

// ---- calls ----

// Loads the record's module and finds its entry procedure; false (nothing
// loaded) when either fails.
bool PluginLoad(PluginRecord& record);
void PluginUnload(PluginRecord& record);
// The plain call: the entry procedure's result.
void PluginCall(PluginRecord& record, std::int16_t selector, void* block, std::int16_t* result);
// The call every host makes: a plug-in that called the host procedure during
// the call fails with 1 (and message 268 when it answered success). 0 success.
std::int16_t PluginCallChecked(PluginRecord& record, std::int16_t selector, void* block);

// The host procedure handed in the records: it only notes that it was called.
void PluginHostProc(std::int16_t selector, std::intptr_t* data);

// The record run now (null between runs): the host callbacks find it here.
PluginRecord* PluginRunning();
