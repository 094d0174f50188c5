#include "platform/qt/pdf_print_device.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/font_table.h"
#include "platform/resource_table.h"
#include "platform/strings.h"

namespace {

constexpr double kMmPerInch = 25.4;

QString ToQ(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor ToColor(const PrintRgb& c) { return QColor(c.red, c.green, c.blue); }

// The PDF file that could not be written, and why, as the system says it.
std::string CannotWrite(const std::string& path, const QString& reason)
{
    std::string text = LoadResString(rid::str::kPdfCannotWrite);
    // Each "%s" in turn, after what the one before it put in.
    std::size_t from = 0;
    for (const std::string& part : {path, reason.toStdString()}) {
        const std::size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, part);
        from = at + part.size();
    }
    return text;
}

// Why the PDF could not be started at `path`. The PDF is made in a file
// beside its target: when the target is there, the reason for that file
// ("No such file or directory" for a file under /proc) would read as the
// target's own, so the target is asked first (opened to add to, which
// neither makes nor empties it), and when it takes writing the fault is its
// folder's.
QString WhyNotStarted(const std::string& path, const QString& besideReason)
{
    const QString target = QString::fromStdString(path);
    if (!QFileInfo::exists(target))
        return besideReason;
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return file.errorString();
    return QString::fromStdString(LoadResString(rid::str::kPdfFolderTakesNoFile));
}

}  // namespace

struct PdfPrintDevice::Impl {
    // The PDF is written beside its target and takes the target's place only
    // when the document ends, so a file it replaces survives a cancelled job.
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<QPagedPaintDevice> writer;
    QPrinter* printer = nullptr;  // the writer, when it is a printer of the print system
    QPainter painter;
    QFont font;
    bool pageOpen = false;
    int pagesStarted = 0;
};

PdfPrintDevice::PdfPrintDevice(std::string path, int dpi, double widthMm, double heightMm, std::string printerName)
    : path_(std::move(path)), dpi_(std::max(1, dpi)), widthMm_(widthMm), heightMm_(heightMm),
      printerName_(std::move(printerName)), impl_(std::make_unique<Impl>())
{
}

PdfPrintDevice::~PdfPrintDevice()
{
    if (impl_->painter.isActive())
        AbortDoc();
}

PrintDeviceCaps PdfPrintDevice::Caps() const
{
    PrintDeviceCaps c;
    c.bitsPerPixel = 24;
    c.numColors = -1;
    c.dpiX = c.dpiY = dpi_;
    c.pageWidth = static_cast<int>(widthMm_ / kMmPerInch * dpi_);
    c.pageHeight = static_cast<int>(heightMm_ / kMmPerInch * dpi_);
    c.sizeMmX = static_cast<int>(std::lround(widthMm_));
    c.sizeMmY = static_cast<int>(std::lround(heightMm_));
    c.canPrintDib = true;
    return c;
}

bool PdfPrintDevice::SetAbortProc(PrintAbortProc proc)
{
    abortProc_ = std::move(proc);
    return true;
}

bool PdfPrintDevice::GoOn()
{
    if (!stopped_ && abortProc_ && !abortProc_(0))
        stopped_ = true;
    return !stopped_;
}

int PdfPrintDevice::StartDoc(std::string_view documentName)
{
    failure_.clear();
    if (impl_->painter.isActive())
        return kSpoolerError;
    const QPageLayout layout(QPageSize(QSizeF(widthMm_, heightMm_), QPageSize::Millimeter),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // The PDF is written beside its target and takes the target's place only
    // when the document ends, so a file it replaces survives a cancelled job.
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<QPagedPaintDevice> writer;
    impl_->printer = nullptr;
    if (printerName_.empty()) {
        auto file = std::make_unique<QSaveFile>(QString::fromStdString(path_));
        if (!file->open(QIODevice::WriteOnly)) {
            failure_ = CannotWrite(path_, WhyNotStarted(path_, file->errorString()));
            return kSpoolerError;
        }
        impl_->file = std::move(file);
        auto pdf = std::make_unique<QPdfWriter>(impl_->file.get());
        pdf->setTitle(ToQ(documentName));
        pdf->setResolution(dpi_);
        pdf->setPageLayout(layout);
        writer = std::move(pdf);
    } else {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setPrinterName(QString::fromStdString(printerName_));
        if (!printer->isValid())
            return kSpoolerError;
        printer->setDocName(ToQ(documentName));
        printer->setFullPage(true);
        printer->setResolution(dpi_);
        printer->setPageLayout(layout);
        impl_->printer = printer.get();
        writer = std::move(printer);
    }
    impl_->writer = std::move(writer);
    stopped_ = false;
    impl_->pagesStarted = 0;
    impl_->pageOpen = false;
    if (!impl_->painter.begin(impl_->writer.get())) {
        impl_->writer.reset();
        impl_->printer = nullptr;
        impl_->file.reset();
        return kSpoolerError;
    }
    return 1;
}

int PdfPrintDevice::StartPage()
{
    if (!impl_->painter.isActive())
        return kSpoolerError;
    if (!GoOn())
        return kSpoolerAppAbort;
    // The first page comes with the document.
    if (impl_->pagesStarted > 0 && !impl_->writer->newPage())
        return kSpoolerError;
    ++impl_->pagesStarted;
    impl_->pageOpen = true;
    return 1;
}

int PdfPrintDevice::EndPage()
{
    if (!impl_->painter.isActive())
        return kSpoolerError;
    impl_->pageOpen = false;
    return GoOn() ? 1 : kSpoolerAppAbort;
}

int PdfPrintDevice::EndDoc()
{
    if (!impl_->painter.isActive())
        return kSpoolerError;
    bool ok = impl_->painter.end();
    impl_->writer.reset();
    impl_->printer = nullptr;
    if (impl_->file && !impl_->file->commit()) {
        failure_ = CannotWrite(path_, impl_->file->errorString());
        ok = false;
    }
    impl_->file.reset();
    return ok ? 1 : kSpoolerError;
}

int PdfPrintDevice::AbortDoc()
{
    // A printer told to abort first drops the pages the painter would send.
    if (impl_->printer)
        impl_->printer->abort();
    if (impl_->painter.isActive())
        impl_->painter.end();
    impl_->writer.reset();
    impl_->printer = nullptr;
    if (impl_->file)
        impl_->file->cancelWriting();
    impl_->file.reset();
    return 1;
}

int PdfPrintDevice::StretchDib(const PrintRect& dest, const DibView& picture)
{
    GoOn();
    if (!impl_->pageOpen || dest.Width() <= 0 || dest.Height() <= 0 || picture.width <= 0 || picture.height <= 0)
        return 0;
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    if (image.isNull())
        return 0;
    for (int y = 0; y < picture.height; ++y)
        DibDecodeRow(picture, y, 0, picture.width, reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
    impl_->painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The printer gets the pixels as they are, not a JPEG of them.
    impl_->painter.setRenderHint(QPainter::LosslessImageRendering, true);
    impl_->painter.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), image);
    return picture.height;
}

void PdfPrintDevice::Rectangle(const PrintRect& rect, std::optional<PrintRgb> fill, std::optional<PrintRgb> outline)
{
    if (!impl_->pageOpen || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    QPainter& p = impl_->painter;
    if (fill)
        p.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), ToColor(*fill));
    if (outline) {
        const QColor c = ToColor(*outline);
        p.fillRect(QRect(rect.left, rect.top, rect.Width(), 1), c);
        p.fillRect(QRect(rect.left, rect.bottom - 1, rect.Width(), 1), c);
        p.fillRect(QRect(rect.left, rect.top, 1, rect.Height()), c);
        p.fillRect(QRect(rect.right - 1, rect.top, 1, rect.Height()), c);
    }
}

void PdfPrintDevice::SelectFont(std::string_view face, int cellHeight, int weight)
{
    std::string_view family = FontFamilyFor(face);
    QString name = family.empty() ? ToQ(face) : ToQ(family);
    if (!QFontDatabase::hasFamily(name))
        name = ToQ(kFamilySans);
    QFont font(name);
    font.setKerning(false);
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
    // A cell height: the em size whose ascent and descent come to it.
    const int cell = std::max(1, cellHeight);
    font.setPixelSize(cell);
    if (impl_->writer) {
        const int measured = QFontMetrics(font, impl_->writer.get()).height();
        if (measured > 0 && measured != cell)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(cell * static_cast<double>(cell) / measured))));
    }
    impl_->font = font;
    if (impl_->painter.isActive())
        impl_->painter.setFont(font);
}

int PdfPrintDevice::TextWidth(std::string_view text)
{
    if (!impl_->writer)
        return 0;
    return QFontMetrics(impl_->font, impl_->writer.get()).horizontalAdvance(ToQ(text));
}

void PdfPrintDevice::TextOut(int x, int y, std::string_view text)
{
    if (!impl_->pageOpen)
        return;
    QPainter& p = impl_->painter;
    p.setFont(impl_->font);
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics metrics(impl_->font, impl_->writer.get());
    p.drawText(QPoint(x, y + metrics.ascent()), ToQ(text));
}

void PdfPrintDevice::FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour)
{
    GoOn();
    if (!impl_->pageOpen || dest.Width() <= 0 || dest.Height() <= 0 ||
        coverage.size() < static_cast<std::size_t>(dest.Width()) * static_cast<std::size_t>(dest.Height()))
        return;
    QImage image(dest.Width(), dest.Height(), QImage::Format_ARGB32);
    if (image.isNull())
        return;
    for (int y = 0; y < dest.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint8_t* a = coverage.data() + static_cast<std::size_t>(y) * dest.Width();
        for (int x = 0; x < dest.Width(); ++x)
            row[x] = qRgba(colour.red, colour.green, colour.blue, a[x]);
    }
    QPainter& p = impl_->painter;
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::LosslessImageRendering, true);
    p.drawImage(QPoint(dest.left, dest.top), image);
}
