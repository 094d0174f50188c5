/*
 * Builds plug-in descriptions as byte arrays and plug-in folders on disk, then checks the records,
 * menus and command answers that come from them. For the description tests, Pipl, OldName and Pimi
 * make the bytes, Resource wraps them without copying, and Read hands them to the reader and
 * returns the records. The list tests scan folders of test modules through the fixture and work on
 * one shared list, which a new scan replaces. Command ids are handed out downwards, so a later
 * record has a lower id, and several expected numbers rest on that.
 */
#include "devices/plugin_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "platform/commands.h"
#include "tests/devices/plugin_fixture.h"

namespace plugin_list_test {

namespace {

// ---- descriptions built in memory ----

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    // The low byte goes first, so 0x00040000 is stored as 00 00 04 00.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Packs four letters with the first in the top byte. Put32 then writes the low byte first, so
// Code("8BIM") is 0x3842494D and its letters stand reversed in the data, as MIB8. The string must
// have at least four characters.
std::uint32_t Code(const char* c)
{
    // Going through uint8_t first keeps a character above 127 from being sign-extended over the
    // other three bytes.
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Grows a property list one property at a time. The ten header bytes come first, with the property
// count in bytes 6 to 9, and the bytes are a complete list after each call, so a test can stop
// anywhere or damage the result on purpose.
struct Pipl {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(10, 0);
    std::uint32_t count = 0;

    // Appends signature, key, a zero id, the data length and the data, with no padding between
    // properties. It returns the object itself so that calls can be chained.
    Pipl& Add(const char* key, std::vector<std::uint8_t> data)
    {
        Put32(bytes, Code("8BIM"));
        Put32(bytes, Code(key));
        Put32(bytes, 0);
        Put32(bytes, static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        ++count;
        std::vector<std::uint8_t> n;
        Put32(n, count);
        // The count is rewritten in the header on each call, low byte first. Overwriting four
        // bytes in place is possible because the header exists from the start; after Filter's
        // seven properties byte 6 holds 7.
        std::copy(n.begin(), n.end(), bytes.begin() + 6);
        return *this;
    }
    Pipl& Word(const char* key, std::uint32_t v)
    {
        std::vector<std::uint8_t> d;
        Put32(d, v);
        return Add(key, d);
    }
    // The text is stored with a length byte in front and no terminator, so it must not be longer
    // than 255 characters.
    Pipl& Text(const char* key, const std::string& text)
    {
        std::vector<std::uint8_t> d{static_cast<std::uint8_t>(text.size())};
        d.insert(d.end(), text.begin(), text.end());
        return Add(key, d);
    }
    // Unlike Text, the entry name has no length byte and ends with a zero.
    Pipl& Entry(const std::string& name)
    {
        std::vector<std::uint8_t> d(name.begin(), name.end());
        d.push_back(0);
        return Add("wx86", d);
    }
    Pipl& Mode(std::uint16_t flags) { return Add("mode", {std::uint8_t(flags), std::uint8_t(flags >> 8)}); }
};

// A filter's full description: kind, name, category, modes, version, host, entry.
Pipl Filter(const char* host = "8BIM", std::uint16_t modes = 0)
{
    Pipl p;
    p.Word("kind", Code("8BFM")).Text("name", "Emboss Deep").Text("catg", "Stylize").Mode(modes);
    p.Word("vers", 0x00040000).Word("host", Code(host)).Entry("EmbossEntry");
    return p;
}

// The result only points at the bytes and the name, so the caller's vector must outlive the call
// that reads it. That is why the tests keep their descriptions in named variables.
VistrlPluginResource Resource(const char* type, std::int32_t id, const std::vector<std::uint8_t>& data,
                              const char* name = nullptr)
{
    VistrlPluginResource r{};
    // The struct was zeroed above and one byte less than the field is copied, so the type stays
    // terminated.
    std::strncpy(r.type, type, sizeof r.type - 1);
    r.id = id;
    r.name = name;
    r.data = data.data();
    r.size = static_cast<std::uint32_t>(data.size());
    return r;
}

// Without a nextId the ids start afresh on each call, so records from separate calls can share an
// id. A test that wants to see the counter move passes its own.
std::vector<std::unique_ptr<PluginRecord>> Read(const std::vector<VistrlPluginResource>& resources,
                                                std::uint16_t* nextId = nullptr)
{
    std::uint16_t id = kPluginFirstCommand;
    std::vector<std::unique_ptr<PluginRecord>> out;
    PluginReadDescription("/plugins/x.8bf", resources, nextId ? nextId : &id, out);
    return out;
}

TEST(PluginDescription, APropertyListGivesTheRecordsFields)
{
    const Pipl p = Filter();
    std::uint16_t next = kPluginFirstCommand;
    const auto out = Read({Resource("PiPL", 16000, p.bytes)}, &next);
    ASSERT_EQ(out.size(), 1u);
    const PluginRecord& r = *out[0];
    EXPECT_EQ(r.path, "/plugins/x.8bf");
    EXPECT_EQ(r.name, "Emboss Deep");
    EXPECT_EQ(r.category, "Stylize");
    EXPECT_EQ(r.entry, "EmbossEntry");
    EXPECT_EQ(r.kind, kPluginKindFilter);
    EXPECT_EQ(r.version, 0x00040000);
    EXPECT_EQ(r.commandId, kPluginFirstCommand);
    // The counter moves down by one for the one record made, and the record keeps the value from
    // before the step.
    EXPECT_EQ(next, kPluginFirstCommand - 1);
}

TEST(PluginDescription, AcceptedAndRefusedPropertyLists)
{
    struct Case {
        const char* what;
        Pipl pipl;
        bool accepted;
        std::uint16_t modes;
        std::int32_t kind;
    };
    // Each of these lists leaves out or changes one thing the reader looks at. Those without a
    // mode property also show that missing modes count as all modes, just as a mode word of 0
    // does.
    Pipl noHost;
    noHost.Word("kind", Code("8BAM")).Text("name", "Scanner").Entry("Acquire1");
    Pipl noEntry;
    noEntry.Word("kind", Code("8BFM")).Text("name", "Nameless");
    Pipl emptyEntry;
    emptyEntry.Word("kind", Code("8BFM")).Add("wx86", {0});
    Pipl otherKind;
    otherKind.Word("kind", Code("8BXM")).Entry("Other");
    Pipl exporter;
    exporter.Word("kind", Code("8BEM")).Entry("Export");
    Pipl truncated = Filter();
    // The entry name is the last property, twelve bytes with its zero. Cutting three leaves nine,
    // while the stored length still says twelve.
    truncated.bytes.resize(truncated.bytes.size() - 3);
    Pipl overlong = Filter();
    overlong.bytes[6] = 200;  // more properties than there are bytes for
    Pipl header;
    // Eight bytes end in the middle of the count, which occupies bytes 6 to 9.
    header.bytes.resize(8);
    const std::vector<Case> cases = {
        {"host 8BIM", Filter("8BIM"), true, kPluginAllModes, kPluginKindFilter},
        {"host of another program", Filter("ABCD"), false, 0, 0},
        {"four blanks as host", Filter("    "), true, kPluginAllModes, kPluginKindFilter},
        {"no host property", noHost, true, kPluginAllModes, kPluginKindAcquire},
        {"mode 8 is RGB only", Filter("8BIM", 8), true, 8, kPluginKindFilter},
        {"no entry procedure", noEntry, false, 0, 0},
        {"an empty entry name", emptyEntry, false, 0, 0},
        {"a kind of no use", otherKind, false, 0, 0},
        {"an export plug-in", exporter, true, kPluginAllModes, kPluginKindExport},
        {"the last property cut short", truncated, false, 0, 0},
        {"a count past the data", overlong, false, 0, 0},
        {"shorter than its header", header, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = Read({Resource("PiPL", 1, c.pipl.bytes)});
        // This has to be an ASSERT, because out[0] is read below and an empty vector would crash
        // the run instead of failing it.
        ASSERT_EQ(out.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(out[0]->modeFlags, c.modes);
            EXPECT_EQ(out[0]->kind, c.kind);
        }
    }
}

std::vector<std::uint8_t> OldName(const std::string& name)
{
    std::vector<std::uint8_t> d{1, 0};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(0);
    return d;
}

// The older description's info block: version, category, then the modes at
// L + 13 and the host at L + 15.
std::vector<std::uint8_t> Pimi(const std::string& category, std::uint16_t modes, const char* host)
{
    std::vector<std::uint8_t> d{3, 0};
    d.insert(d.end(), category.begin(), category.end());
    // Zeros fill the gap up to the modes. For "Distort", seven letters long, the category ends
    // before byte 9, the modes sit at bytes 20 and 21, and the host takes bytes 22 to 25.
    d.resize(category.size() + 13, 0);
    d.push_back(std::uint8_t(modes));
    d.push_back(std::uint8_t(modes >> 8));
    d.insert(d.end(), host, host + 4);
    return d;
}

// The name and the info block are joined by type and number: the reader needs an unnamed _8BFM or
// _8BAM resource and a PiMI with the same id. The id also makes the entry name, so 7 gives
// ENTRYPOINT7.
TEST(PluginDescription, TheOlderDescriptionNamesItsEntryByItsId)
{
    const auto name = OldName("Ripple");
    const auto info = Pimi("Distort", 0x0C, "    ");
    const auto out = Read({Resource("_8BFM", 7, name), Resource("PiMI", 7, info)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->name, "Ripple");
    EXPECT_EQ(out[0]->entry, "ENTRYPOINT7");
    EXPECT_EQ(out[0]->category, "Distort");
    EXPECT_EQ(out[0]->kind, kPluginKindFilter);
    EXPECT_EQ(out[0]->modeFlags, 0x0C);
    EXPECT_EQ(out[0]->version, 3);

    // Four blanks are the accepted host here. "8BIM", which a property list may carry, is refused
    // in the older form.
    const auto otherHost = Pimi("Distort", 0, "8BIM");
    EXPECT_TRUE(Read({Resource("_8BFM", 7, name), Resource("PiMI", 7, otherHost)}).empty());
    EXPECT_TRUE(Read({Resource("_8BFM", 7, name), Resource("PiMI", 8, info)}).empty()) << "info of another id";
    EXPECT_TRUE(Read({Resource("_8BFM", 7, name, "NAMED"), Resource("PiMI", 7, info)}).empty());
    // Ten bytes hold the version, the seven letters and one zero, so the block stops before its
    // modes and host.
    const std::vector<std::uint8_t> shortInfo(info.begin(), info.begin() + 10);
    EXPECT_TRUE(Read({Resource("_8BFM", 7, name), Resource("PiMI", 7, shortInfo)}).empty());

    const auto zeroModes = Pimi("Scan", 0, "    ");
    const auto acquire = Read({Resource("_8BAM", 3, name), Resource("PiMI", 3, zeroModes)});
    ASSERT_EQ(acquire.size(), 1u);
    EXPECT_EQ(acquire[0]->kind, kPluginKindAcquire);
    EXPECT_EQ(acquire[0]->modeFlags, kPluginAllModes);
}

// The property list stands last among the resources, so the result cannot depend on the reader
// meeting it first. One record, not two, shows that the older pair is passed over.
TEST(PluginDescription, AModuleWithAPropertyListIsReadFromItOnly)
{
    const Pipl p = Filter();
    const auto name = OldName("Old Name");
    const auto info = Pimi("Old", 0, "    ");
    const auto out = Read({Resource("_8BFM", 5, name), Resource("PiMI", 5, info), Resource("PiPL", 16000, p.bytes)});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->name, "Emboss Deep");
    EXPECT_EQ(out[0]->entry, "EmbossEntry");
}

// Each image type is tried against three mode masks. Mask 8 admits the RGB types and mask 3 admits
// bitmap and grey; 16-bit grey follows grey and the 32-bit-level RGB follows RGB. Grey with alpha
// is refused even by a record that still has its default modes.
TEST(PluginModes, ImageTypesMapToModeBits)
{
    PluginRecord all;
    PluginRecord rgbOnly;
    rgbOnly.modeFlags = 8;
    PluginRecord bitmapGrey;
    bitmapGrey.modeFlags = 3;
    struct Case {
        int type;
        bool all, rgb, bitmapGrey;
    };
    const Case cases[] = {
        {kImageTypeBitmap, true, false, true},   {kImageTypeGrey, true, false, true},
        {kImageTypeIndexed, true, false, false}, {kImageTypeRgb, true, true, false},
        {kImageTypeCmyk, true, false, false},    {kImageTypeGrey16, true, false, true},
        {kImageTypeRgb32Level, true, true, false}, {kImageTypeGreyAlpha, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(PluginSupportsMode(all, c.type), c.all);
        EXPECT_EQ(PluginSupportsMode(rgbOnly, c.type), c.rgb);
        EXPECT_EQ(PluginSupportsMode(bitmapGrey, c.type), c.bitmapGrey);
    }
}

// ---- the scanned list ----

class PluginListTest : public PluginTest {};

// Flattens one menu level for comparison. A separator becomes "-", the same text the placeholders
// below carry, so a placeholder left behind would show up as an extra "-".
std::vector<std::string> Texts(const std::vector<MenuItem>& items)
{
    std::vector<std::string> texts;
    for (const MenuItem& m : items)
        texts.push_back(m.kind == MenuItem::Kind::Separator ? "-" : m.text);
    return texts;
}

TEST_F(PluginListTest, ModulesScannedInOrderAreListedNewestFirst)
{
    const std::string abc = folder / "abc";
    std::filesystem::create_directory(abc);
    InstallModule(VISTRL_TEST_PLUGIN_A, abc + "/a.8bf");
    InstallModule(VISTRL_TEST_PLUGIN_B, abc + "/b.8BF");
    InstallModule(VISTRL_TEST_PLUGIN_C, abc + "/c.8b");
    PluginScanFolder(abc);
    ASSERT_EQ(PluginList().size(), 3u);
    EXPECT_EQ(PluginList()[0]->name, "C");
    // The last module scanned has the lowest id and heads the list, so ids rise from front to
    // back. The lowest-command answer is the next id to be given, one below C's.
    EXPECT_EQ(PluginList()[0]->commandId, 28669);
    EXPECT_EQ(PluginList()[1]->name, "B");
    EXPECT_EQ(PluginList()[1]->commandId, 28670);
    EXPECT_EQ(PluginList()[2]->name, "A");
    EXPECT_EQ(PluginList()[2]->commandId, 28671);
    EXPECT_EQ(PluginLowestCommand(), 28668);

    std::vector<MenuItem> menu = {MenuItem::Popup("Effects", {MenuItem::Command("Blur", 100),
                                                              MenuItem::Command("(filters)", kPluginFilterPlaceholder),
                                                              MenuItem::Command("Sharpen", 101)})};
    PluginMenus(menu);
    EXPECT_EQ(Texts(menu[0].children), (std::vector<std::string>{"Blur", "C", "B", "A", "Sharpen"}));
    EXPECT_EQ(menu[0].children[1].id, 28669u);
    EXPECT_EQ(menu[0].children[3].id, 28671u);
}

// One good module lies among files that each fail for a different reason: another extension, write
// permission for others, a directory, plain text, and a link to a real module. Only A may come
// out.
TEST_F(PluginListTest, OnlyTrustedModuleFilesOfThePluginFolderAreScanned)
{
    const std::string mixed = folder / "mixed";
    std::filesystem::create_directory(mixed);
    InstallModule(VISTRL_TEST_PLUGIN_A, mixed + "/a.8bf");
    InstallModule(VISTRL_TEST_PLUGIN_B, mixed + "/b.so");  // not a plug-in's name
    InstallModule(VISTRL_TEST_PLUGIN_C, mixed + "/c.8bf");
    std::filesystem::permissions(mixed + "/c.8bf", std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directory(mixed + "/d.8bf");
    std::ofstream(mixed + "/e.8bf") << "not a module";
    std::filesystem::create_symlink(VISTRL_TEST_PLUGIN_B, mixed + "/f.8bf");
    PluginScanFolder(mixed);
    ASSERT_EQ(PluginList().size(), 1u);
    EXPECT_EQ(PluginList()[0]->name, "A");

    // Scanning a folder that does not exist still drops the earlier records, so A is gone
    // afterwards.
    PluginScanFolder(folder / "no such folder");
    EXPECT_TRUE(PluginList().empty());
}

// Placeholders are found by id at any depth shown here, inside nested popups as well as at the top
// level, and each is exchanged for the entries of its own kind.
TEST_F(PluginListTest, EntriesReplaceThePlaceholderOfTheirKind)
{
    std::vector<MenuItem> menu = {
        MenuItem::Popup("File", {MenuItem::Popup("Acquire", {MenuItem::Command("-", kPluginAcquirePlaceholder)}),
                                 MenuItem::Popup("Export", {MenuItem::Command("-", kPluginExportPlaceholder)})}),
        MenuItem::Popup("Effects", {MenuItem::Separator(), MenuItem::Command("-", kPluginFilterPlaceholder)})};
    PluginMenus(menu);
    EXPECT_EQ(Texts(menu[0].children[0].children), (std::vector<std::string>{"Gradient"}));
    EXPECT_EQ(Texts(menu[0].children[1].children), (std::vector<std::string>{"Exporter"}));
    EXPECT_EQ(Texts(menu[1].children),
              (std::vector<std::string>{"-", "Two Planes", "Call Host", "Look Only", "Fail Halfway", "Invert"}));
    for (const MenuItem& m : menu[1].children)
        EXPECT_FALSE(m.columnBreak);

    PluginScanFolder(folder / "empty");
    std::vector<MenuItem> kept = {MenuItem::Command("(none)", kPluginFilterPlaceholder)};
    PluginMenus(kept);
    ASSERT_EQ(kept.size(), 1u) << "a placeholder without entries stays";
    EXPECT_EQ(kept[0].id, kPluginFilterPlaceholder);
}

// Positions count from 0. The 23 plain items fill 0 to 22, the five filters take the placeholder's
// place at 23 to 27, and the item at 24 gets the break. That makes 23 + 5 = 28 items in all.
TEST_F(PluginListTest, AnEntryAtThe24thPositionStartsANewColumn)
{
    std::vector<MenuItem> menu;
    for (int i = 0; i < 23; ++i)
        menu.push_back(MenuItem::Command("item", 200 + i));
    menu.push_back(MenuItem::Command("-", kPluginFilterPlaceholder));
    PluginMenus(menu);
    ASSERT_EQ(menu.size(), 28u);
    EXPECT_EQ(menu[23].text, "Two Planes");
    EXPECT_FALSE(menu[23].columnBreak);
    EXPECT_EQ(menu[24].text, "Call Host");
    EXPECT_TRUE(menu[24].columnBreak);
    EXPECT_FALSE(menu[25].columnBreak);
}

// Filters depend on the caller's state, while acquire and export entries stay enabled where a
// filter is not. A filter is disabled for an image mode it lacks, stays enabled with no image, and
// is not handled at all without a state.
TEST_F(PluginListTest, UpdatesFollowTheImagesModeAndTheCaller)
{
    ImageRecord grey{};
    grey.imageType = kImageTypeGrey;
    ImageRecord rgb{};
    rgb.imageType = kImageTypeRgb;
    const PluginCommandContext onGrey{0, nullptr, &grey, nullptr, {0, 0}};
    const PluginCommandContext onRgb{0, nullptr, &rgb, nullptr, {0, 0}};
    const PluginCommandContext fromSheet{1, nullptr, &rgb, nullptr, {0, 0}};
    const PluginCommandContext noImage{0, nullptr, nullptr, nullptr, {0, 0}};
    struct Case {
        const char* plugin;
        const PluginCommandContext* state;
        bool handled;
        bool enabled;
    };
    const Case cases[] = {
        {"Invert", &onGrey, true, true},        {"Look Only", &onGrey, true, false},
        {"Look Only", &onRgb, true, true},      {"Look Only", &noImage, true, true},
        {"Invert", &fromSheet, true, false},    {"Exporter", &fromSheet, true, true},
        {"Gradient", nullptr, true, true},      {"Invert", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + (c.state ? "" : " without state"));
        PluginRecord* r = Named(c.plugin);
        ASSERT_NE(r, nullptr);
        CmdUI ui(r->commandId);
        // The opposite state is set first and the change marks are cleared, so the checks below
        // can only pass if the update itself set the expected value.
        ui.Enable(!c.enabled);
        ui.ResetChanges();
        EXPECT_EQ(PluginUpdateCommand(r->commandId, &ui, c.state), c.handled);
        if (c.handled) {
            EXPECT_TRUE(ui.enableChanged());
            EXPECT_EQ(ui.enabled(), c.enabled);
        }
    }
    CmdUI other(kPluginFirstCommand + 1);
    EXPECT_FALSE(PluginUpdateCommand(kPluginFirstCommand + 1, &other, &onRgb));
    CmdUI below(PluginLowestCommand());
    EXPECT_FALSE(PluginUpdateCommand(PluginLowestCommand(), &below, &onRgb)) << "no record has the lowest id";
    std::int32_t kind = 0;
    EXPECT_TRUE(PluginCommandKind(Named("Gradient")->commandId, &kind));
    EXPECT_EQ(kind, kPluginKindAcquire);
    EXPECT_FALSE(PluginCommandKind(100, &kind));
}

// An export entry counts as handled although its code is not called. A failed lookup of the entry
// must still unload the module, which the null library pointer shows.
TEST_F(PluginListTest, ExportPluginsRunNothingAndAMissingEntryRunsNoCommand)
{
    PluginRecord* exporter = Named("Exporter");
    ASSERT_NE(exporter, nullptr);
    EXPECT_TRUE(PluginRunCommand(exporter->commandId, nullptr));
    EXPECT_FALSE(Logged("export called"));
    EXPECT_EQ(exporter->library, nullptr) << "unloaded after the command";

    PluginRecord* invert = Named("Invert");
    // The live record is changed, not a copy, so the module itself still loads and only the search
    // for its entry point fails.
    invert->entry = "NoSuchEntry";
    EXPECT_FALSE(PluginRunCommand(invert->commandId, nullptr));
    EXPECT_EQ(invert->library, nullptr);
    EXPECT_TRUE(Log().empty());

    // The file is removed last because the runs above need it. No module stays loaded between
    // commands, so the next run has to open the file again and fails.
    std::filesystem::remove(folder / "plugins/tests.8bf");
    EXPECT_FALSE(PluginRunCommand(Named("Gradient")->commandId, nullptr)) << "the module is gone";
}

}  // namespace

}  // namespace plugin_list_test
