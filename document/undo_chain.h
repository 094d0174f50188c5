#pragma once
// The undo version chain of an image record. Before an operation changes an
// image, the change is begun here: the memory it may need is reserved, the
// record's state (the record itself and its side block, the text objects) is
// saved into the attached area of the current store version, and a new version
// sharing every tile is pushed for the operation to write. Undo and redo step
// along the chain and restore the state saved with each version. Versions two
// or more steps away from the current one are marked discardable so that the
// store can reclaim them under memory pressure.
//
// Single-threaded; the protected version and the notify callback are global.

#include <cstdint>
#include <functional>
#include <span>

#include "document/image_record.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/tile_store.h"

// The command that steps back; any other steps forward.
constexpr int kUndoCommandUndo = 5040;
// Bytes of the attached area cleared before each save.
constexpr std::uint16_t kUndoStateBytes = 16384;

// Begins a change of the record's current plane. 0 pushed; 1 memory could not
// be reserved but the user chose to go on (older versions are freed, no
// version is pushed); a negative status after the reservation's message.
Status UndoBeginChange(ImageRecord* record, int reserved, std::uint8_t channelMask, bool quiet);
// The same for the whole image.
Status UndoBeginChangeSingle(ImageRecord* record, int reserved, std::uint8_t channelMask, bool quiet);
// A change to a new size or depth, described by buffer: reserves, then pushes
// a freshly made image as the newer version. A non-zero reservation result is
// returned as it is.
Status UndoCreateImageByDepth(ImageRecord* record, ImageBuffer* buffer);
// Pushes without a reservation.
Status UndoPushWholeImage(ImageRecord* record);
// Saves the state and pushes a version for the buffer; 0 or -1.
Status UndoPushVersion(ImageRecord* record, ImageBuffer* buffer);

// Steps back (kUndoCommandUndo) or forward; rect receives the area that
// changed. -1 when there is no version that way, or when the state saved with
// it cannot be restored (the record then stays where it was).
Status UndoStepVersion(ImageRecord* record, Rect16* rect, int command);

// The versions made since `since` (a version behind the current one) become
// one step: every version between the two is taken out of the chain and
// deleted, so that one Undo goes from the current version straight back to
// `since`, with the record saved there. The versions in between must hold no
// floating piece (one put down in them is gone already). 0, or -1 with the
// chain left as it was when `since` is not behind the current version or a
// version between holds a piece.
Status UndoJoinSince(ImageRecord* record, TmmHandle since);

// The steps undone after the image's current version (and its floating
// piece's), set aside out of the chain and off the discardable list, so that
// a new version made while a dialog is open does not drop them (empty: there
// are none). Every set aside must be given back or dropped.
struct UndoRedoSteps {
    TmmHandle image = 0;
    TmmHandle piece = 0;
};
UndoRedoSteps UndoSetRedoAside(const ImageRecord* record);
// Puts them back after the version now current, as an Undo leaves them (the
// step Redo takes next kept, the ones beyond it discardable); steps that
// cannot be linked there are deleted rather than left unreachable.
void UndoGiveRedoBack(ImageRecord* record, UndoRedoSteps redo);
// Drops them, as a change drops the steps undone before it.
void UndoDropRedo(ImageRecord* record, UndoRedoSteps redo);

// A user's action on the pictures: a command, a dialog, a stroke. While one
// is under way, the first version pushed for a picture sets the steps undone
// before it aside (with UndoSetRedoAside) instead of dropping them. When the
// outermost action ends, a picture whose change stands keeps its new steps
// and drops the ones set aside, as any change does; a picture that ends as it
// was (the change cancelled, refused or taken back, or a step that changed
// nothing) goes back to the version the action started from, its new steps
// and journal entries go, and the steps undone before are given back: Undo
// and Redo are exactly as before. Actions nest; only the outermost one ends
// them. Pushes made outside any action drop the undone steps at once.
void UndoActionBegin();
void UndoActionEnd();
bool UndoActionUnderWay();
class UndoActionScope {
public:
    UndoActionScope() { UndoActionBegin(); }
    ~UndoActionScope() { UndoActionEnd(); }
    UndoActionScope(const UndoActionScope&) = delete;
    UndoActionScope& operator=(const UndoActionScope&) = delete;
};
// The change begun in the action under way was taken back and the record is
// at the version the action started from again: the steps set aside come
// back now rather than when the action ends (a dialog that follows shows
// Redo offered). Nothing happens otherwise.
void UndoActionGiveBackNow(ImageRecord* record);

int UndoCanUndo(const ImageRecord* record);
int UndoCanRedo(const ImageRecord* record);

// The image's versions go to the tail of the discardable list (its window is
// no longer the active one): the one just older than the current, then every
// newer one in turn, so that the store drops their pages before others'.
void UndoRemarkVersions(const ImageRecord* record);

// The image's window is the active one again: the version Undo takes next and
// the one Redo takes next come off the discardable list, as they are while
// the user works on it, so that the steps its menu offers stay to be had.
void UndoKeepNeighbours(const ImageRecord* record);

// A version never marked discardable nor deleted to make room (0 none).
void UndoSetProtectedVersion(TmmHandle handle);
TmmHandle UndoGetProtectedVersion();

// Saves the record and its side block into its current version; 0 or -1.
Status UndoStateSave(ImageRecord* record);
// Restores them from the current version; 0, or -1 with the record unchanged.
Status UndoStateRestore(ImageRecord* record);
// The version before the current one is kept across a save as the one step
// to undo: its saved state takes the record's file (path, format and its
// options, untitled number) and counts as changed, since its picture is not
// what the file holds. 0, or -1 when there is no such version or its state
// cannot be rewritten.
Status UndoPreviousTakesFile(const ImageRecord* record);

// Calls visit with the side block (the text-object list) saved with every
// other version of the record's chain, older and newer, that has one; the
// store's selected plane is as before afterwards. False when the state of a
// version could not be read (its list is then unknown).
bool UndoForEachKeptSideBlock(const ImageRecord* record,
                              const std::function<void(std::span<const std::uint8_t>)>& visit);

// Forget the protected version and any action under way (tests).
void UndoResetForTests();
