#pragma once
// The edit and selection commands: the operation codes that change the
// selection or end, move and copy a floating piece, each one undoable step of
// the image store, followed by a journal entry while the image's journal
// records; and the replay of those entries.
//
// The selection tools' settings, the shared point list, the mask builders and
// the views belong to other subsystems; they are reached through the edit ports (document/ports.h).

#include <cstddef>
#include <cstdint>
#include <span>

#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

struct JournalEntry;

// Selection codes.
constexpr int kSelCodeAll = 5056;
constexpr int kSelCodeNone = 5057;
constexpr int kSelCodeInvert = 5072;
constexpr int kSelCodeCancelPiece = 5047;
constexpr int kSelCodeFeather = 5077;
constexpr int kSelCodeBorder = 5090;
constexpr int kSelCodeRectangle = 4625;  // tool kind 2
constexpr int kSelCodeEllipse = 4626;    // tool kind 14
constexpr int kSelCodePolygon = 4627;    // tool kind 3
constexpr int kSelCodeLasso = 4628;      // tool kind 15
constexpr int kSelCodeWand = 4608;       // tool kind 13
constexpr int kSelCodeKind4 = 4629;      // tool kind 4

// The selection-tool payload: 22 bytes, then 4 bytes a point.
constexpr std::size_t kSelParamsBytes = 22;
constexpr std::size_t kSelPointBytes = 4;
// Floating payloads.
constexpr std::size_t kFloatParamsCutBytes = 8;
constexpr std::size_t kFloatParamsPointBytes = 4;
// Place and select may carry one 16-bit word: non-zero when the rectangle
// then shrinks to the selected pixels. Without it (the commands' own entry)
// the piece's rectangle stays.
constexpr std::size_t kFloatParamsFitBytes = 2;

// The four stored settings of a selection tool kind: the 16-bit words at
// payload offsets 4 and 6 and the 32-bit words at 12 and 16 (kept as 16 bits).
struct SelToolSettings {
    std::int16_t values[4];
};

// The selection parameters of a finished shape (the points come from the
// shared point list when recorded).
struct SelectionParams {
    std::int16_t value = 0;
    std::int16_t kind = 0;
    SelToolSettings settings{};
    std::int32_t value32 = 0;
    std::int16_t pointCount = 0;
    std::int16_t width = 0;  // feather and border
};

// What a floating code acts with: the piece's new origin and the cut's fill;
// for place and select, whether the image's rectangle then shrinks to the
// selected pixels (the resize and rotate tools place their piece so).
struct FloatingParams {
    Point16 point{};
    std::uint32_t colour = 0;
    bool fitToSelected = false;
};

// The piece goes down into the picture and its outline becomes the
// selection; with fit, the rectangle shrinks to the selected pixels.
Status FloatPlaceAsSelection(ImageRecord* image, bool fit);

// The code of a selection tool kind (0 for kinds that select nothing).
int SelectionCodeForKind(int kind);

// A finished shape of the selection tool of that kind; kinds other than 2, 3,
// 4, 13, 14 and 15 answer 0 and do nothing.
Status SelectionApplyTool(ImageRecord* image, std::int16_t channelCode, std::int16_t value, std::int16_t kind,
                          std::int32_t value32);
// Select all, none, invert, cancel the piece, feather, border.
Status SelectionApplyCommand(ImageRecord* image, std::int16_t channelCode, int code);
// Puts the image's floating piece down as Select None does, inside a change
// the caller has begun: the piece is merged into the picture and dropped, the
// whole picture is selectable with no marquee, and the journal records a
// Select None. For the tools that work on the picture as it is shown, so that
// one Undo gives the piece back with what the tool did. 0 without a piece; on
// a failure the caller steps its change back.
Status SelectionPutDownPiece(ImageRecord* image, std::int16_t channelCode);
Status SelectionOperation(ImageRecord* image, std::int16_t channelCode, int reserved, bool repaint, int code,
                          const SelectionParams& params);

Status FloatApplyCommand(ImageRecord* image, std::int16_t channelCode, int code, Point16 point);
Status FloatOperation(ImageRecord* image, std::int16_t channelCode, int reserved, bool repaint, int code,
                      const FloatingParams& params);

// A command that acts on the picture as the user sees it (a crop, a new
// canvas, a mode conversion...) meets a floating piece: the piece goes down
// first as Place and Select puts it, its outline staying the selection, and
// the put-down and the command's change are one undo step. What Begin did,
// for End.
struct FloatPutDown {
    ImageRecord* image = nullptr;
    std::uint16_t imageId = 0;
    TmmHandle before = 0;  // the version one Undo comes back to
    TmmHandle placed = 0;  // the version with the piece put down; 0: nothing to join or take back
    const JournalEntry* entry = nullptr;  // the put-down's journal entry, when one was recorded
    UndoRedoSteps redo;    // the steps undone before, set aside while the command runs
    bool keepsBefore = false;  // before is the protected version until the command is done
};
// Puts the image's piece down (nothing without one). 0, or the put-down's
// failure with the piece floating as before (the command should not run).
Status FloatPutDownBegin(ImageRecord* image, std::int16_t channelCode, FloatPutDown* step);
// After the command: its change and the put-down become one step; when it
// changed nothing (cancelled, refused, or stepped back itself) the put-down
// is taken back too, and the piece floats as it did. True when it was taken
// back (the views must show the piece again).
bool FloatPutDownEnd(const FloatPutDown& step);
// For a tool whose result is a step of its own after the put-down (a text
// object): TakeBack when it made nothing, so that the piece floats as it did
// and the steps undone before come back to redo (true when taken back; a
// put-down that is no longer the current version stays, as Keep leaves it);
// Keep when it made something, the put-down staying a step of its own and
// the steps undone before dropped as any change drops them.
bool FloatPutDownTakeBack(const FloatPutDown& step);
void FloatPutDownKeep(const FloatPutDown& step);

// A selection that holds no pixel is no selection: it ends as Select None
// ends it, so that Cut, Copy, Feather, Delete and the other selection
// commands are no longer offered. Every selection command reaches this (the
// end of each action that changed a picture asks it); nothing happens while
// a piece floats or some pixel is selected. True when it ended one.
bool SelectionEndIfEmpty(ImageRecord* image);

// Journal entries (nothing while the image's journal does not record).
Status JournalRecordSelectionOp(ImageRecord* image, std::int16_t channelCode, int code,
                                const SelectionParams& params);
Status JournalRecordFloatOp(ImageRecord* image, std::int16_t channelCode, int code, const FloatingParams& params);
// The paste controls' entry: the whole options block.
Status JournalRecordFloatOptions(ImageRecord* image, std::int16_t channelCode, const FloatingOptions& options);

// Replays of category 4 and 5 entries. A payload shorter than its format
// answers kReplayStatusDamaged.
Status ReplaySelectionOp(ImageRecord* image, std::int16_t channelCode, std::uint16_t subOperation,
                         PayloadSpan payload);
Status ReplayFloatOp(ImageRecord* image, std::int16_t channelCode, std::uint16_t subOperation, PayloadSpan payload);

// Tests: no hooks.
void EditResetForTests();
