/*
 * Keeps a print job in memory so that its calls and its output can be checked afterwards. Nearly
 * every printing call first appends an event, even one that is then refused or draws nothing.
 * StartPage appends a white page to pages, and the drawing calls change its dots until EndPage
 * marks it ended. StartPage, EndPage and StretchDib also consult the abort procedure through
 * RunAbortProc, whose refusal is remembered in stopped_ and ends later pages with
 * kSpoolerAppAbort.
 */
#include "platform/raster_print_device.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

std::uint32_t Pack(const PrintRgb& c)
{
    // Red lands in the high byte: red 0x12, green 0x34, blue 0x56 give 0x123456.
    return (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}

}  // namespace

RasterPrintDevice::RasterPrintDevice(const PrintDeviceCaps& deviceCaps) : caps(deviceCaps) {}

int RasterPrintDevice::Count(Call call) const
{
    return static_cast<int>(
        std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.call == call; }));
}

int RasterPrintDevice::CharacterCount(std::string_view text)
{
    int n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the two bytes 0xC3 0xA9
    // count as one character.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

bool RasterPrintDevice::SetAbortProc(PrintAbortProc proc)
{
    events.push_back({Call::kSetAbortProc, {}, 0, 0, 0, 0, {}});
    if (!acceptAbortProc)
        return false;
    abortProc_ = std::move(proc);
    return true;
}

int RasterPrintDevice::StartDoc(std::string_view name)
{
    events.push_back({Call::kStartDoc, {}, 0, 0, 0, 0, std::string(name)});
    // The name is kept even when the document is refused; only docStarted depends on a positive
    // answer.
    documentName = std::string(name);
    if (startDocAnswer > 0)
        docStarted = true;
    return startDocAnswer;
}

bool RasterPrintDevice::RunAbortProc(int error)
{
    // Without a procedure the job goes on. After the first refusal the procedure is not asked
    // again, and neither StartDoc nor SetAbortProc clears the flag.
    if (!stopped_ && abortProc_ && !abortProc_(error))
        stopped_ = true;
    return !stopped_;
}

int RasterPrintDevice::StartPage()
{
    events.push_back({Call::kStartPage, {}, 0, 0, 0, 0, {}});
    int answer = 1;
    if (!startPageAnswers.empty()) {
        answer = startPageAnswers.front();
        startPageAnswers.pop_front();
    }
    // A scripted failure goes back unchanged without asking the procedure. The scripted answer is
    // used up either way.
    if (answer > 0 && !RunAbortProc(0))
        answer = kSpoolerAppAbort;
    if (answer <= 0)
        return answer;
    Page page;
    page.width = caps.pageWidth;
    page.height = caps.pageHeight;
    // The dots are sized from caps as it stands now, so a later change to caps affects only pages
    // started after it.
    page.dots.assign(static_cast<std::size_t>(page.width) * page.height, kWhite);
    pages.push_back(std::move(page));
    return 1;
}

int RasterPrintDevice::EndPage()
{
    events.push_back({Call::kEndPage, {}, 0, 0, 0, 0, {}});
    // A stop returns before the page is marked, so its ended flag stays false.
    if (!RunAbortProc(0))
        return kSpoolerAppAbort;
    if (Page* page = CurrentPage())
        page->ended = true;
    return 1;
}

int RasterPrintDevice::EndDoc()
{
    events.push_back({Call::kEndDoc, {}, 0, 0, 0, 0, {}});
    docEnded = true;
    return 1;
}

int RasterPrintDevice::AbortDoc()
{
    events.push_back({Call::kAbortDoc, {}, 0, 0, 0, 0, {}});
    docAborted = true;
    return 1;
}

RasterPrintDevice::Page* RasterPrintDevice::CurrentPage()
{
    // Drawing outside a started page finds no page here and leaves the dots alone. The pointer is
    // good only until the next StartPage, whose push_back may move the pages.
    if (pages.empty() || pages.back().ended)
        return nullptr;
    return &pages.back();
}

void RasterPrintDevice::FillDots(const PrintRect& rect, std::uint32_t colour)
{
    Page* page = CurrentPage();
    if (!page)
        return;
    // Right and bottom are exclusive. A box from -5 to 10 is cut to columns 0 to 9.
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, page->width);
    const int bottom = std::min(rect.bottom, page->height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(page->dots.begin() + static_cast<std::ptrdiff_t>(y) * page->width + left,
                    std::max(0, right - left), colour);
}

int RasterPrintDevice::StretchDib(const PrintRect& dest, const DibView& picture)
{
    events.push_back({Call::kStretchDib, dest, picture.bitCount, picture.width, picture.height, 0, {}});
    // Counted before any check, so that the first call is number 1 even if it draws nothing. The
    // result of RunAbortProc is not used here: a refused picture is still drawn, and the stop
    // shows at the next StartPage or EndPage.
    ++stretchCalls;
    if (spoolerErrorAtStretch != 0 && stretchCalls == spoolerErrorAtStretch)
        RunAbortProc(spoolerError);
    else
        RunAbortProc(0);
    Page* page = CurrentPage();
    if (!page || dest.Width() <= 0 || dest.Height() <= 0 || picture.width <= 0 || picture.height <= 0)
        return 0;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(picture.width));
    int decoded = -1;
    for (int dy = 0; dy < dest.Height(); ++dy) {
        const int y = dest.top + dy;
        if (y < 0 || y >= page->height)
            continue;
        // Nearest source row, rounded down, with a 64-bit product so that large sizes do not
        // overflow. Two source rows over five dots give 0, 0, 0, 1, 1.
        const int sy = static_cast<int>(static_cast<std::int64_t>(dy) * picture.height / dest.Height());
        // When enlarging, neighbouring dots share a source row, which is decoded just once.
        if (sy != decoded) {
            DibDecodeRow(picture, sy, 0, picture.width, row.data());
            decoded = sy;
        }
        for (int dx = 0; dx < dest.Width(); ++dx) {
            const int x = dest.left + dx;
            if (x < 0 || x >= page->width)
                continue;
            const int sx = static_cast<int>(static_cast<std::int64_t>(dx) * picture.width / dest.Width());
            page->dots[static_cast<std::size_t>(y) * page->width + x] = row[static_cast<std::size_t>(sx)] & 0xFFFFFF;
        }
    }
    // The answer is the height of the source, not the number of dots filled, even when part of the
    // picture fell off the page.
    return picture.height;
}

void RasterPrintDevice::Rectangle(const PrintRect& rect, std::optional<PrintRgb> fill, std::optional<PrintRgb> outline)
{
    events.push_back({Call::kRectangle, rect, 0, 0, 0, 0, {}});
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    if (fill)
        FillDots(rect, Pack(*fill));
    // Drawn after the fill so that it covers the fill's edge. The lines lie inside the box: with
    // right at 20, the right one is column 19.
    if (outline) {
        const std::uint32_t c = Pack(*outline);
        FillDots({rect.left, rect.top, rect.right, rect.top + 1}, c);
        FillDots({rect.left, rect.bottom - 1, rect.right, rect.bottom}, c);
        FillDots({rect.left, rect.top, rect.left + 1, rect.bottom}, c);
        FillDots({rect.right - 1, rect.top, rect.right, rect.bottom}, c);
    }
}

void RasterPrintDevice::SelectFont(std::string_view face, int cellHeight, int)
{
    events.push_back({Call::kSelectFont, {}, 0, 0, 0, cellHeight, std::string(face)});
    cellHeight_ = cellHeight;
}

int RasterPrintDevice::TextWidth(std::string_view text)
{
    // Must use the same advance as TextOut. A cell height of 20 makes "abc" 30 dots wide.
    return CharacterCount(text) * std::max(1, cellHeight_ / 2);
}

void RasterPrintDevice::TextOut(int x, int y, std::string_view text)
{
    const int advance = std::max(1, cellHeight_ / 2);
    events.push_back({Call::kTextOut, {x, y, x + TextWidth(text), y + cellHeight_}, 0, 0, 0, 0, std::string(text)});
    int at = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte has already drawn and advanced for the whole character.
        if ((c & 0xC0) == 0x80)
            continue;
        if (c != ' ')
            FillDots({at, y, at + advance, y + cellHeight_}, kBlack);
        at += advance;
    }
}

void RasterPrintDevice::FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour)
{
    const std::uint32_t packed = Pack(colour);
    events.push_back({Call::kFillMask, dest, 0, 0, 0, static_cast<int>(packed), {}});
    Page* page = CurrentPage();
    // The mask needs one byte for each dot of dest, row after row. A shorter one draws nothing
    // rather than being read past its end.
    if (!page || dest.Width() <= 0 || dest.Height() <= 0 ||
        coverage.size() < static_cast<std::size_t>(dest.Width()) * static_cast<std::size_t>(dest.Height()))
        return;
    const auto blend = [](std::uint32_t under, std::uint32_t over, int shift, int a) {
        const int u = static_cast<int>((under >> shift) & 0xFF), o = static_cast<int>((over >> shift) & 0xFF);
        // Adding 127 rounds to the nearest value: 100 under 0 at coverage 128 gives 12827 / 255 =
        // 50. Coverage 255 gives exactly the new colour.
        return static_cast<std::uint32_t>((o * a + u * (255 - a) + 127) / 255) << shift;
    };
    for (int dy = 0; dy < dest.Height(); ++dy) {
        const int y = dest.top + dy;
        if (y < 0 || y >= page->height)
            continue;
        for (int dx = 0; dx < dest.Width(); ++dx) {
            const int x = dest.left + dx;
            // Indexed from the corner of dest, not of the page, so clipping does not shift the
            // mask.
            const int a = coverage[static_cast<std::size_t>(dy) * dest.Width() + dx];
            if (x < 0 || x >= page->width || a == 0)
                continue;
            std::uint32_t& dot = page->dots[static_cast<std::size_t>(y) * page->width + x];
            dot = blend(dot, packed, 16, a) | blend(dot, packed, 8, a) | blend(dot, packed, 0, a);
        }
    }
}
