#include "shell/print_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/ui_state.h"
#include "devices/print_job.h"
#include "devices/print_size.h"
#include "dialogs/dialog.h"
#include "formats/ports.h"
#include "formats/save_dialog.h"
#include "platform/dialog_box.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "services/app_services.h"
#include "services/preferences.h"

namespace {

constexpr std::string_view kPdfExtension = ".pdf";

struct State {
    PrinterSetup setup;
    bool chosen = false;  // a printer has been chosen (or read from the settings)
    int unitIndex = kPrintUnitInitial;
    // The Resample box as the user left it at the last OK: a mode that greys
    // the box does not apply it, but the next one that offers it does.
    bool resampleTicked = false;
    // One run of a dialog.
    DialogHandle dialog = 0;
    bool accepted = false;
    const ImageRecord* image = nullptr;
    std::vector<std::string> printers;
    std::string documentName;
    // The command line's printer, used without the dialog.
    std::optional<PrinterSetup> direct;
    std::string directPdfPath;
};

State& S()
{
    static State state;
    return state;
}

int IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}

void ReadCaps(const PrinterSetup& setup)
{
    // The device is not started: it only tells what it would print on.
    if (const std::unique_ptr<PrintDevice> device = PrinterOpen(setup, std::string()))
        PrintQueryCaps(*device);
    PrintJobDefaults();
}

// The printer of the settings when it is still there, else the default one.
void ChooseFirstPrinter()
{
    State& s = S();
    if (s.chosen)
        return;
    const Profile& profile = ProfileCurrent();
    PrinterSetup setup;
    setup.name = profile.getString(kProfilePrintSetup, kProfilePrinter, "");
    if (setup.name.empty() || !PrinterExists(setup.name))
        setup.name = PrinterDefaultName();
    setup.paper = std::clamp(profile.getInt(kProfilePrintSetup, kProfilePaper, kPaperLetter), 0,
                             static_cast<int>(kPaperSizes.size()) - 1);
    setup.landscape = profile.getInt(kProfilePrintSetup, kProfileLandscape, 0) != 0;
    s.setup = setup;
    s.chosen = true;
    ReadCaps(s.setup);
}

void SaveSetup()
{
    const PrinterSetup& setup = S().setup;
    Profile& profile = ProfileCurrent();
    (void)profile.writeString(kProfilePrintSetup, kProfilePrinter, setup.name.c_str());
    (void)profile.writeInt(kProfilePrintSetup, kProfilePaper, setup.paper);
    (void)profile.writeInt(kProfilePrintSetup, kProfileLandscape, setup.landscape ? 1 : 0);
}

std::vector<const char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<const char*> out;
    out.reserve(texts.size());
    for (const std::string& t : texts)
        out.push_back(t.c_str());
    return out;
}

// ---- The print dialog ----

void ShowSize()
{
    State& s = S();
    const PrintSizeTexts texts = PrintSizeFormat(s.unitIndex);
    (void)DlgSetItemWindowText(s.dialog, kPrintWidthText, texts.width);
    (void)DlgSetItemWindowText(s.dialog, kPrintHeightText, texts.height);
    (void)DlgEnableItem(s.dialog, kPrintSeveralPagesBox, PrintSeveralPagesOffered());
}

void EnableForMode()
{
    const std::int16_t mode = PrintSizeGet().mode;
    const DialogHandle h = S().dialog;
    (void)DlgEnableItem(h, kPrintResampleBox, PrintResampleOffered(mode));
    (void)DlgEnableItem(h, kPrintScaleEdit, PrintScaleOffered(mode));
    (void)DlgEnableItem(h, kPrintScaleSpin, PrintScaleOffered(mode));
}

void OnMode()
{
    State& s = S();
    PrintSizeSetMode(static_cast<std::int16_t>(DlgGetInt(s.dialog, kPrintModeDots)), s.image);
    EnableForMode();
    ShowSize();
}

void OnScale(int code)
{
    if (code != kDlgEditChanged)
        return;
    State& s = S();
    // A scale is taken only inside the field's range, the one OK holds it
    // to: one being typed beyond leaves the size shown at the last scale
    // taken, never at a scale the dialog would not print.
    const std::int32_t percent = DlgGetInt(s.dialog, kPrintScaleEdit);
    if (percent < kPrintScaleMinimum || percent > kPrintScaleMaximum)
        return;
    PrintSizeSetScalePercent(percent, s.image);
    ShowSize();
}

void OnUnit()
{
    State& s = S();
    s.unitIndex = std::clamp(static_cast<int>(DlgGetInt(s.dialog, kPrintUnitCombo)), 0, kPrintUnitCount - 1);
    ShowSize();
}

void OnPrinter()
{
    State& s = S();
    const int index = DlgGetInt(s.dialog, kPrintPrinterCombo);
    if (index < 0 || index >= static_cast<int>(s.printers.size()))
        return;
    PrinterSetup setup = s.setup;
    setup.name = s.printers[static_cast<std::size_t>(index)];
    if (!PrinterExists(setup.name))
        return;  // the size display keeps the old printer's figures
    ReadCaps(setup);
    PrintComputeSize(s.image);
    ShowSize();
}

void OnPrintOk()
{
    State& s = S();
    PrintSizeState& size = PrintSizeGet();
    // A greyed box keeps its tick, but has no effect.
    const bool resampleTicked = DlgGetInt(s.dialog, kPrintResampleBox) != 0;
    size.resample = PrintResampleOffered(size.mode) && resampleTicked;
    size.severalPages = PrintSeveralPagesOffered() && DlgGetInt(s.dialog, kPrintSeveralPagesBox) != 0;
    if (!PrintSizeAccepted()) {
        // Several pages are a choice of the scaled size only: elsewhere the
        // message points there instead of at a box that cannot be ticked.
        UiMessageBox(LoadResString(PrintSeveralPagesOffered() ? rid::str::kPrintSizeTooLarge
                                                              : rid::str::kPrintSizeTooLargeOnePage));
        return;
    }
    const int index = DlgGetInt(s.dialog, kPrintPrinterCombo);
    if (index >= 0 && index < static_cast<int>(s.printers.size()))
        s.setup.name = s.printers[static_cast<std::size_t>(index)];
    s.resampleTicked = resampleTicked;
    s.accepted = true;
    (void)DlgClose(s.dialog);
}

void OnCancel() { (void)DlgClose(S().dialog); }

void InitPrint()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    DlgCenterOnMain(DlgGetHwnd(h));
    const std::vector<const char*> printers = Pointers(s.printers);
    DlgAddComboTexts(h, kPrintPrinterCombo, printers, IndexOf(s.printers, s.setup.name), OnPrinter);
    DlgAddRadioGroup(h, kPrintModeDots, kPrintModeDots, kPrintModeScaled, kPrintModeActual, OnMode);
    DlgAddCheckBox(h, kPrintResampleBox, s.resampleTicked ? 1 : 0, nullptr);
    DlgAddCheckBox(h, kPrintSeveralPagesBox, 0, nullptr);
    // The field and its arrows share one range, which OK checks.
    DlgAddEditInteger(h, kPrintScaleEdit, kPrintScaleMinimum, kPrintScaleMaximum, kPrintScaleInitial, 1, 0, kUnitNone,
                      kUnitNone, OnScale, kPrintScaleSpin);
    UpDownControl(DlgGetHwnd(h), kPrintScaleSpin).SetPos(kPrintScaleInitial);
    DlgAddStaticText(h, kPrintWidthText, "", 0, nullptr);
    DlgAddStaticText(h, kPrintHeightText, "", 0, nullptr);
    std::vector<std::int16_t> units;
    for (int id : kPrintUnitNames)
        units.push_back(static_cast<std::int16_t>(id));
    DlgAddComboStringIds(h, kPrintUnitCombo, units, s.unitIndex, OnUnit);
    DlgAddPushButton(h, static_cast<int>(IDOK), OnPrintOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
    DlgAddPushButton(h, kDlgHelpButton, nullptr);
    (void)DlgSetHelpId(h, kHelpPrint);
    EnableForMode();
    ShowSize();
}

// The name of the PDF file, asked for like any file the program saves.
bool AskPdfPath(std::string& path)
{
    std::string base = S().documentName;
    if (const std::size_t slash = base.find_last_of('/'); slash != std::string::npos)
        base = base.substr(slash + 1);
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    SaveDialogRequest request;
    request.title = "Print to PDF File";
    request.folder = AppGetLastFolder();
    request.fileName = (base.empty() ? std::string("print") : base) + std::string(kPdfExtension);
    request.types.push_back(SaveTypeRow{0, "pdf", "*.pdf", "PDF file (*.pdf)"});
    for (;;) {
        SaveDialogAnswer answer;
        Formats().runSaveDialog(request, &answer);
        if (!answer.accepted || answer.path.empty())
            return false;
        path = answer.path;
        const std::size_t slash = path.find_last_of('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.find('.') == std::string::npos)
            path += kPdfExtension;
        // The question is about the file written, its extension given.
        if (AskToReplace(path))
            return true;
        request.folder = slash == std::string::npos ? request.folder : path.substr(0, slash);
        request.fileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    }
}

// ---- Print Setup ----

void OnSetupOk()
{
    State& s = S();
    const int index = DlgGetInt(s.dialog, kSetupPrinterCombo);
    if (index >= 0 && index < static_cast<int>(s.printers.size()))
        s.setup.name = s.printers[static_cast<std::size_t>(index)];
    s.setup.paper = std::clamp(static_cast<int>(DlgGetInt(s.dialog, kSetupPaperCombo)), 0,
                               static_cast<int>(kPaperSizes.size()) - 1);
    s.setup.landscape = DlgGetInt(s.dialog, kSetupPortrait) == kSetupLandscape;
    s.accepted = true;
    (void)DlgClose(s.dialog);
}

void InitSetup()
{
    State& s = S();
    const DialogHandle h = s.dialog;
    DlgCenterOnMain(DlgGetHwnd(h));
    const std::vector<const char*> printers = Pointers(s.printers);
    DlgAddComboTexts(h, kSetupPrinterCombo, printers, IndexOf(s.printers, s.setup.name), nullptr);
    std::vector<std::string> paperNames;
    for (const PaperSize& paper : kPaperSizes)
        paperNames.emplace_back(paper.name);
    const std::vector<const char*> papers = Pointers(paperNames);
    DlgAddComboTexts(h, kSetupPaperCombo, papers, s.setup.paper, nullptr);
    DlgAddRadioGroup(h, kSetupPortrait, kSetupPortrait, kSetupLandscape,
                     s.setup.landscape ? kSetupLandscape : kSetupPortrait, nullptr);
    DlgAddPushButton(h, static_cast<int>(IDOK), OnSetupOk);
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), OnCancel);
    DlgAddPushButton(h, kDlgHelpButton, nullptr);
    (void)DlgSetHelpId(h, kHelpPrintSetup);
}

// Runs one of the two dialogs; true when it was accepted.
bool RunDialog(std::int16_t templateId, DlgCallback init)
{
    State& s = S();
    s.accepted = false;
    s.printers = PrinterNames();
    s.dialog = DlgCreate(0, templateId, init);
    if ((s.dialog >> 16) != kDlgKindRecorded) {
        s.dialog = 0;
        return false;
    }
    UiModalBegin();
    UiDisableWindows();
    const std::int16_t result = DlgRunModal(s.dialog, templateId, static_cast<std::uint32_t>(GetMainWindow()), 0);
    UiModalEnd();
    UiEnableWindows();
    s.dialog = 0;
    return result >= 0 && s.accepted;
}

// The command line's job: its printer, at the image's own size or fitted to
// the page, with nothing asked.
std::unique_ptr<PrintDevice> DirectDevice(const ImageRecord* image)
{
    State& s = S();
    std::unique_ptr<PrintDevice> device = PrinterOpen(*s.direct, s.directPdfPath);
    if (!device) {
        ShowStatusError(kStatusPrintFailed);
        return nullptr;
    }
    PrintQueryCaps(*device);
    PrintJobDefaults();
    PrintSizeDialogOpened(image);
    if (PrintSizeExceedsPage())
        PrintSizeSetMode(kPrintSizeFit, image);
    return device;
}

}  // namespace

void PrintSetDirectPrinter(const PrinterSetup* setup, const std::string& pdfPath)
{
    State& s = S();
    s.direct.reset();
    s.directPdfPath.clear();
    if (setup) {
        s.direct = *setup;
        s.directPdfPath = pdfPath;
    }
}

std::unique_ptr<PrintDevice> PrintChooseDevice(const ImageRecord* image)
{
    State& s = S();
    if (s.direct)
        return DirectDevice(image);
    ChooseFirstPrinter();
    s.image = image;
    s.unitIndex = PrintUnitIndexFor(HVAppServices::GetDefaultUnits(), s.unitIndex);
    PrintSizeDialogOpened(image);
    PrintSizeSetScalePercent(kPrintScaleInitial, image);
    const PrinterSetup before = s.setup;
    const bool accepted = RunDialog(kPrintTemplate, InitPrint);
    s.image = nullptr;
    if (!accepted) {
        // The figures of a printer looked at but not chosen are dropped.
        s.setup = before;
        ReadCaps(s.setup);
        return nullptr;
    }
    SaveSetup();
    std::string pdfPath;
    if (s.setup.name == kPdfPrinterName && !AskPdfPath(pdfPath))
        return nullptr;
    std::unique_ptr<PrintDevice> device = PrinterOpen(s.setup, pdfPath);
    if (!device) {
        ShowStatusError(kStatusPrintFailed);
        return nullptr;
    }
    return device;
}

void PrintSetup()
{
    State& s = S();
    ChooseFirstPrinter();
    if (!RunDialog(kPrintSetupTemplate, InitSetup))
        return;
    ReadCaps(s.setup);
    SaveSetup();
}

void PrintSetDocumentName(std::string_view name) { S().documentName = std::string(name); }

const PrinterSetup& PrintCurrentSetup()
{
    ChooseFirstPrinter();
    return S().setup;
}

void PrintDialogReset() { S() = State{}; }
