/*
 * Runs the selection and floating-piece commands as undoable steps, writes them to the image's
 * journal and replays them from it. The apply functions collect parameters from the edit ports,
 * run SelectionOperation or FloatOperation, and record the step once it has succeeded. Those
 * operations begin an undo version, change the mask or the piece, and step back if that fails;
 * replay decodes a payload and enters the same operations without repainting or recording. The
 * put-down functions bracket another command: FloatPutDownBegin turns a floating piece into the
 * selection and fills a step, which is later taken back, kept, or joined with the command's own
 * change. All of them share the ports in DocumentEngine and the image's buffers, with the image in
 * buffer 0 and the piece in buffer 1.
 */
#include "document/edit_commands.h"

#include <array>
#include <cstring>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/ports.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "platform/memory_block.h"
#include "core/progress.h"
#include "store/store_versions.h"

namespace {

// Ports may be unset, so callers test a member before calling through it.
EditPorts& Hooks() { return DocumentEngine().edit; }

// Ties a command code to the number the journal stores for it. The journal holds subOperation, not
// code, so renumbering an entry would make recorded journals replay as something else.
struct CodeEntry {
    int code;
    std::uint16_t subOperation;
    int kind;  // selection tool kind, 0 for the commands
};

// A nonzero kind marks a tool, which is journaled with its settings and point list; the rows with
// 0 are commands that carry a width at most.
constexpr std::array<CodeEntry, 12> kSelectionCodes{{
    {kSelCodeAll, 1, 0},
    {kSelCodeNone, 2, 0},
    {kSelCodeInvert, 3, 0},
    {kSelCodeCancelPiece, 4, 0},
    {kSelCodeRectangle, 5, 2},
    {kSelCodeEllipse, 6, 14},
    {kSelCodePolygon, 7, 3},
    {kSelCodeLasso, 8, 15},
    {kSelCodeWand, 9, 13},
    {kSelCodeKind4, 10, 4},
    {kSelCodeFeather, 11, 0},
    {kSelCodeBorder, 12, 0},
}};

// The numbers matter beyond the lookup: ReplayFloatOp takes 1 to 4 as the steps that carry a
// point, and JournalRecordFloatOptions writes 8 directly.
constexpr std::array<CodeEntry, 8> kFloatCodes{{
    {kFloatCodeCut, 1, 0},
    {kFloatCodeCopy, 2, 0},
    {kFloatCodePlaceCopy, 3, 0},
    {kFloatCodeMove, 4, 0},
    {kFloatCodeDelete, 5, 0},
    {kFloatCodePlaceEnd, 6, 0},
    {kFloatCodePlaceSelect, 7, 0},
    {kFloatCodeOptions, 8, 0},
}};

// Null for an unknown code, which callers treat as nothing to do and not as an error.
template <std::size_t N>
const CodeEntry* ByCode(const std::array<CodeEntry, N>& table, int code)
{
    for (const CodeEntry& e : table)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The replay's direction of the lookup; a number that is not in the table makes the replay pass
// over that entry with success.
template <std::size_t N>
const CodeEntry* BySub(const std::array<CodeEntry, N>& table, std::uint16_t sub)
{
    for (const CodeEntry& e : table)
        if (e.subOperation == sub)
            return &e;
    return nullptr;
}

bool IsToolCode(int code)
{
    const CodeEntry* e = ByCode(kSelectionCodes, code);
    return e && e->kind != 0;
}

// Little-endian fields of the journal payloads.
void Put16(std::byte* at, std::int32_t v)
{
    at[0] = static_cast<std::byte>(v & 0xFF);
    at[1] = static_cast<std::byte>((v >> 8) & 0xFF);
}
// Negative values keep their two's complement bytes: -2 is written as FE FF FF FF.
void Put32(std::byte* at, std::int32_t v)
{
    Put16(at, v & 0xFFFF);
    Put16(at + 2, (v >> 16) & 0xFFFF);
}
std::int16_t Get16(const std::byte* at)
{
    return static_cast<std::int16_t>(std::to_integer<std::uint16_t>(at[0]) |
                                     (std::to_integer<std::uint16_t>(at[1]) << 8));
}
std::int32_t Get32(const std::byte* at)
{
    // The low half passes through an unsigned type, or its sign would spill over the high half: FF
    // FF 00 00 must read as 65535, not -1.
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(Get16(at)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(Get16(at + 2))) << 16));
}

// Fixed layout shared with ReadParams: 16-bit words at 0, 2, 4 and 6, 32-bit words at 8, 12 and
// 16, the point count at 20. The second and fourth settings are stored only for kinds 4 and 13 and
// are 0 otherwise. The width is not part of it, since tools do not use one.
void WriteParams(std::byte* at, const SelectionParams& p)
{
    const bool twoSettings = p.kind == 4 || p.kind == 13;
    Put16(at + 0, p.value);
    Put16(at + 2, p.kind);
    Put16(at + 4, p.settings.values[0]);
    Put16(at + 6, twoSettings ? p.settings.values[1] : 0);
    Put32(at + 8, p.value32);
    Put32(at + 12, p.settings.values[2]);
    Put32(at + 16, twoSettings ? p.settings.values[3] : 0);
    Put16(at + 20, p.pointCount);
}

SelectionParams ReadParams(const std::byte* at)
{
    SelectionParams p;
    p.value = Get16(at + 0);
    p.kind = Get16(at + 2);
    p.settings.values[0] = Get16(at + 4);
    p.settings.values[1] = Get16(at + 6);
    p.value32 = Get32(at + 8);
    p.settings.values[2] = Get16(at + 12);  // the low 16 bits of the sign-extended word
    p.settings.values[3] = Get16(at + 16);
    p.pointCount = Get16(at + 20);
    return p;
}

// Begins the undoable change. pushed says whether a version now exists to
// step back to: when memory was short and the user chose to go on, the
// operation runs without one.
Status BeginChange(ImageRecord* image, std::int16_t channelCode, bool* pushed)
{
    const Status st = UndoBeginChangeSingle(image, 0, static_cast<std::uint8_t>(channelCode | 0x80), true);
    *pushed = st == kStatusOk;
    // Status 1 means going on without a version. It becomes success here, so *pushed is the only
    // sign left that there is nothing to step back to.
    return st == 1 ? kStatusOk : st;
}

// Without a version of its own the operation must not undo, because that would take back an
// earlier step the user made.
void StepBack(ImageRecord* image, bool pushed)
{
    if (!pushed)
        return;
    Rect16 changed{};
    // The failed version must not come back with a redo.
    if (UndoStepVersion(image, &changed, kUndoCommandUndo) == kStatusOk)
        ImgBufFreeNewerVersions(&image->buffers[0]);
}

// Merges the piece and drops it; a failed merge keeps the piece.
Status MergeAndDrop(ImageRecord* image)
{
    if (Status st = ImageMergeFloating(image); st < 0)
        return st;
    // The drop comes after the merge has succeeded, while the piece's pixels are still needed.
    ImageDropFloating(image);
    return kStatusOk;
}

// Ends a piece before the selection changes: its own outline becomes the
// selection, or it is merged.
Status EndPiece(ImageRecord* image)
{
    if (!ImageHasFloating(image))
        return kStatusOk;
    if (image->floatingFlags & kFloatFlag0)
        return ImageFloatingToSelection(image);
    return MergeAndDrop(image);
}

void EndProgress()
{
    ProgressSetText(0);
    ProgressUpdate(kProgressEnd, 0);
}

// The piece's bounds are relative to its position, and right and bottom are exclusive. With bounds
// 0 to 50, a piece at x = -50 has its right edge at 0 and is outside; at -49 one column still
// shows.
bool WhollyOutside(const ImageRecord* image, const ImageBuffer& piece)
{
    const int left = piece.x + piece.bounds.left;
    const int top = piece.y + piece.bounds.top;
    const int right = piece.x + piece.bounds.right;
    const int bottom = piece.y + piece.bounds.bottom;
    return top >= image->height || left >= image->width || right <= 0 || bottom <= 0;
}

// Requires a piece in buffer 1. A move that takes it wholly off the image drops it, so callers
// cannot assume that one still floats afterwards.
void MovePiece(ImageRecord* image, Point16 point)
{
    ImageBuffer& piece = image->buffers[1];
    piece.x = point.x;
    piece.y = point.y;
    if (WhollyOutside(image, piece))
        ImageDropFloating(image);
}

// An operation that selects nothing still counts as done: the empty selection is ended and the
// step succeeds, whatever SelectionEndIfEmpty answers.
Status EndEmptySelection(ImageRecord* image)
{
    (void)SelectionEndIfEmpty(image);
    return kStatusOk;
}

// Does the work of a selection step without undo, journal or progress handling, which belong to
// the callers. Answers 0 or a negative status; on failure the image may be partly changed, and
// SelectionOperation steps it back.
Status RunSelection(ImageRecord* image, std::int16_t channelCode, int code, const SelectionParams& params)
{
    const EditPorts& h = Hooks();
    switch (code) {
    case kSelCodeAll:
    // Both merge a floating piece and set the mask to the whole image; they differ only in whether
    // the selection is then active or switched off.
    case kSelCodeNone: {
        if (ImageHasFloating(image))
            if (Status st = MergeAndDrop(image); st < 0)
                return st;
        const Status st = SelectionCommand(image, kSelectAll);
        if (st < 0)
            return st;
        if (code == kSelCodeAll)
            SelectionReset(image);
        else
            SelectionDeactivate(image);
        return kStatusOk;
    }
    case kSelCodeCancelPiece: {
        if (!ImageHasFloating(image))
            return kStatusOk;
        // Read before the drop, since it describes the piece that is about to go. A piece with its
        // own mask leaves no selection behind, any other gives the selection back.
        const bool ownMask = (image->floatingFlags & kFloatFlag0) != 0;
        ImageDropFloating(image);
        if (ownMask)
            SelectionDeactivate(image);
        else
            SelectionReset(image);
        return kStatusOk;
    }
    // Inverting a selection of the whole image leaves nothing selected; EndEmptySelection then
    // switches the selection off.
    case kSelCodeInvert: {
        if (Status st = EndPiece(image); st < 0)
            return st;
        if (Status st = SelectionCommand(image, kSelectInvert); st < 0)
            return st;
        SelectionReset(image);
        return EndEmptySelection(image);
    }
    default: break;
    }
    if (Status st = EndPiece(image); st < 0)
        return st;
    // Starts as a failure, so a tool or feather whose port is unset is stepped back by
    // SelectionOperation and is not journaled as if it had run.
    Status st = -1;
    if (code == kSelCodeFeather) {
        if (h.feather)
            st = h.feather(image, h.featherScaled ? h.featherScaled(image, params.width) : params.width);
    } else if (code == kSelCodeBorder) {
        // The stored width is in the user's terms; the scaling port, when set, converts it for
        // this image.
        st = SelectionBorder(image, h.borderScaled ? h.borderScaled(image, params.width) : params.width);
    } else if (h.selectionTool) {
        st = h.selectionTool(image, static_cast<std::int16_t>(channelCode | 0x80), params.value, params.kind,
                             params.value32);
    }
    // Anything but 0 counts as a failure here, and a positive answer is turned into -1 so that
    // callers testing for negative values see it too.
    if (st != kStatusOk)
        return st < 0 ? st : Status(-1);
    SelectionReset(image);
    return EndEmptySelection(image);
}

}  // namespace


// Kind 0 is skipped because the plain commands carry it; an unknown kind answers 0, which
// SelectionApplyTool takes as nothing to do.
int SelectionCodeForKind(int kind)
{
    for (const CodeEntry& e : kSelectionCodes)
        if (e.kind != 0 && e.kind == kind)
            return e.code;
    return 0;
}

// The shared path of live commands and replay. A null image or unknown code succeeds without an
// undo step. If the version cannot be begun nothing is run or repainted, and only the progress
// display is closed. The unnamed parameter has no effect.
Status SelectionOperation(ImageRecord* image, std::int16_t channelCode, int, bool repaint, int code,
                          const SelectionParams& params)
{
    if (!image || !ByCode(kSelectionCodes, code))
        return kStatusOk;
    bool pushed = false;
    Status st = BeginChange(image, channelCode, &pushed);
    if (st == kStatusOk) {
        // Repainting is asked for before the step, while the old outline is still the current one.
        // Ending the selection or cancelling a piece redraws the whole image, the other codes only
        // the marquee.
        if (repaint) {
            if (code == kSelCodeNone || code == kSelCodeCancelPiece) {
                if (Hooks().invalidateImage)
                    Hooks().invalidateImage(nullptr);
            } else {
                MarqueeInvalidate(GetCurrentViewContext());
            }
        }
        st = RunSelection(image, channelCode, code, params);
        // A failed step leaves the image and its selection as they were.
        if (st != kStatusOk)
            StepBack(image, pushed);
        // The new outline shows at once, standing still or marching, rather
        // than at the next step of a marquee that may not march at all.
        ViewContext* view = GetCurrentViewContext();
        // The current view may show another image than the one changed, so the outline is drawn
        // only if they match.
        if (st == kStatusOk && repaint && view && view->image == image)
            MarqueeDrawOnPaint(view);
    }
    EndProgress();
    return st;
}

Status SelectionApplyTool(ImageRecord* image, std::int16_t channelCode, std::int16_t value, std::int16_t kind,
                          std::int32_t value32)
{
    const int code = SelectionCodeForKind(kind);
    if (code == 0)
        return kStatusOk;
    SelectionParams params;
    params.value = value;
    params.kind = kind;
    // Fetched for the journal: RunSelection does not pass these settings on to the tool. Replay
    // has to install them through toolSetSettings for the same reason.
    if (Hooks().toolGetSettings)
        Hooks().toolGetSettings(&params.settings, kind);
    params.value32 = value32;
    const Status st = SelectionOperation(image, channelCode, 1, true, code, params);
    if (st != kStatusOk)
        return st;
    // The step stays applied, but a journal that missed it no longer replays
    // to this image: the caller must hear of it.
    return JournalRecordSelectionOp(image, channelCode, code, params);
}

// The width comes from the feather or border port, 0 when that is unset, and is recorded before
// any scaling; RunSelection scales it anew on replay.
Status SelectionApplyCommand(ImageRecord* image, std::int16_t channelCode, int code)
{
    SelectionParams params;
    if (code == kSelCodeFeather)
        params.width = static_cast<std::int16_t>(Hooks().featherGet ? Hooks().featherGet() : 0);
    else if (code == kSelCodeBorder)
        params.width = static_cast<std::int16_t>(Hooks().borderGet ? Hooks().borderGet() : 0);
    const Status st = SelectionOperation(image, channelCode, 1, true, code, params);
    if (st != kStatusOk)
        return st;
    // The step stays applied, but a journal that missed it no longer replays
    // to this image: the caller must hear of it.
    return JournalRecordSelectionOp(image, channelCode, code, params);
}

// Merges the piece and ends the selection through the None command. It begins no undo version of
// its own and does not step back on failure, so an Undo does not find a separate step for it.
Status SelectionPutDownPiece(ImageRecord* image, std::int16_t channelCode)
{
    if (!ImageHasFloating(image))
        return kStatusOk;
    const Status st = RunSelection(image, channelCode, kSelCodeNone, SelectionParams{});
    EndProgress();
    if (st != kStatusOk)
        return st;
    // A lost entry costs the replay, not the edit that already happened.
    (void)JournalRecordSelectionOp(image, channelCode, kSelCodeNone, SelectionParams{});
    return kStatusOk;
}

// The shared path of live commands and replay for pieces. With no piece, a cut or copy lifts one
// and places it; with a piece, the switch moves, merges, drops or converts it. A negative status
// steps the image back. Journaling and the modified flag are left to FloatApplyCommand.
Status FloatOperation(ImageRecord* image, std::int16_t channelCode, int, bool repaint, int code,
                      const FloatingParams& params)
{
    // Only a cut or a copy makes a piece: without one the others have
    // nothing to act on, and take no undo step.
    if (!image || (!ImageHasFloating(image) && code != kFloatCodeCut && code != kFloatCodeCopy))
        return kStatusOk;
    bool pushed = false;
    Status st = BeginChange(image, channelCode, &pushed);
    if (st != kStatusOk)
        return st;
    const auto lift = static_cast<std::int16_t>(channelCode | 0x80);
    if (!ImageHasFloating(image)) {
        if (code == kFloatCodeCut || code == kFloatCodeCopy) {
            st = ImageMakeFloating(image, lift, code == kFloatCodeCut ? kFloatLiftCut : kFloatLiftCopy,
                                   params.colour);
            // Once the pixels are lifted the mask is set to the whole image. A failure here also
            // fails the step, and the lift is undone with it.
            if (st == kStatusOk)
                st = SelectionCommand(image, kSelectAll);
        }
        if (st == kStatusOk && ImageHasFloating(image))
            MovePiece(image, params.point);
    } else {
        switch (code) {
        case kFloatCodePlaceCopy:
            // Merging leaves the piece floating, so this stamps a copy at the old place and then
            // moves on to the new point.
            if ((st = ImageMergeFloating(image)) == kStatusOk)
                MovePiece(image, params.point);
            break;
        case kFloatCodeMove: MovePiece(image, params.point); break;
        case kFloatCodePlaceEnd:
        case kFloatCodeDelete: {
            // Placing and deleting share the drop; placing merges first. If that fails, the break
            // leaves the switch with the piece still there and the error in st.
            if (code == kFloatCodePlaceEnd && (st = ImageMergeFloating(image)) < 0)
                break;
            // A piece pasted into the selection leaves the selection as it
            // found it: the paste no longer turns it inside out (that hid the
            // piece everywhere inside it), so there is nothing to turn back.
            const std::uint16_t flags = image->floatingFlags;
            ImageDropFloating(image);
            // The flags were copied before the drop because they belong to the piece; either of
            // these two means the selection has to be set up again now that it is gone.
            if (flags & (kFloatFlag1 | kFloatFlag2))
                SelectionReset(image);
            break;
        }
        case kFloatCodePlaceSelect: st = FloatPlaceAsSelection(image, params.fitToSelected); break;
        default: break;
        }
    }
    if (st < 0) {
        StepBack(image, pushed);
        EndProgress();
        return st;
    }
    if (repaint && Hooks().invalidateImage)
        Hooks().invalidateImage(nullptr);
    EndProgress();
    return kStatusOk;
}

// Without fit, the status of the conversion is the answer. With it, the mask's bounds are worked
// out afresh over the full buffer, which runs only if the conversion succeeded.
Status FloatPlaceAsSelection(ImageRecord* image, bool fit)
{
    const Status st = ImageFloatingToSelection(image);
    if (st != kStatusOk || !fit)
        return st;
    ImageBuffer& base = image->buffers[0];
    Rect16 whole{};
    ImgBufFullRect(&whole, &base);
    return SelectionMaskBounds(&base, whole);
}

Status FloatApplyCommand(ImageRecord* image, std::int16_t channelCode, int code, Point16 point)
{
    FloatingParams params;
    params.point = point;
    if (Hooks().planeColour)
        params.colour = Hooks().planeColour(image, channelCode);
    // Repeats FloatOperation's own test, whose success for nothing to do cannot be told from a
    // real step: without it the image would be marked modified and a step journaled that did not
    // happen.
    if (!image || (!ImageHasFloating(image) && code != kFloatCodeCut && code != kFloatCodeCopy))
        return kStatusOk;
    const Status st = FloatOperation(image, channelCode, 1, true, code, params);
    if (st != kStatusOk)
        return st;
    image->modified = 1;
    // As for the selection: the step stays, a journal that missed it is reported.
    return JournalRecordFloatOp(image, channelCode, code, params);
}

// True only when a selection was really ended. While a piece floats the mask is not judged. The
// mask is set to the whole image before the selection is switched off; if that fails, the
// selection stays and the answer is false.
bool SelectionEndIfEmpty(ImageRecord* image)
{
    if (!image || !HasSelection(image) || ImageHasFloating(image) || !SelectionMaskEmpty(image))
        return false;
    if (SelectionCommand(image, kSelectAll) < 0)
        return false;
    SelectionDeactivate(image);
    if (Hooks().invalidateImage)
        Hooks().invalidateImage(nullptr);
    return true;
}

// ---- putting a piece down before a command ----------------------------------------------

namespace {

// The entry, when it is still one of the journal's (the command may have
// deleted entries behind it).
JournalEntry* LiveEntry(const Journal* journal, const JournalEntry* entry)
{
    // Compares addresses only and does not look into the given entry, which may already have been
    // deleted; a match in the list shows it still exists.
    if (!journal || !entry)
        return nullptr;
    for (JournalEntry* e = journal->First(); e; e = e->next)
        if (e == entry)
            return e;
    return nullptr;
}

}  // namespace

// Called before a command that needs the piece put down. With no piece it succeeds and leaves the
// step empty, so the closing functions do nothing. After success with a piece, finish with
// FloatPutDownEnd, FloatPutDownTakeBack or FloatPutDownKeep, because the step may hold redo steps
// and a protected version.
Status FloatPutDownBegin(ImageRecord* image, std::int16_t channelCode, FloatPutDown* step)
{
    *step = FloatPutDown{};
    if (!image || !ImageHasFloating(image))
        return kStatusOk;
    const TmmHandle before = image->buffers[0].storeHandle;
    // Remembered to find out later whether the put-down added an entry; recording may be off or
    // may fail.
    const JournalEntry* last = image->journal ? image->journal->Current() : nullptr;
    // The put-down's version would drop the steps undone before it, and a
    // command that changes nothing takes it back: they wait aside until the
    // command has run.
    const UndoRedoSteps redo = UndoSetRedoAside(image);
    FloatingParams params;
    if (const Status st = FloatOperation(image, channelCode, 1, true, kFloatCodePlaceSelect, params); st != kStatusOk) {
        UndoGiveRedoBack(image, redo);
        return st;
    }
    image->modified = 1;
    // A lost entry costs the replay, not the put-down the user sees.
    (void)JournalRecordFloatOp(image, channelCode, kFloatCodePlaceSelect, params);
    step->image = image;
    step->imageId = image->imageId;
    step->before = before;
    // Without a version of its own (memory was short and the user went on)
    // the put-down stands: there is nothing to join or to take back.
    const TmmHandle placed = image->buffers[0].storeHandle;
    // True only if the put-down made exactly one version, directly on top of the earlier one. Just
    // then is placed set, which the closing functions read as permission to take back or join.
    if (placed != before && TmmPrevVersion(placed) == before) {
        step->placed = placed;
        step->redo = redo;
        // The command's own version puts before two steps back, where the
        // store may throw it away under memory pressure; the join needs it,
        // and without it Undo would give the put-down instead of the piece.
        if (UndoGetProtectedVersion() <= 0) {
            // Set only when nothing else is protected, and noted in keepsBefore so that
            // ReleaseBefore lifts no protection but this step's own.
            UndoSetProtectedVersion(before);
            (void)TmmUnmarkDiscardable(before);
            step->keepsBefore = true;
        }
    } else {
        // With no version to take back, the put-down is final, and steps undone before it no
        // longer fit the image.
        UndoDropRedo(image, redo);
    }
    if (image->journal && image->journal->Current() != last)
        step->entry = image->journal->Current();
    return kStatusOk;
}

namespace {

// Clears the protection only if this step set it and it still names the same version. A second
// call finds it cleared and does nothing, which matters because the closing functions call one
// another.
void ReleaseBefore(const FloatPutDown& step)
{
    if (step.keepsBefore && UndoGetProtectedVersion() == step.before)
        UndoSetProtectedVersion(0);
}

}  // namespace

// Undoes the put-down so that the piece floats again; true only if that happened. The record is
// checked to be live before it is read, and its number must match, since the command may have
// closed the image.
bool FloatPutDownTakeBack(const FloatPutDown& step)
{
    ReleaseBefore(step);
    ImageRecord* image = step.image;
    if (step.placed <= 0 || !ImageRecordIsLive(image) || image->imageId != step.imageId)
        return false;
    // Another version is on top, so one step back would undo that instead of the put-down. The
    // put-down is kept and the redo steps set aside are dropped.
    if (image->buffers[0].storeHandle != step.placed) {
        FloatPutDownKeep(step);
        return false;
    }
    Journal* journal = image->journal;
    JournalEntry* entry = LiveEntry(journal, step.entry);
    Rect16 changed{};
    if (UndoStepVersion(image, &changed, kUndoCommandUndo) != kStatusOk) {
        UndoDropRedo(image, step.redo);
        return false;
    }
    // Neither the put-down nor what the command took back itself comes
    // back with a Redo, nor with a replay; the steps undone before the
    // command do.
    ImgBufFreeNewerVersions(&image->buffers[0]);
    // The order matters: newer versions are discarded first, and only then do the earlier redo
    // steps return, as they too lie ahead of the current version.
    UndoGiveRedoBack(image, step.redo);
    if (entry)
        journal->DeleteRange(entry);
    if (HasSelection(image))
        SelectionReset(image);
    if (Hooks().invalidateImage)
        Hooks().invalidateImage(nullptr);
    return true;
}

// Lets the put-down stand as a step of its own: protection is lifted and the redo steps set aside
// are dropped for good.
void FloatPutDownKeep(const FloatPutDown& step)
{
    ReleaseBefore(step);
    ImageRecord* image = step.image;
    if (step.placed <= 0 || !ImageRecordIsLive(image) || image->imageId != step.imageId)
        return;
    UndoDropRedo(image, step.redo);
}

// Tells by the store handle what the command did. Say before is 10 and placed 11: if the image is
// still at 11, nothing changed and the put-down is taken back; if it is at 12, the steps are
// joined so that one Undo goes from 12 to 10. True only when the piece floats again.
bool FloatPutDownEnd(const FloatPutDown& step)
{
    ReleaseBefore(step);
    ImageRecord* image = step.image;
    if (step.placed <= 0 || !ImageRecordIsLive(image) || image->imageId != step.imageId)
        return false;
    if (image->buffers[0].storeHandle == step.placed)
        return FloatPutDownTakeBack(step);
    // A change drops the steps undone before it; the command's entries go
    // with the put-down's: one Undo takes them all.
    FloatPutDownKeep(step);
    JournalEntry* entry = LiveEntry(image->journal, step.entry);
    // The entries after the put-down's are marked, not the put-down's own, which leads the group.
    // A failed join leaves them separate, in step with the undo versions.
    if (UndoJoinSince(image, step.before) == kStatusOk && entry)
        for (JournalEntry* e = entry->next; e; e = e->next)
            e->joined = true;
    return false;
}

// ---- journal -------------------------------------------------------------------------

Status JournalRecordSelectionOp(ImageRecord* image, std::int16_t channelCode, int code,
                                const SelectionParams& params)
{
    // An image without a journal, or with one that is not recording, counts as success, so callers
    // need not ask first.
    if (!image || !image->journal || !image->journal->IsRecording())
        return kStatusOk;
    Journal& journal = *image->journal;
    const CodeEntry* entry = ByCode(kSelectionCodes, code);
    if (!entry)
        return kStatusOk;
    if (!IsToolCode(code)) {
        std::array<std::byte, 2> width{};
        Put16(width.data(), params.width);
        // Feather and border store two bytes of width; the other commands are recorded with an
        // empty payload.
        const bool hasWidth = code == kSelCodeFeather || code == kSelCodeBorder;
        return journal.Record(channelCode, kJournalSelection, entry->subOperation,
                              std::span<const std::byte>(width.data(), hasWidth ? 2 : 0));
    }
    const EditPorts& h = Hooks();
    // A tool step without its points could not be replayed, so a missing port or a refused lock is
    // an error. The lock is tried last, so that a missing port leaves nothing locked.
    if (!h.pointListLock || !h.pointListCount || !h.pointListAt || !h.pointListLock())
        return -1;
    const int count = std::max(0, h.pointListCount());
    // The parameter block comes first, then one x, y pair of 16-bit words for each point.
    const std::size_t bytes = kSelParamsBytes + kSelPointBytes * static_cast<std::size_t>(count);
    BlockHandle block = BlockAlloc(bytes);
    Status st = -1;
    {
        // A failed allocation gives no lock and st stays -1. The inner scope ends the lock before
        // BlockFree releases the block.
        BlockLockGuard lock(block);
        if (lock) {
            std::byte* out = lock.as<std::byte>();
            SelectionParams p = params;
            // The caller's count is not relied on; the stored one has to match the points that
            // follow, since replay checks the payload's length by it.
            p.pointCount = static_cast<std::int16_t>(count);
            WriteParams(out, p);
            for (int i = 0; i < count; ++i) {
                Point16 point = h.pointListAt(i);
                // Points are stored in the journal's units, and ReplaySelectionOp converts them
                // back through the replaying image's journal.
                JournalPointToUnits(journal, &point);
                Put16(out + kSelParamsBytes + kSelPointBytes * i, point.x);
                Put16(out + kSelParamsBytes + kSelPointBytes * i + 2, point.y);
            }
            st = journal.Record(channelCode, kJournalSelection, entry->subOperation,
                                std::span<const std::byte>(out, bytes));
        }
    }
    BlockFree(block);
    if (h.pointListUnlock)
        h.pointListUnlock();
    return st;
}

Status JournalRecordFloatOp(ImageRecord* image, std::int16_t channelCode, int code, const FloatingParams& params)
{
    if (!image || !image->journal || !image->journal->IsRecording())
        return kStatusOk;
    const CodeEntry* entry = ByCode(kFloatCodes, code);
    // Options are skipped here because they have a larger payload, written by
    // JournalRecordFloatOptions.
    if (!entry || code == kFloatCodeOptions)
        return kStatusOk;
    std::array<std::byte, kFloatParamsCutBytes> payload{};
    std::size_t length = 0;
    // These four carry the point, x at 0 and y at 2; a cut adds the colour at 4. Placing and
    // deleting have an empty payload.
    if (code == kFloatCodeCut || code == kFloatCodeCopy || code == kFloatCodePlaceCopy || code == kFloatCodeMove) {
        Point16 point = params.point;
        JournalPointToUnits(*image->journal, &point);
        Put16(payload.data(), point.x);
        Put16(payload.data() + 2, point.y);
        length = kFloatParamsPointBytes;
        if (code == kFloatCodeCut) {
            Put32(payload.data() + 4, static_cast<std::int32_t>(params.colour));
            length = kFloatParamsCutBytes;
        }
    } else if (code == kFloatCodePlaceSelect && params.fitToSelected) {
        // Written only when fitting is wanted; replay reads a missing word as no fitting.
        Put16(payload.data(), 1);
        length = kFloatParamsFitBytes;
    }
    return image->journal->Record(channelCode, kJournalFloatImage, entry->subOperation,
                                  std::span<const std::byte>(payload.data(), length));
}

Status JournalRecordFloatOptions(ImageRecord* image, std::int16_t channelCode, const FloatingOptions& options)
{
    if (!image || !image->journal || !image->journal->IsRecording())
        return kStatusOk;
    // The structure's size sets the record's length, and replay refuses anything shorter, so
    // adding a field would make older records count as damaged.
    std::array<std::byte, sizeof(FloatingOptions)> payload{};
    std::byte* at = payload.data();
    Put32(at, options.set);
    Put16(at + 4, options.opacity);
    Put16(at + 6, options.reserved);
    Put16(at + 8, options.mode);
    Put16(at + 10, options.colourFlag);
    // Two tables of four pairs, one after the other: the piece's ranges fill bytes 12 to 27, the
    // image's 28 to 43. ReplayFloatOp reads the same offsets.
    for (int k = 0; k < 4; ++k) {
        Put16(at + 12 + 4 * k, options.pieceRanges[k][0]);
        Put16(at + 14 + 4 * k, options.pieceRanges[k][1]);
        Put16(at + 28 + 4 * k, options.imageRanges[k][0]);
        Put16(at + 30 + 4 * k, options.imageRanges[k][1]);
    }
    return image->journal->Record(channelCode, kJournalFloatImage, 8, payload);
}

// ---- replay ------------------------------------------------------------------------------

Status ReplaySelectionOp(ImageRecord* image, std::int16_t channelCode, std::uint16_t subOperation,
                         PayloadSpan payload)
{
    const CodeEntry* entry = BySub(kSelectionCodes, subOperation);
    if (!entry)
        return kStatusOk;
    // Plain commands need at most a width; for feather and border a payload under two bytes is
    // reported as damaged before anything changes.
    if (entry->kind == 0) {
        SelectionParams params;
        if (entry->code == kSelCodeFeather || entry->code == kSelCodeBorder) {
            if (payload.size() < 2)
                return kReplayStatusDamaged;
            params.width = Get16(payload.data());
        }
        return SelectionOperation(image, channelCode, 1, false, entry->code, params);
    }
    if (payload.size() < kSelParamsBytes)
        return kReplayStatusDamaged;
    const SelectionParams params = ReadParams(payload.data());
    // The sign is tested first, because a negative count turned into a size would become huge.
    // Then the payload must really hold all the points it announces.
    if (params.pointCount < 0 ||
        payload.size() < kSelParamsBytes + kSelPointBytes * static_cast<std::size_t>(params.pointCount))
        return kReplayStatusDamaged;
    const EditPorts& h = Hooks();
    if (!h.pointListLock || !h.pointListLock())
        return kStatusOk;
    // The points reach the tool through this shared list and not as arguments, so it must be
    // emptied and refilled before the operation runs.
    if (h.pointListReset)
        h.pointListReset();
    for (int i = 0; i < params.pointCount && h.pointListAdd; ++i) {
        const std::byte* at = payload.data() + kSelParamsBytes + kSelPointBytes * static_cast<std::size_t>(i);
        Point16 point{Get16(at), Get16(at + 2)};
        if (image && image->journal)
            JournalPointFromUnits(*image->journal, &point);
        h.pointListAdd(point);
    }
    if (h.pointListUnlock)
        h.pointListUnlock();
    // The user's own settings of the tool come back after the replay.
    SelToolSettings saved{};
    if (h.toolGetSettings)
        h.toolGetSettings(&saved, params.kind);
    // The recorded settings are installed for the run only. The status is held in st, so the
    // user's own come back after a failure as well.
    if (h.toolSetSettings)
        h.toolSetSettings(params.settings, params.kind);
    const Status st = SelectionOperation(image, channelCode, 1, false, entry->code, params);
    if (h.toolSetSettings)
        h.toolSetSettings(saved, params.kind);
    return st;
}

Status ReplayFloatOp(ImageRecord* image, std::int16_t channelCode, std::uint16_t subOperation, PayloadSpan payload)
{
    const CodeEntry* entry = BySub(kFloatCodes, subOperation);
    if (!entry)
        return kStatusOk;
    if (entry->code == kFloatCodeOptions) {
        if (payload.size() < sizeof(FloatingOptions))
            return kReplayStatusDamaged;
        const std::byte* at = payload.data();
        FloatingOptions o{};
        o.set = Get32(at);
        // Get16 gives a signed value, so words that are unsigned in the structure are cast back;
        // FF FF must read as 65535 and not as -1.
        o.opacity = static_cast<std::uint16_t>(Get16(at + 4));
        o.reserved = Get16(at + 6);
        o.mode = Get16(at + 8);
        o.colourFlag = Get16(at + 10);
        for (int k = 0; k < 4; ++k) {
            o.pieceRanges[k][0] = static_cast<std::uint16_t>(Get16(at + 12 + 4 * k));
            o.pieceRanges[k][1] = static_cast<std::uint16_t>(Get16(at + 14 + 4 * k));
            o.imageRanges[k][0] = static_cast<std::uint16_t>(Get16(at + 28 + 4 * k));
            o.imageRanges[k][1] = static_cast<std::uint16_t>(Get16(at + 30 + 4 * k));
        }
        FloatingSetOptionsOf(image, o);
        // The dialog was opened on the piece, which follows it from then on.
        FloatingFollowControls(image);
        return kStatusOk;
    }
    FloatingParams params;
    // Numbers 1 to 4 are cut, copy, place copy and move. Each needs a point and the cut a colour
    // too; a shorter payload is damaged and leaves the image untouched.
    if (subOperation <= 4) {
        const std::size_t need = entry->code == kFloatCodeCut ? kFloatParamsCutBytes : kFloatParamsPointBytes;
        if (payload.size() < need)
            return kReplayStatusDamaged;
        params.point = {Get16(payload.data()), Get16(payload.data() + 2)};
        if (image && image->journal)
            JournalPointFromUnits(*image->journal, &params.point);
        if (entry->code == kFloatCodeCut)
            params.colour = static_cast<std::uint32_t>(Get32(payload.data() + 4));
    } else if (entry->code == kFloatCodePlaceSelect && payload.size() >= kFloatParamsFitBytes) {
        params.fitToSelected = Get16(payload.data()) != 0;
    }
    // FloatOperation does not record, so replaying an entry adds none to the journal.
    return FloatOperation(image, channelCode, 1, false, entry->code, params);
}

void EditResetForTests() { DocumentEngine().edit = {}; }
