// A seeded random walk through the Undo history of three small pictures in
// the running program: Float Whole Image, rectangles selected with the tool,
// Select None, flips, turns, drags of the floating piece, copies, cuts,
// deletes and pastes,
// paintbrush strokes, lines, crops, Undo, Redo, Save, Save As and windows
// brought to the front by the Window menu. A plain model keeps, for each
// picture, the picture under the piece, the piece and where it lies, and the
// undo and redo lists of whole snapshots of them. Steps the model can work
// out itself (a flip is a permutation of pixels, a crop a cut-out, a drag a
// move) are checked against it; steps it cannot (a stroke, a line, a paste)
// are taken from the program on their first run, and from then on every
// Undo, Redo and Save must reproduce exactly what the model kept. After every
// step every picture, as the program holds it and as its window shows it,
// and every file saved, is compared with the model. A Save that writes, and
// every Save As, leave nothing to undo or redo: the picture is the file's.
//
// The store's own bookkeeping (page references, free lists, spill slots,
// version links) is checked after every step too, and no message may come.
//
// Under memory pressure the walk starts the program with the smallest page
// limit the memory settings allow and pictures that span several tiles, so
// that pages go out to the spill file and are read back, pages freed by one
// picture are taken by another, and the store throws away old versions to
// make room. A version thrown away leaves the chain, so the model lets go of
// the snapshots whose versions the program no longer holds (a window put
// behind offers even its last step, and a step undone the one before it);
// the versions left must be the model's, in the model's order.
//
// A failure prints its seed and the steps up to it. CI runs the few seeds
// below, and each seed that once found a fault as far as the step that found
// it; a developer runs others with
//   VISTRL_HISTORY_SEEDS=17,18,19 (a list) or VISTRL_HISTORY_SEEDS=100-199 (a range)
//   VISTRL_HISTORY_PRESSURE_SEEDS=... (the same, under memory pressure)
//   VISTRL_HISTORY_STEPS=120      (steps a seed takes; default 45)
// The suite's name begins with "Desktop": it passes offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/history_fixture.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "dialogs/dialog.h"
#include "document/undo_chain.h"
#include "formats/save_dialog.h"
#include "platform/dialog_box.h"
#include "platform/qt/multi_edit.h"
#include "platform/qt/menus.h"
#include "services/preferences.h"
#include "shell/document_commands.h"
#include "shell/revert_dialog.h"
#include "store/store_versions.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/oracle.h"
#include "tests/support/test_scope.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_tool.h"

namespace history_random_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdRectangleTool = 32999;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdLine = 33032;
constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdCopy = 57634;
constexpr std::uint32_t kCmdCut = 57635;
constexpr std::uint32_t kCmdDelete = 57632;
constexpr std::uint32_t kCmdPaste = 57637;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdFlipVertically = 32838;
constexpr std::uint32_t kCmdRotate180 = 32888;
constexpr std::uint32_t kCmdRotateClockwise = 32890;
constexpr std::uint32_t kCmdCrop = 32786;
constexpr std::uint32_t kCmdRevert = 32775;
constexpr std::uint32_t kCmdText = 33004;

// The kinds of step a walk picks from: the first fifteen are those of the
// walks that found the faults listed below, which replay with them alone.
constexpr int kFirstStepKinds = 15;
constexpr int kStepKinds = 19;

constexpr Pixel kWhite{255, 255, 255};
// Picture pixels round a text object's box that its handles may cover.
constexpr int kTextSlack = 8;
// How far a grey of an 8-bit picture may show from its value.
constexpr int kGreyShownSteps = 3;

// One picture as the model keeps it.
struct Picture {
    int w = 0, h = 0;
    std::vector<Pixel> under;
    bool floating = false;
    int px = 0, py = 0, pw = 0, ph = 0;  // the piece's place and size
    std::vector<Pixel> piece;
    // Text typed and taken lies over the picture as an object until it is
    // merged: its box, and the pixels it merges to.
    bool text = false;
    int tx0 = 0, ty0 = 0, tx1 = 0, ty1 = 0;
    std::vector<Pixel> merged;
    bool operator==(const Picture&) const = default;

    Pixel& At(int x, int y) { return under[std::size_t(y) * w + x]; }
    // What the window shows: the piece put down over the picture.
    std::vector<Pixel> Shown() const
    {
        std::vector<Pixel> out = under;
        if (floating)
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) {
                    const int ix = px + x, iy = py + y;
                    if (ix >= 0 && iy >= 0 && ix < w && iy < h)
                        out[std::size_t(iy) * w + ix] = piece[std::size_t(y) * pw + x];
                }
        return out;
    }
};

// One document of the model: its picture, its history and its file. Beside
// each snapshot, the program's version that held it (nowAt for the picture
// now): under memory pressure the store may throw old versions away.
struct Doc {
    Document* doc = nullptr;
    std::string path;
    Picture now;
    std::vector<Picture> undo, redo;
    TmmHandle nowAt = 0;
    std::vector<TmmHandle> undoAt, redoAt;
    Picture file;  // what its file holds, as it opens: no piece
};

// The picture as a save writes it: the piece put down.
Picture Flattened(const Picture& p)
{
    Picture out;
    out.w = p.w;
    out.h = p.h;
    out.under = p.Shown();
    return out;
}

// Pixels of a w x h picture mirrored or turned.
std::vector<Pixel> FlippedH(const std::vector<Pixel>& p, int w, int h)
{
    std::vector<Pixel> out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[std::size_t(y) * w + x] = p[std::size_t(y) * w + (w - 1 - x)];
    return out;
}
std::vector<Pixel> FlippedV(const std::vector<Pixel>& p, int w, int h)
{
    std::vector<Pixel> out(p.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[std::size_t(y) * w + x] = p[std::size_t(h - 1 - y) * w + x];
    return out;
}
// Turned a quarter clockwise: the result is h wide and w high.
std::vector<Pixel> TurnedClockwise(const std::vector<Pixel>& p, int w, int h)
{
    std::vector<Pixel> out(p.size());
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x)
            out[std::size_t(y) * h + x] = p[std::size_t(h - 1 - x) * w + y];
    return out;
}

std::vector<Pixel> CutOut(const std::vector<Pixel>& p, int w, const Rect16& r)
{
    std::vector<Pixel> out;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            out.push_back(p[std::size_t(y) * w + x]);
    return out;
}

std::string Describe(const Picture& p)
{
    std::ostringstream s;
    s << p.w << "x" << p.h;
    if (p.floating)
        s << ", piece " << p.pw << "x" << p.ph << " at " << p.px << "," << p.py;
    return s.str();
}

// The first pixel where two pictures of one size differ, as text.
std::string FirstDifference(const std::vector<Pixel>& got, const std::vector<Pixel>& want, int w)
{
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            std::ostringstream s;
            s << "at " << (w ? int(i) % w : 0) << "," << (w ? int(i) / w : 0) << " got " << int(got[i][0]) << ","
              << int(got[i][1]) << "," << int(got[i][2]) << " want " << int(want[i][0]) << "," << int(want[i][1])
              << "," << int(want[i][2]);
            return s.str();
        }
    return "none";
}

// A seed to run and the steps it takes.
struct SeedRun {
    unsigned seed = 0;
    int steps = 0;
    int kinds = kStepKinds;  // the kinds of step it picks from
};

int StepsPerSeed();

// The seeds the variable names, each of VISTRL_HISTORY_STEPS steps; without
// it, the seeds CI runs: a few of the usual length, and the seeds that once
// found a fault, each only as far as the step that found it.
std::vector<SeedRun> SeedsToRun(const char* variable, const std::vector<unsigned>& usual,
                                const std::vector<SeedRun>& found)
{
    std::vector<unsigned> seeds;
    if (const char* text = std::getenv(variable); text && *text) {
        std::string list(text);
        if (const std::size_t dash = list.find('-'); dash != std::string::npos && dash > 0) {
            const unsigned first = static_cast<unsigned>(std::stoul(list.substr(0, dash)));
            const unsigned last = static_cast<unsigned>(std::stoul(list.substr(dash + 1)));
            for (unsigned s = first; s <= last; ++s)
                seeds.push_back(s);
        } else {
            std::stringstream in(list);
            for (std::string item; std::getline(in, item, ',');)
                if (!item.empty())
                    seeds.push_back(static_cast<unsigned>(std::stoul(item)));
        }
    }
    std::vector<SeedRun> runs;
    for (const unsigned seed : seeds)
        runs.push_back({seed, StepsPerSeed()});
    if (runs.empty()) {
        for (const unsigned seed : usual)
            runs.push_back({seed, StepsPerSeed()});
        runs.insert(runs.end(), found.begin(), found.end());
    }
    return runs;
}

int StepsPerSeed()
{
    const char* text = std::getenv("VISTRL_HISTORY_STEPS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 45;
}

class DesktopHistoryRandomTest : public HistoryFixture {
protected:
    void TearDown() override
    {
        LeaveNothingBehind(App());
        TextToolResetForTests();
        HistoryFixture::TearDown();
        // The settings for new text live as long as the process.
        DefaultTextObject = CTextObject{};
    }

    static DialogHandle OpenDialog(std::int16_t templateId)
    {
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (const DialogRecord* r = DlgGetRecord(static_cast<DialogHandle>(slot)); r && r->templateId == templateId)
                return 0x10000u + static_cast<DialogHandle>(slot);
        return 0;
    }

    // Runs `run` while `button` is pressed in the dialog of the template
    // once it is up. False when it never showed.
    bool Answering(std::int16_t templateId, std::uint32_t button, const std::function<void()>& run)
    {
        struct Answer {
            bool shown = false;
            int turns = kPatienceTurns;
            std::int16_t templateId = 0;
            std::uint32_t button = 0;
        };
        auto a = std::make_shared<Answer>();
        a->templateId = templateId;
        a->button = button;
        struct Turn {
            static void Run(std::shared_ptr<Answer> a)
            {
                const DialogHandle d = OpenDialog(a->templateId);
                if (!d) {
                    if (--a->turns > 0)
                        QTimer::singleShot(10, TestScope(), [a] { Run(a); });
                    return;
                }
                a->shown = true;
                SendMsg(DlgGetHwnd(d), MakeCommand(a->button, BN_CLICKED));
            }
        };
        QTimer::singleShot(0, TestScope(), [a] { Turn::Run(a); });
        run();
        while (!a->shown && a->turns > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(WaitSettled());
        return a->shown;
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }

    bool Enabled(std::uint32_t id)
    {
        CmdUI ui(id);
        App()->router().DoUpdate(ui, true);
        return ui.enabled();
    }

    static ImageRecord* ImageOf(const Doc& d) { return ViewOf(d.doc)->GetContext()->image; }

    // The picture as the program holds it.
    static Picture Read(const ImageRecord* image)
    {
        Picture p;
        p.w = image->width;
        p.h = image->height;
        p.under = BufferPixels(image, image->buffers[0]);
        p.floating = ImageHasFloating(image);
        if (p.floating) {
            const ImageBuffer& b = image->buffers[1];
            p.px = b.x + b.bounds.left;
            p.py = b.y + b.bounds.top;
            p.pw = b.width;
            p.ph = b.height;
            p.piece = BufferPixels(image, b);
        }
        return p;
    }

    // The first of the window's pixels that differs from what the model
    // shows at the view's zoom and scroll, leaving out where a marquee runs
    // (the picture's pixels two either side of the piece's outline or of the
    // selection's bounds); empty when none.
    static std::string ScreenDifference(const VistrlImageMFCView* view, const Picture& want)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const int num = std::max<int>(c->zoomNumerator, 1), den = std::max<int>(c->zoomDenominator, 1);
        if (num < den)
            return {};
        Rect16 outline = image->buffers[0].bounds;
        if (want.floating)
            outline = Rect16{static_cast<std::int16_t>(want.px), static_cast<std::int16_t>(want.py),
                             static_cast<std::int16_t>(want.px + want.pw), static_cast<std::int16_t>(want.py + want.ph)};
        const auto nearEdge = [](int v, int edge) { return v >= edge - 2 && v <= edge + 1; };
        const auto marquee = [&](int x, int y) {
            const bool inX = x >= outline.left - 2 && x <= outline.right + 1;
            const bool inY = y >= outline.top - 2 && y <= outline.bottom + 1;
            return ((nearEdge(x, outline.left) || nearEdge(x, outline.right)) && inY) ||
                   ((nearEdge(y, outline.top) || nearEdge(y, outline.bottom)) && inX);
        };
        const std::vector<Pixel> shown = want.Shown();
        for (int y = 0; y < c->visible.Height(); ++y)
            for (int x = 0; x < c->visible.Width(); ++x) {
                const int ix = (x + c->visible.left) * den / num, iy = (y + c->visible.top) * den / num;
                if (ix >= want.w || iy >= want.h || marquee(ix, iy))
                    continue;
                // Text not yet merged shows over its box, with its handles.
                if (want.text && ix >= want.tx0 - kTextSlack && ix <= want.tx1 + kTextSlack &&
                    iy >= want.ty0 - kTextSlack && iy <= want.ty1 + kTextSlack)
                    continue;
                const Rgb8 expected = Displayed(shown[std::size_t(iy) * want.w + ix]);
                const Rgb8 got = Shown(view->hwnd(), x, y);
                // The screen shows an 8-bit picture's greys at fewer levels
                // than it holds: a grey may show a few steps darker.
                const bool greyKept = image->bitsPerPixel == 8 && expected.r == expected.g &&
                                      expected.g == expected.b && got.r == got.g && got.g == got.b &&
                                      std::abs(int(got.r) - int(expected.r)) <= kGreyShownSteps;
                if (!(expected == got) && !greyKept) {
                    std::ostringstream s;
                    s << "the window shows " << int(got.r) << "," << int(got.g) << "," << int(got.b) << " at " << ix
                      << "," << iy << " for " << int(expected.r) << "," << int(expected.g) << "," << int(expected.b)
                      << " (zoom " << num << ":" << den << ", a marquee taken along " << outline.left << ","
                      << outline.top << "-" << outline.right << "," << outline.bottom
                      << (HasSelection(image) ? ", something selected" : ", nothing selected") << ", "
                      << image->bitsPerPixel << "-bit picture of type " << image->imageType << ")";
                    return s.str();
                }
            }
        return {};
    }

    // The versions the program holds behind (undo) or ahead of (redo) the
    // current one, nearest first.
    static std::vector<TmmHandle> Chain(TmmHandle current, bool older)
    {
        std::vector<TmmHandle> out;
        for (TmmHandle v = older ? TmmPrevVersion(current) : TmmNextVersion(current); v > 0 && out.size() < 1000;
             v = older ? TmmPrevVersion(v) : TmmNextVersion(v))
            out.push_back(v);
        return out;
    }

    // Lets go of the snapshots whose versions the store threw away (under
    // memory pressure only); then the model's lists and the program's chain
    // must name the same versions. The first difference as text.
    std::string Reconcile(Doc& d, const ImageRecord* image)
    {
        d.nowAt = image->buffers[0].storeHandle;
        for (const bool older : {true, false}) {
            std::vector<Picture>& list = older ? d.undo : d.redo;
            std::vector<TmmHandle>& at = older ? d.undoAt : d.redoAt;
            const std::vector<TmmHandle> chain = Chain(d.nowAt, older);
            const std::vector<TmmHandle> modelAt = at;
            if (pressure_) {
                // The nearest snapshots first; a handle of a version thrown
                // away may have been taken again by a newer one, so the
                // snapshots are matched in order.
                std::vector<Picture> keptList;
                std::vector<TmmHandle> keptAt;
                std::size_t next = 0;
                for (std::size_t i = list.size(); i-- > 0;)
                    if (next < chain.size() && at[i] == chain[next]) {
                        keptList.insert(keptList.begin(), list[i]);
                        keptAt.insert(keptAt.begin(), at[i]);
                        ++next;
                    }
                dropped_ += static_cast<int>(list.size() - keptList.size());
                list = std::move(keptList);
                at = std::move(keptAt);
            }
            if (std::vector<TmmHandle>(at.rbegin(), at.rend()) != chain) {
                std::ostringstream s;
                s << "the program keeps " << chain.size() << " versions to " << (older ? "undo" : "redo") << " (";
                for (const TmmHandle v : chain)
                    s << " " << v;
                s << " ), the model " << at.size() << " (";
                for (std::size_t i = at.size(); i-- > 0;)
                    s << " " << at[i];
                s << " ), the current version " << d.nowAt << "; the model had (";
                for (std::size_t i = modelAt.size(); i-- > 0;)
                    s << " " << modelAt[i];
                s << " )";
                return s.str();
            }
        }
        return {};
    }

    // Every picture against the model; the first difference as text, empty when none.
    std::string Compare()
    {
        if (const std::string faults = TmmCheckInvariants(); !faults.empty())
            return "the store's bookkeeping is broken: " + faults;
        if (messages.shown.size() > messagesSeen_)
            return "a message came: " + messages.shown[messagesSeen_].text;
        for (std::size_t k = 0; k < docs_.size(); ++k) {
            Doc& d = docs_[k];
            const ImageRecord* image = ImageOf(d);
            const Picture got = Read(image);
            const std::string which = "picture " + std::to_string(k) + ": ";
            if (got.w != d.now.w || got.h != d.now.h || got.floating != d.now.floating)
                return which + "is " + Describe(got) + ", the model has " + Describe(d.now);
            if (got.floating && (got.px != d.now.px || got.py != d.now.py || got.pw != d.now.pw || got.ph != d.now.ph))
                return which + "is " + Describe(got) + ", the model has " + Describe(d.now);
            if (got.under != d.now.under)
                return which + "the picture under the piece differs " + FirstDifference(got.under, d.now.under, got.w);
            if (got.piece != d.now.piece)
                return which + "the piece differs " + FirstDifference(got.piece, d.now.piece, got.pw);
            const std::vector<Pixel> shown = Composite(image);
            if (shown != d.now.Shown())
                return which + "the picture shown differs " + FirstDifference(shown, d.now.Shown(), got.w);
            // After the copy put together above: under pressure it too may
            // take the place of old versions.
            if (const std::string history = Reconcile(d, image); !history.empty())
                return which + history;
            if ((UndoCanUndo(image) != 0) != !d.undo.empty() || (k == active_ && Enabled(kCmdUndo) != !d.undo.empty()))
                return which + "Undo is " + (UndoCanUndo(image) ? "offered" : "greyed") + " with " +
                       std::to_string(d.undo.size()) + " steps to undo";
            if ((UndoCanRedo(image) != 0) != !d.redo.empty() || (k == active_ && Enabled(kCmdRedo) != !d.redo.empty()))
                return which + "Redo is " + (UndoCanRedo(image) ? "offered" : "greyed") + " with " +
                       std::to_string(d.redo.size()) + " steps to redo";
            if (k == active_)
                if (const std::string screen = ScreenDifference(ViewOf(d.doc), d.now); !screen.empty())
                    return which + screen;
        }
        return {};
    }

    bool BringToFront(std::size_t k)
    {
        QMenu* menu = MenuAt({"&Window"});
        if (!menu)
            return false;
        const std::string title = docs_[k].doc->title();
        for (QAction* a : menu->actions()) {
            const std::uint32_t id = a->property("commandId").toUInt();
            if (id >= kCmdFirstMdiChild && id <= kCmdMoreWindows &&
                a->text().toStdString().find(title) != std::string::npos) {
                a->trigger();
                active_ = k;
                return WaitUntil([&] { return Main()->MdiGetActive() == FrameOf(ViewOf(docs_[k].doc)); }) &&
                       WaitSettled();
            }
        }
        return false;
    }

    // A step that changed the picture: the model's picture before it goes on the undo list.
    void Push(Doc& d, const Picture& before)
    {
        d.undo.push_back(before);
        d.undoAt.push_back(d.nowAt);
        d.redo.clear();
        d.redoAt.clear();
    }

    // A turn that leaves the picture as it was (all of one colour, as a cut
    // leaves it, or symmetric) changes nothing a user sees, and the program
    // takes such a step back as it does a cancelled one.
    void PushUnlessSame(Doc& d, const Picture& before)
    {
        if (!(d.now == before))
            Push(d, before);
    }

    // The window point over the middle of the picture's pixel, at the view's
    // zoom and scroll (a small picture shows zoomed in).
    static QPoint At(const VistrlImageMFCView* view, int x, int y)
    {
        const ViewContext* c = view->GetContext();
        const int num = std::max<int>(c->zoomNumerator, 1), den = std::max<int>(c->zoomDenominator, 1);
        return QPoint((2 * x + 1) * num / (2 * den) - c->visible.left, (2 * y + 1) * num / (2 * den) - c->visible.top);
    }
    static std::vector<QPoint> Points(const VistrlImageMFCView* view, const std::vector<QPoint>& pixels)
    {
        std::vector<QPoint> out;
        for (const QPoint& p : pixels)
            out.push_back(At(view, p.x(), p.y()));
        return out;
    }

    // The pixels of a row (across) or column the window shows whole, from the
    // second one in sight: [first, last).
    struct Span {
        int first = 1, last = 1;
    };
    static Span Visible(const VistrlImageMFCView* view, int size, bool across)
    {
        const ViewContext* c = view->GetContext();
        const int num = std::max<int>(c->zoomNumerator, 1), den = std::max<int>(c->zoomDenominator, 1);
        const int from = across ? c->visible.left : c->visible.top;
        const int extent = across ? c->visible.Width() : c->visible.Height();
        Span s;
        s.first = std::max(1, (from * den + num - 1) / num + 1);
        s.last = std::min(size, (from + extent) * den / num);
        if (s.last <= s.first)
            s = Span{1, std::max(size, 2) - 0};
        return s;
    }

    // Did the program make a step for the last action?
    static bool Stepped(const ImageRecord* image, TmmHandle before) { return image->buffers[0].storeHandle != before; }

    void RunSeed(unsigned seed, int steps, int kinds);
    void RunSeeds(const std::vector<SeedRun>& seeds);

    std::vector<Doc> docs_;
    std::size_t active_ = 0;
    std::vector<std::string> log_;
    bool pressure_ = false;
    int dropped_ = 0;  // snapshots whose versions the store threw away
    std::size_t messagesSeen_ = 0;
};

void DesktopHistoryRandomTest::RunSeed(unsigned seed, int steps, int kinds)
{
    std::mt19937 random(seed);
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    // A pixel's coordinate from 1 on: the test library takes the window
    // point (0, 0) for "the middle of the window".
    const auto Coordinate = [&](int size) { return size > 1 ? 1 + pick(size - 1) : 0; };
    // A pixel the window shows whole, away from its first row and column.
    const auto VisibleCoordinate = [&](const VistrlImageMFCView* view, int size, bool across) {
        const Span s = Visible(view, size, across);
        return s.last > s.first ? s.first + pick(s.last - s.first) : Coordinate(size);
    };
    const auto failed = [&](const std::string& what) {
        std::ostringstream s;
        s << "seed " << seed << ": " << what << "\nsteps (replay with VISTRL_HISTORY_SEEDS=" << seed << "):\n";
        for (std::size_t i = 0; i < log_.size(); ++i)
            s << "  " << i + 1 << ". " << log_[i] << "\n";
        ADD_FAILURE() << s.str();
    };

    // Three pictures of their own patterns.
    const std::string folder = files.path() + "/seed-" + std::to_string(seed);
    std::filesystem::create_directories(folder);
    // Under pressure the pictures span several tiles of the store (a tile of
    // a 24-bit picture is 128 pixels square).
    const int small[3][2] = {{40, 30}, {36, 28}, {32, 24}};
    const int large[3][2] = {{300, 200}, {270, 160}, {140, 260}};
    const auto& sizes = pressure_ ? large : small;
    if (pressure_) {
        // The smallest maximum the settings take: a page limit of 21 pages.
        StoredSettings().writeString(kProfileVirtualMemory, kProfileMaxSysMemory, "1024");
        StoredSettings().writeString(kProfileVirtualMemory, kProfileMinSysMemory, "1024");
    }
    std::vector<std::string> paths;
    for (int k = 0; k < 3; ++k) {
        paths.push_back(folder + "/p" + std::to_string(k) + ".bmp");
        const int salt = k * 40 + static_cast<int>(seed % 7);
        ASSERT_TRUE(WriteBmp(paths.back(), sizes[k][0], sizes[k][1], [salt](int x, int y) {
            const Rgb8 p = PatternPixel(x + salt, y);
            // No white in the pictures: white is what a cut leaves.
            return Rgb8{static_cast<std::uint8_t>(p.r & 0xFE), p.g, p.b};
        }));
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 3; }));
    ASSERT_TRUE(WaitSettled());
    docs_.clear();
    log_.clear();
    dropped_ = 0;
    messagesSeen_ = messages.shown.size();
    for (const std::string& p : paths)
        for (Document* d : Documents())
            if (d->pathName() == p) {
                Doc m;
                m.doc = d;
                m.path = p;
                m.now = Read(ViewOf(d)->GetContext()->image);
                m.nowAt = ViewOf(d)->GetContext()->image->buffers[0].storeHandle;
                m.file = m.now;
                docs_.push_back(m);
            }
    ASSERT_EQ(docs_.size(), 3u);
    if (pressure_)
        // Pixels one to one, so that a drag moves by whole pixels.
        for (std::size_t k = docs_.size(); k-- > 0;) {
            ASSERT_TRUE(BringToFront(k));
            Command(kCmdZoomActual);
            ASSERT_TRUE(WaitSettled());
        }
    ASSERT_TRUE(BringToFront(0));
    const std::uint8_t colours[3][4] = {{250, 20, 10, 0}, {10, 240, 30, 0}, {20, 30, 230, 0}};
    bool held = false;
    int saves = 0;

    for (int step = 0; step < steps; ++step) {
        Doc& d = docs_[active_];
        VistrlImageMFCView* view = ViewOf(d.doc);
        ImageRecord* image = view->GetContext()->image;
        const TmmHandle version = image->buffers[0].storeHandle;
        const Picture before = d.now;
        const Rect16 selected = image->buffers[0].bounds;
        const bool hasSelection = HasSelection(image) && !before.floating;
        std::ostringstream what;
        what << "picture " << active_ << " (" << Describe(before) << ", zoom " << view->GetContext()->zoomNumerator
             << ":" << view->GetContext()->zoomDenominator << " from " << view->GetContext()->visible.left << ","
             << view->GetContext()->visible.top << "): ";
        bool checkedStep = true;  // the program's step is as the model says

        // Text over the picture follows what changes the picture in ways
        // the model does not work out: from there it only goes back, forth,
        // or merges the text.
        if (before.text) {
            int choice = pick(3);
            if ((choice == 0 && d.undo.empty()) || (choice == 1 && d.redo.empty()))
                choice = 2;
            if (choice == 2) {
                what << "Merge All Text";
                Dispatch(kCmdFlattenAllText);
                d.now.text = false;
                d.now.tx0 = d.now.ty0 = d.now.tx1 = d.now.ty1 = 0;
                d.now.under = before.merged;
                d.now.merged.clear();
                checkedStep = Stepped(image, version);
                Push(d, before);
            } else {
                const bool undo = choice == 0;
                what << (undo ? "Undo" : "Redo") << " (text over the picture)";
                Dispatch(undo ? kCmdUndo : kCmdRedo);
                std::vector<Picture>& from = undo ? d.undo : d.redo;
                std::vector<Picture>& to = undo ? d.redo : d.undo;
                std::vector<TmmHandle>& fromAt = undo ? d.undoAt : d.redoAt;
                std::vector<TmmHandle>& toAt = undo ? d.redoAt : d.undoAt;
                to.push_back(d.now);
                toAt.push_back(d.nowAt);
                d.now = from.back();
                d.nowAt = fromAt.back();
                from.pop_back();
                fromAt.pop_back();
            }
            log_.push_back(what.str());
            if (!checkedStep)
                return failed("the step was not one the user can undo as the model expects");
            if (const std::string difference = Compare(); !difference.empty())
                return failed(difference);
            continue;
        }

        switch (pick(kinds)) {
        case 0: {  // Float Whole Image
            what << "Float Whole Image";
            const bool offered = Enabled(kCmdFloatWholeImage);
            if (offered == before.floating) {
                log_.push_back(what.str());
                return failed(std::string("Float Whole Image is ") + (offered ? "offered" : "greyed"));
            }
            if (!offered)
                break;
            Dispatch(kCmdFloatWholeImage);
            d.now.floating = true;
            d.now.px = d.now.py = 0;
            d.now.pw = before.w;
            d.now.ph = before.h;
            d.now.piece = before.Shown();
            d.now.under.assign(before.under.size(), kWhite);
            Push(d, before);
            break;
        }
        case 1: {  // a rectangle selected with the tool, away from the piece
            const int x0 = VisibleCoordinate(view, before.w, true), y0 = VisibleCoordinate(view, before.h, false);
            const int x1 = VisibleCoordinate(view, before.w, true), y1 = VisibleCoordinate(view, before.h, false);
            // A drag that starts on the piece or in the selection moves it.
            const bool onPiece = (before.floating && x0 >= before.px && x0 < before.px + before.pw &&
                                  y0 >= before.py && y0 < before.py + before.ph) ||
                                 (hasSelection && x0 >= selected.left && x0 < selected.right && y0 >= selected.top &&
                                  y0 < selected.bottom);
            if (onPiece || std::abs(x1 - x0) < 2 || std::abs(y1 - y0) < 2) {
                what << "(no selection drag: it would start on the piece)";
                log_.push_back(what.str());
                continue;
            }
            what << "select " << x0 << "," << y0 << " to " << x1 << "," << y1 << " with the rectangle tool";
            Choose(kCmdRectangleTool);
            Drag(view, Points(view, {QPoint(x0, y0), QPoint((x0 + x1) / 2, (y0 + y1) / 2), QPoint(x1, y1)}));
            EXPECT_TRUE(WaitSettled());
            // A piece is put down where it floats; the selection changes no pixel.
            if (before.floating) {
                d.now.under = before.Shown();
                d.now.floating = false;
                d.now.piece.clear();
                d.now.px = d.now.py = d.now.pw = d.now.ph = 0;
            }
            if (Stepped(image, version))
                Push(d, before);
            else if (before.floating)
                checkedStep = false;
            break;
        }
        case 2: {  // Select None
            what << "Select None";
            if (!Enabled(kCmdSelectNone))
                break;
            Dispatch(kCmdSelectNone);
            if (before.floating) {
                d.now.under = before.Shown();
                d.now.floating = false;
                d.now.piece.clear();
                d.now.px = d.now.py = d.now.pw = d.now.ph = 0;
            }
            if (Stepped(image, version))
                Push(d, before);
            else if (before.floating)
                checkedStep = false;
            break;
        }
        case 3:
        case 4: {  // a flip or a half turn: of the piece, of the selection lifted, or of the whole picture
            const int kind = pick(3);
            const std::uint32_t id = kind == 0 ? kCmdFlipHorizontally : kind == 1 ? kCmdFlipVertically : kCmdRotate180;
            what << (kind == 0 ? "Flip Horizontally" : kind == 1 ? "Flip Vertically" : "Rotate 180 Degrees");
            const auto turn = [kind](const std::vector<Pixel>& p, int w, int h) {
                return kind == 0 ? FlippedH(p, w, h) : kind == 1 ? FlippedV(p, w, h) : FlippedV(FlippedH(p, w, h), w, h);
            };
            Dispatch(id);
            if (before.floating) {
                d.now.piece = turn(before.piece, before.pw, before.ph);
            } else if (hasSelection) {
                what << " of the selection " << selected.left << "," << selected.top << "-" << selected.right << ","
                     << selected.bottom;
                d.now.floating = true;
                d.now.px = selected.left;
                d.now.py = selected.top;
                d.now.pw = selected.right - selected.left;
                d.now.ph = selected.bottom - selected.top;
                d.now.piece = turn(CutOut(before.under, before.w, selected), d.now.pw, d.now.ph);
                for (int y = selected.top; y < selected.bottom; ++y)
                    for (int x = selected.left; x < selected.right; ++x)
                        d.now.At(x, y) = kWhite;
            } else {
                d.now.under = turn(before.under, before.w, before.h);
            }
            PushUnlessSame(d, before);
            break;
        }
        case 5: {  // a quarter turn of the piece (where it lands is the program's) or of the whole picture
            if (before.floating) {
                what << "Rotate 90 Degrees Clockwise of the piece";
                Dispatch(kCmdRotateClockwise);
                d.now = Read(image);
                if (!d.now.floating || d.now.pw != before.ph || d.now.ph != before.pw ||
                    d.now.piece != TurnedClockwise(before.piece, before.pw, before.ph) || d.now.under != before.under) {
                    log_.push_back(what.str());
                    return failed("the piece is not the old one turned, or the picture under it changed: " +
                                  Describe(d.now));
                }
                PushUnlessSame(d, before);
                break;
            }
            if (hasSelection) {
                what << "(no quarter turn: something is selected)";
                log_.push_back(what.str());
                continue;
            }
            what << "Rotate 90 Degrees Clockwise";
            Dispatch(kCmdRotateClockwise);
            d.now.under = TurnedClockwise(before.under, before.w, before.h);
            std::swap(d.now.w, d.now.h);
            PushUnlessSame(d, before);
            break;
        }
        case 6: {  // the piece dragged, or the selection lifted by a drag (a cut)
            if (!before.floating && !hasSelection) {
                what << "(no drag: nothing floats or is selected)";
                log_.push_back(what.str());
                continue;
            }
            // A piece turned wholly off the picture cannot be reached to drag.
            if (before.floating && (before.px >= before.w || before.py >= before.h || before.px + before.pw <= 0 ||
                                    before.py + before.ph <= 0)) {
                what << "(no drag: the piece lies wholly off the picture)";
                log_.push_back(what.str());
                continue;
            }
            Picture lifted = before;
            if (!before.floating) {
                lifted.floating = true;
                lifted.px = selected.left;
                lifted.py = selected.top;
                lifted.pw = selected.right - selected.left;
                lifted.ph = selected.bottom - selected.top;
                lifted.piece = CutOut(before.under, before.w, selected);
                for (int y = selected.top; y < selected.bottom; ++y)
                    for (int x = selected.left; x < selected.right; ++x)
                        lifted.At(x, y) = kWhite;
            }
            // A grip on the piece inside the window, moved by up to 12 pixels.
            const Span across = Visible(view, before.w, true), down = Visible(view, before.h, false);
            const int gx = std::clamp(lifted.px + lifted.pw / 2, across.first, across.last - 1);
            const int gy = std::clamp(lifted.py + lifted.ph / 2, down.first, down.last - 1);
            if (gx < lifted.px || gx >= lifted.px + lifted.pw || gy < lifted.py || gy >= lifted.py + lifted.ph) {
                what << "(no drag: no part of the piece is in sight)";
                log_.push_back(what.str());
                continue;
            }
            const int dx = pick(25) - 12, dy = pick(25) - 12;
            const int tx = std::clamp(gx + dx, across.first, across.last - 1);
            const int ty = std::clamp(gy + dy, down.first, down.last - 1);
            if (tx == gx && ty == gy) {
                what << "(no drag: it would not move)";
                log_.push_back(what.str());
                continue;
            }
            what << "drag the " << (before.floating ? "piece" : "selection") << " from " << gx << "," << gy << " to "
                 << tx << "," << ty;
            Choose(kCmdRectangleTool);
            Drag(view, Points(view, {QPoint(gx, gy), QPoint((gx + tx) / 2, (gy + ty) / 2), QPoint(tx, ty)}));
            EXPECT_TRUE(WaitSettled());
            // At least 16 pixels of the piece stay on the picture each way
            // (all of a smaller piece or picture).
            const auto place = [](int origin, int piece, int picture) {
                const int keep = std::min({16, piece, picture});
                return std::clamp(origin, keep - piece, picture - keep);
            };
            const int nx = place(lifted.px + (tx - gx), lifted.pw, lifted.w);
            const int ny = place(lifted.py + (ty - gy), lifted.ph, lifted.h);
            // A drag that leaves the piece where it was makes no step.
            if (nx != lifted.px || ny != lifted.py) {
                d.now = lifted;
                d.now.px = nx;
                d.now.py = ny;
                Push(d, before);
            }
            break;
        }
        case 7: {  // Copy, or Cut and Delete of the piece
            if (before.floating && pick(3) == 0) {
                const bool cut = pick(2) == 0;
                what << (cut ? "Cut" : "Delete") << " the piece";
                Dispatch(cut ? kCmdCut : kCmdDelete);
                held = held || cut;
                d.now.floating = false;
                d.now.piece.clear();
                d.now.px = d.now.py = d.now.pw = d.now.ph = 0;
                Push(d, before);
                break;
            }
            what << "Copy";
            if (!Enabled(kCmdCopy))
                break;
            Dispatch(kCmdCopy);
            held = true;
            checkedStep = !Stepped(image, version);
            break;
        }
        case 8: {  // Paste: taken from the program, what lies outside the piece stays
            what << "Paste";
            if (!held || !Enabled(kCmdPaste))
                break;
            Dispatch(kCmdPaste);
            d.now = Read(image);
            if (!d.now.floating) {
                log_.push_back(what.str());
                return failed("Paste left no piece floating");
            }
            Push(d, before);
            break;
        }
        case 9:
        case 10:
        case 11: {  // a stroke of the paintbrush or a line: taken from the program
            const bool line = pick(2) == 1;
            const int c = pick(3);
            OptionsSetForeColor(colours[c]);
            std::vector<QPoint> points;
            for (int i = 0; i < 3; ++i)
                points.emplace_back(VisibleCoordinate(view, before.w, true), VisibleCoordinate(view, before.h, false));
            what << (line ? "line" : "paintbrush stroke") << " in colour " << c << " through";
            for (const QPoint& p : points)
                what << " " << p.x() << "," << p.y();
            Choose(line ? kCmdLine : kCmdPaintbrush);
            Drag(view, Points(view, points));
            EXPECT_TRUE(WaitSettled());
            d.now = Read(image);
            // A stroke that changed nothing (one outside the floating piece,
            // which is what it paints) may leave no step.
            if (Stepped(image, version))
                Push(d, before);
            else if (!(d.now == before))
                checkedStep = false;
            break;
        }
        case 12: {  // Crop to Selection
            what << "Crop to Selection";
            if (!before.floating && !hasSelection)
                break;
            Rect16 r = selected;
            if (before.floating)
                r = Rect16{static_cast<std::int16_t>(std::max(before.px, 0)), static_cast<std::int16_t>(std::max(before.py, 0)),
                           static_cast<std::int16_t>(std::min(before.px + before.pw, before.w)),
                           static_cast<std::int16_t>(std::min(before.py + before.ph, before.h))};
            what << " " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
            if (r.left >= r.right || r.top >= r.bottom) {
                // A piece turned wholly off the picture leaves nothing to crop to.
                what << " (nothing of the piece on the picture)";
                Dispatch(kCmdCrop);
                checkedStep = !Stepped(image, version);
                break;
            }
            Dispatch(kCmdCrop);
            d.now = Picture{};
            d.now.w = r.right - r.left;
            d.now.h = r.bottom - r.top;
            d.now.under = CutOut(before.Shown(), before.w, r);
            Push(d, before);
            break;
        }
        case 13: {  // Undo or Redo
            const bool undo = pick(3) != 0;
            what << (undo ? "Undo" : "Redo");
            std::vector<Picture>& from = undo ? d.undo : d.redo;
            std::vector<Picture>& to = undo ? d.redo : d.undo;
            std::vector<TmmHandle>& fromAt = undo ? d.undoAt : d.redoAt;
            std::vector<TmmHandle>& toAt = undo ? d.redoAt : d.undoAt;
            if (from.empty())
                break;
            Dispatch(undo ? kCmdUndo : kCmdRedo);
            to.push_back(d.now);
            toAt.push_back(d.nowAt);
            d.now = from.back();
            d.nowAt = fromAt.back();
            from.pop_back();
            fromAt.pop_back();
            break;
        }
        case 14: {  // Save, Save As, or another window brought to the front
            const int kind = pick(3);
            if (kind == 2) {
                const std::size_t other = (active_ + 1 + static_cast<std::size_t>(pick(2))) % docs_.size();
                what << "Window menu: picture " << other;
                log_.push_back(what.str());
                if (!BringToFront(other))
                    return failed("the window did not come to the front");
                if (const std::string difference = Compare(); !difference.empty())
                    return failed(difference);
                continue;
            }
            // Save writes nothing when the picture is as its file holds it.
            const bool writes = kind == 1 || image->modified != 0;
            if (kind == 1) {
                d.path = folder + "/saved-" + std::to_string(++saves) + ".bmp";
                what << "Save As " << d.path.substr(folder.size() + 1);
                scripted_save_dialog::DialogScript save;
                save.path = d.path;
                save.code = kFormatBmp;
                scripted_save_dialog::ScriptScope scope(save);
                Dispatch(ID_FILE_SAVE_AS);
            } else {
                what << "Save";
                Dispatch(ID_FILE_SAVE);
            }
            // The picture is now the file's: nothing is left to undo or redo.
            if (writes) {
                d.file = Flattened(d.now);
                d.undo.clear();
                d.redo.clear();
                d.undoAt.clear();
                d.redoAt.clear();
            }
            log_.push_back(what.str());
            if (SavedColours(d.path) != d.now.Shown())
                return failed("the file saved differs from the picture shown " +
                              FirstDifference(SavedColours(d.path), d.now.Shown(), d.now.w));
            if (const std::string difference = Compare(); !difference.empty())
                return failed(difference);
            continue;
        }
        case 15: {  // File > Revert: the picture its file holds, nothing to undo or redo
            what << "Revert";
            if (!Enabled(kCmdRevert))
                break;
            if (!Answering(kRevertTemplate, IDOK, [&] { App()->router().Dispatch(kCmdRevert); })) {
                log_.push_back(what.str());
                return failed("Revert did not ask");
            }
            d.now = d.file;
            d.undo.clear();
            d.redo.clear();
            d.undoAt.clear();
            d.redoAt.clear();
            break;
        }
        case 16: {  // Save (when changed), close the window and open the file again
            what << "Save, close and open " << d.path.substr(folder.size() + 1) << " again";
            if (image->modified) {
                Dispatch(ID_FILE_SAVE);
                d.file = Flattened(d.now);
                if (SavedColours(d.path) != d.file.under) {
                    log_.push_back(what.str());
                    return failed("the file saved differs from the picture shown " +
                                  FirstDifference(SavedColours(d.path), d.file.under, d.file.w));
                }
            }
            const Document* closed = d.doc;
            Dispatch(ID_FILE_CLOSE);
            const auto open = [&]() -> Document* {
                for (Document* o : Documents())
                    if (o->pathName() == d.path && ViewOf(o))
                        return o;
                return nullptr;
            };
            const auto left = Documents();
            if (open() || std::find(left.begin(), left.end(), closed) != left.end()) {
                log_.push_back(what.str());
                return failed("the window did not close");
            }
            if (!App()->OpenDocumentFile(d.path) || !WaitUntil([&] { return open() != nullptr; })) {
                log_.push_back(what.str());
                return failed("the file did not open again");
            }
            d.doc = open();
            if (!WaitUntil([&] { return Main()->MdiGetActive() == FrameOf(ViewOf(d.doc)); }) || !WaitSettled()) {
                log_.push_back(what.str());
                return failed("the window opened again is not the active one");
            }
            if (pressure_) {
                Command(kCmdZoomActual);
                EXPECT_TRUE(WaitSettled());
            }
            d.now = d.file;
            d.undo.clear();
            d.redo.clear();
            d.undoAt.clear();
            d.redoAt.clear();
            break;
        }
        case 17: {  // Save As 256 greys: the picture becomes the file's greys, the conversion left to undo
            if (image->bitsPerPixel != 24) {
                what << "(no Save As greys: the picture is not in colour)";
                log_.push_back(what.str());
                continue;
            }
            const std::vector<int> kindsOffered = ChooseDepthKinds(kDepthColour, kFormatBmp).kinds;
            const auto grey = std::find(kindsOffered.begin(), kindsOffered.end(), kDepthGrey);
            if (grey == kindsOffered.end()) {
                log_.push_back(what.str());
                return failed("BMP offers no greys");
            }
            d.path = folder + "/saved-" + std::to_string(++saves) + ".bmp";
            what << "Save As " << d.path.substr(folder.size() + 1) << " in 256 greys";
            scripted_save_dialog::DialogScript save;
            save.path = d.path;
            save.code = kFormatBmp;
            save.depthItem = static_cast<std::size_t>(grey - kindsOffered.begin());
            {
                scripted_save_dialog::ScriptScope scope(save);
                Dispatch(ID_FILE_SAVE_AS);
            }
            log_.push_back(what.str());
            const Picture got = Read(ImageOf(d));
            if (got.w != before.w || got.h != before.h)
                return failed("the picture changed its size: " + Describe(got));
            // Each grey is the colour's brightness, as near as a byte holds it.
            const std::vector<Pixel> was = before.Shown(), now = got.Shown();
            for (std::size_t i = 0; i < now.size(); ++i) {
                const Pixel& c = was[i];
                const double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
                if (now[i][0] != now[i][1] || now[i][1] != now[i][2] || std::abs(now[i][0] - luma) > 2.5)
                    return failed("the picture shown is not the greys of what it was " +
                                  FirstDifference(now, was, got.w));
            }
            d.now = got;
            d.file = Flattened(got);
            d.undo.clear();
            d.redo.clear();
            d.undoAt.clear();
            d.redoAt.clear();
            Push(d, before);
            // A piece floating is put down in a version of its own, which the
            // conversion's step joins: the step goes back to that version.
            if (before.floating)
                if (const TmmHandle back = TmmPrevVersion(ImageOf(d)->buffers[0].storeHandle); back > 0)
                    d.undoAt.back() = back;
            if (SavedColours(d.path) != d.file.under)
                return failed("the file saved differs from the picture shown " +
                              FirstDifference(SavedColours(d.path), d.file.under, d.file.w));
            if (const std::string difference = Compare(); !difference.empty())
                return failed(difference);
            continue;
        }
        case 18: {  // text typed in a box and taken, then merged: it changes only the box
            int x0 = VisibleCoordinate(view, before.w, true), y0 = VisibleCoordinate(view, before.h, false);
            int x1 = VisibleCoordinate(view, before.w, true), y1 = VisibleCoordinate(view, before.h, false);
            // A drag of a few window pixels is a click.
            const ViewContext* shown = view->GetContext();
            const int num = std::max<int>(shown->zoomNumerator, 1), den = std::max<int>(shown->zoomDenominator, 1);
            if (before.floating || hasSelection || std::abs(x1 - x0) * num / den < 12 ||
                std::abs(y1 - y0) * num / den < 12) {
                what << "(no text: a piece floats, something is selected, or the box would be too small)";
                log_.push_back(what.str());
                continue;
            }
            what << "text \"Hx\" in a box from " << x0 << "," << y0 << " to " << x1 << "," << y1
                 << ", taken by choosing the rectangle tool";
            Choose(kCmdText);
            Drag(view, Points(view, {QPoint(x0, y0), QPoint((x0 + x1) / 2, (y0 + y1) / 2), QPoint(x1, y1)}));
            EXPECT_TRUE(WaitSettled());
            auto* edit = TextEditBoxGet() == 1 ? Widget(view)->findChild<PMultiEdit*>() : nullptr;
            if (!edit) {
                log_.push_back(what.str());
                return failed("no text box opened");
            }
            QTest::keyClicks(edit, "Hx");
            // As a click on the palette's button does: the tool in use ends first.
            if (PaletteTool* current = Frame()->paletteBar()->GetCurrentTool())
                current->Deactivate();
            Choose(kCmdRectangleTool);
            EXPECT_TRUE(WaitSettled());
            log_.push_back(what.str());
            if (TextEditBoxGet() != 0)
                return failed("the text box stayed open");
            // The text lies over the picture as an object: the pixels stay.
            Picture typed = Read(image);
            const TmmHandle taken = image->buffers[0].storeHandle;
            if (!TextObjectsExist(image) || !(typed == before) || taken == version)
                return failed(std::string("the text was not taken as one step over the picture: ") +
                              (TextObjectsExist(image) ? "" : "no text object, ") +
                              (typed == before ? "" : "the pixels changed, ") + (taken == version ? "no step" : ""));
            // Text too large for a small picture is made smaller, and the
            // program says so: that message is the step's own.
            const std::string shrunk = "(" + std::to_string(kStatusTextFontShrunk) + ")";
            while (messages.shown.size() > messagesSeen_ &&
                   messages.shown[messagesSeen_].text.find(shrunk) != std::string::npos)
                ++messagesSeen_;
            const CTextObject* object = TextObjectsGetAt(image, 0);
            typed.text = true;
            typed.tx0 = std::min(x0, x1);
            typed.ty0 = std::min(y0, y1);
            typed.tx1 = std::max(x0, x1);
            typed.ty1 = std::max(y0, y1);
            // The box holds the drag's corner across; it may grow to hold a
            // line, and moves up to stay on the picture.
            if (!object || std::abs(object->box.left - typed.tx0) > 1 || object->box.left < 0 ||
                object->box.top < 0 || object->box.right > before.w + 1 || object->box.bottom > before.h + 1 ||
                object->box.top > typed.ty1 || object->box.bottom < typed.ty0) {
                std::ostringstream box;
                if (object)
                    box << object->box.left << "," << object->box.top << "-" << object->box.right << ","
                        << object->box.bottom;
                return failed("the text object is not where the box was drawn: " + box.str());
            }
            typed.tx0 = std::min<int>(typed.tx0, object->box.left);
            typed.ty0 = std::min<int>(typed.ty0, object->box.top);
            typed.tx1 = std::max<int>(typed.tx1, object->box.right);
            typed.ty1 = std::max<int>(typed.ty1, object->box.bottom);
            // Merged: the pixels change inside the box only (a pixel of slack each way).
            what.str("");
            what << "picture " << active_ << ": Merge All Text";
            Dispatch(kCmdFlattenAllText);
            log_.push_back(what.str());
            Picture merged = Read(image);
            if (TextObjectsExist(image) || image->buffers[0].storeHandle == taken)
                return failed("Merge All Text left an object or made no step");
            if (merged.w != before.w || merged.h != before.h || merged.floating)
                return failed("the text changed the picture's size: " + Describe(merged));
            bool inside = false;
            for (int y = 0; y < before.h; ++y)
                for (int x = 0; x < before.w; ++x) {
                    const std::size_t i = std::size_t(y) * before.w + x;
                    if (merged.under[i] == before.under[i])
                        continue;
                    if (x < typed.tx0 - 1 || x > typed.tx1 + 1 || y < typed.ty0 - 1 || y > typed.ty1 + 1)
                        return failed("the text changed the picture outside its box " +
                                      FirstDifference(merged.under, before.under, before.w));
                    inside = true;
                }
            if (!inside)
                return failed("the text merged changed no pixel");
            typed.merged = merged.under;
            d.undo.push_back(before);
            d.undoAt.push_back(d.nowAt);
            d.undo.push_back(typed);
            d.undoAt.push_back(taken);
            d.redo.clear();
            d.redoAt.clear();
            d.now = merged;
            if (const std::string difference = Compare(); !difference.empty())
                return failed(difference);
            continue;
        }
        }
        log_.push_back(what.str());
        if (!checkedStep)
            return failed("the step was not one the user can undo as the model expects");
        if (const std::string difference = Compare(); !difference.empty())
            return failed(difference);
    }
}

void DesktopHistoryRandomTest::RunSeeds(const std::vector<SeedRun>& seeds)
{
    bool first = true;
    for (const auto& [seed, steps, kinds] : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (!first) {
            // The next seed starts the program afresh.
            LeaveNothingBehind(App());
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        first = false;
        RunSeed(seed, steps, kinds);
        // Nothing asks to be saved at exit.
        for (Document* d : Documents())
            if (auto* image = dynamic_cast<HVImageMFCDoc*>(d); image && image->Image())
                image->Image()->modified = 0;
        if (HasFailure())
            break;
    }
}

TEST_F(DesktopHistoryRandomTest, RandomChainsOfEditsUndoRedoSavesAndWindowsKeepEveryPictureAsTheModelHasIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Seed 1028: a selection lifted by a drag showed its outline drawn from
    // the selection's corner and again from the piece's (step 44).
    // Seed 85: Save As in 256 greys kept the selection but took the whole
    // picture for its rectangle (step 9).
    RunSeeds(SeedsToRun("VISTRL_HISTORY_SEEDS", {1, 2, 3}, {{1028, 44, kFirstStepKinds}, {85, 9}}));
}

TEST_F(DesktopHistoryRandomTest, RandomChainsUnderMemoryPressureSpillPagesAndKeepEveryPictureAsTheModelHasIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    pressure_ = true;
    // Seed 77: an Undo offered after window switches found its step thrown
    // away by the page its own save took (step 31).
    RunSeeds(SeedsToRun("VISTRL_HISTORY_PRESSURE_SEEDS", {1, 3}, {{77, 31, kFirstStepKinds}}));
    // The walk did press the store: pages went out to the spill file.
    EXPECT_GT(TmmGetInfo()[kTmmInfoSpillUsed0], 0);
}

}  // namespace
}  // namespace desktop_windows
}  // namespace history_random_test
