#pragma once
// The print dialog and Print Setup: choosing the printer, its paper and
// orientation, and the printed size of an image. The printer chosen last is
// the next job's printer, and is kept in the settings between runs. The
// printer that writes a PDF file asks for the file's name when the print
// dialog is accepted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/printers.h"
#include "platform/resource_table.h"

class PrintDevice;
struct ImageRecord;

constexpr std::int16_t kPrintTemplate = rid::dlg::kPrint;
constexpr std::int16_t kPrintSetupTemplate = rid::dlg::kPrintSetup;

// Controls of the print dialog.
constexpr int kPrintPrinterCombo = 1139;
constexpr int kPrintModeDots = 1300;
constexpr int kPrintModeActual = 1301;
constexpr int kPrintModeFit = 1302;
constexpr int kPrintModeScaled = 1303;
constexpr int kPrintResampleBox = 1304;
constexpr int kPrintSeveralPagesBox = 1305;
constexpr int kPrintScaleEdit = 1306;
constexpr int kPrintWidthText = 1309;
constexpr int kPrintHeightText = 1310;
constexpr int kPrintUnitCombo = 1311;
constexpr int kPrintScaleSpin = 1312;
// Controls of Print Setup.
constexpr int kSetupPrinterCombo = 1136;
constexpr int kSetupPaperCombo = 1137;
constexpr int kSetupPortrait = 1056;
constexpr int kSetupLandscape = 1057;

constexpr std::int32_t kHelpPrintSetup = 248;
constexpr std::int32_t kHelpPrint = 271;

// Where the chosen printer is kept in the settings.
inline constexpr std::string_view kProfilePrintSetup = "Print Setup";
inline constexpr std::string_view kProfilePrinter = "Printer";
inline constexpr std::string_view kProfilePaper = "Paper";
inline constexpr std::string_view kProfileLandscape = "Landscape";

// The print dialog of a job: shows the printed size of the image (or of the
// page, without one), and answers the printer the job prints on, or null
// when the user cancelled (or cancelled the PDF file's name) or no printer
// can be opened.
std::unique_ptr<PrintDevice> PrintChooseDevice(const ImageRecord* image);

// The name of the document about to be printed, which the PDF file printer
// proposes for its file (without its extension); empty: "print".
void PrintSetDocumentName(std::string_view name);

// Printing from the command line: while a printer is set here, a job takes
// it without showing the print dialog or asking for anything, at the
// image's own size (fitted to the page when larger); the PDF file printer
// writes pdfPath. The choice is not kept in the settings. Null: the print
// dialog again.
void PrintSetDirectPrinter(const PrinterSetup* setup, const std::string& pdfPath = {});

// The Print Setup command: the printer, paper and orientation of the jobs
// to come.
void PrintSetup();

// The printer the next job starts on.
const PrinterSetup& PrintCurrentSetup();

// Tests: forget the chosen printer, so the next job reads the settings again.
void PrintDialogReset();
