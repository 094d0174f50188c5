/*
 * Text floating over an image is kept in two parts: the image's side block holds a short list of
 * 32-bit names and the selected index, and one table for the whole program owns the objects behind
 * the names. Changes of text, style or box made through this code go to a copy under a new name,
 * so list blocks held by undo versions still lead to the object as it was. List operations read
 * the list, change it, write it back and then repaint, because painting reads the stored list
 * again. An Operation object brackets the changes, and when the outermost one ends, objects that
 * no image and no kept undo version names are freed.
 */
#include "tools/text_object_list.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "document/image_project.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/undo_chain.h"
#include "operations/image_transform.h"
#include "platform/memory_block.h"
#include "core/option_record.h"
#include "services/app_services.h"
#include "tools/ports.h"

namespace {

// The list block holds a 16-bit count, a 16-bit selected index and then the names at four bytes
// apiece, so the name at index 2 starts at byte 4 + 4 * 2 = 12.
constexpr std::size_t kOffsetCount = 0;
constexpr std::size_t kOffsetSelected = 2;
constexpr std::size_t kOffsetObjects = 4;
// TextObjectsSetColor turns a foreground grey at or above this into white for a bitmap image, and
// a lower one into black.
constexpr std::uint8_t kGreyThreshold = 128;

// The table owns the objects; the raw pointers handed out of it hold until the entry is erased by
// TextObjectsCollect or TextObjectsShutdown.
struct TextObjectsModule {
    std::unordered_map<TextObjectRef, std::unique_ptr<CTextObject>> objects;
    // Zero means that no starting value was chosen yet, and it is also the name that stands for no
    // object.
    TextObjectRef nextRef = 0;
    // While set, TextObjectsPaint leaves the handles of the selected object out; a direct call of
    // TextObjectsDrawHandles that draws them clears it again.
    bool handlesSuppressed = false;
    // Depth of the list operations under way: the objects they leave behind
    // are collected when the outermost one ends, never while one still holds
    // a pointer to an object.
    int operations = 0;
};

TextObjectsModule& M()
{
    static TextObjectsModule module;
    return module;
}

// References start at a value of their own in every run, so that a block
// from another run's file is most unlikely to name an object of this one;
// and a name that is not in the table is never followed.
TextObjectRef NewRef()
{
    TextObjectsModule& m = M();
    // This runs on the first call of the process. The clock's upper half is folded into the lower
    // one and the process id mixed in, so two runs started close together still begin apart.
    if (m.nextRef == 0) {
        const auto ticks = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        m.nextRef = static_cast<TextObjectRef>(ticks ^ (ticks >> 32) ^ (static_cast<std::uint64_t>(getpid()) << 16));
    }
    do {
        // The counter is advanced before the test, so the starting value itself is not handed out
        // at once, and a counter that wraps to 0 or meets a name in use moves on.
        ++m.nextRef;
    } while (m.nextRef == 0 || m.objects.count(m.nextRef));
    return m.nextRef;
}

// Takes the object into the table; 0 when memory is short.
TextObjectRef Adopt(std::unique_ptr<CTextObject> object)
{
    if (!object)
        return 0;
    // Growing the table can throw when memory is short. The object is then freed with its owner,
    // so a raw pointer taken from it before the call must be dropped when the answer is 0.
    try {
        const TextObjectRef ref = NewRef();
        M().objects.emplace(ref, std::move(object));
        return ref;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Marks one list operation under way; the last to end collects.
class Operation {
public:
    // Operations nest: TextObjectAdd may call TextObjectsDeleteSelected, which takes the depth
    // from 1 to 2 and back to 1, and nothing is collected until TextObjectAdd itself ends.
    Operation() { ++M().operations; }
    ~Operation()
    {
        if (--M().operations == 0)
            TextObjectsCollect();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

// The nothrow form gives null when memory is short, which lets TextObjectAdd answer with a status
// instead of an exception.
std::unique_ptr<CTextObject> MakeObject() { return std::unique_ptr<CTextObject>(new (std::nothrow) CTextObject); }

// Null for 0 and for a name that is not in the table, such as one read from another run's file.
CTextObject* FindMutable(TextObjectRef ref)
{
    auto it = M().objects.find(ref);
    return it == M().objects.end() ? nullptr : it->second.get();
}

// Numbers are stored low byte first whatever the machine's own order is: the bytes 0x34, 0x12 give
// 0x1234.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t Get32(const std::uint8_t* p)
{
    // The bytes are widened before the shift, as a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Replaces the whole stored list. False when the block cannot be locked or is shorter than a list,
// and the stored list is then as it was.
bool WriteList(ImageRecord* image, const TextObjectList& list)
{
    BlockLockGuard lock(image->sideBlock);
    if (!lock || BlockSize(image->sideBlock) < kTextObjectListBytes)
        return false;
    TextObjectListEncode(list, std::span<std::uint8_t, kTextObjectListBytes>(lock.as<std::uint8_t>(),
                                                                              kTextObjectListBytes));
    return true;
}

// Creates the empty list when the image has none; false when memory is short.
bool EnsureList(ImageRecord* image)
{
    if (image->sideBlock)
        return true;
    const BlockHandle block = BlockAlloc(kTextObjectListBytes, kBlockZeroInit);
    if (!block)
        return false;
    // The handle goes into the image first because WriteList finds the block through it; a failed
    // write takes both fields back, so the image again counts as having no list.
    image->sideBlock = block;
    image->sideBlockSize = kTextObjectListBytes;
    if (!WriteList(image, TextObjectList{})) {
        BlockFree(block);
        image->sideBlock = 0;
        image->sideBlockSize = 0;
        return false;
    }
    return true;
}

// Gives up the list but not the objects it names: those stay in the table until a collection finds
// that no undo version refers to them.
void FreeList(ImageRecord* image)
{
    BlockFree(image->sideBlock);
    image->sideBlock = 0;
    image->sideBlockSize = 0;
}

// The index must lie below the count. Removing index 0 from {A, B, C} leaves {B, C, 0} with a
// count of 2; the selected index is not adjusted, which is left to the caller.
void RemoveAt(TextObjectList* list, int index)
{
    for (int k = index; k + 1 < list->count; ++k)
        list->objects[k] = list->objects[k + 1];
    list->objects[list->count - 1] = 0;
    --list->count;
}

ImageRecord* ImageOf(const ViewContext* view) { return view ? view->image : nullptr; }

// A view of the image: the current one when it shows the image, else the first.
ViewContext* ViewOf(const ImageRecord* image)
{
    ViewContext* current = GetCurrentViewContext();
    if (current && current->image == image)
        return current;
    return FindViewContextByImage(image);
}

// This is the box alone. The handles lie kTextHandleSize window pixels outside it, so a repaint
// that has to take them away must inflate the result.
Rect16 WindowBox(const ViewContext* view, const CTextObject& object)
{
    Rect16 w;
    object.BoxToWindow(view, &w);
    return w;
}

void BandDrawInflated(ViewContext* view, Rect16 windowBox)
{
    TextObjectSurface* surface = TextObjectsSurface();
    if (!view || !surface)
        return;
    windowBox.Inflate(kTextHandleSize, kTextHandleSize);
    surface->BandDraw(view, windowBox);
}

// Takes the selection from the image and repaints the place where the handles stood. Nothing
// happens without a selection.
void ClearSelection(ViewContext* view)
{
    ImageRecord* image = ImageOf(view);
    TextObjectList list;
    if (!image || !TextObjectsGetList(image, &list) || list.selected == -1)
        return;
    const TextObjectPorts& hooks = ToolsLayer().text;
    // While a commit runs the selection is kept, so callers cannot take it for granted that it is
    // gone afterwards.
    if (hooks.commitRunning && hooks.commitRunning())
        return;
    // The object is looked up before the index is cleared, since its box is still needed to
    // repaint the handles away.
    const CTextObject* object =
        list.selected < list.count ? TextObjectFind(list.objects[list.selected]) : nullptr;
    list.selected = -1;
    // The list is written before the repaint: painting reads it again and would otherwise draw the
    // handles once more.
    WriteList(image, list);
    if (object)
        BandDrawInflated(view, WindowBox(view, *object));
}

// The selected object of the view's image, or null.
const CTextObject* SelectedOf(const ViewContext* view)
{
    // A pointer from here is for reading and for short use, as the next collection may free the
    // object.
    const ImageRecord* image = ImageOf(view);
    TextObjectList list;
    if (!image || !TextObjectsGetList(image, &list) || list.selected < 0 || list.selected >= list.count)
        return nullptr;
    return TextObjectFind(list.objects[list.selected]);
}

// An index of 0 or more proves that the image and its list exist; callers rely on this when they
// use view->image without another test.
int SelectedIndex(const ImageRecord* image)
{
    TextObjectList list;
    if (!image || !TextObjectsGetList(image, &list) || list.selected < 0 || list.selected >= list.count)
        return -1;
    return list.selected;
}

// Applies a style change to the selected object (through a new object, then
// drawn and repainted) or to the default object.
// The default object is the text tool's edit buffer: what changes it while
// text is being typed shows in the edit box at once.
void DefaultObjectChanged()
{
    // Entries of the ports may be empty, so both are tested before they are called.
    const TextObjectPorts& hooks = ToolsLayer().text;
    if (hooks.editBoxOpen && hooks.editBoxOpen() && hooks.editBoxRestyle)
        hooks.editBoxRestyle();
}

// The change is a callable that takes the object by reference. With a selection it works on the
// copy that TextObjectsEditAt has put into the list, otherwise on DefaultTextObject in place.
template <typename Change>
void ApplyStyle(ViewContext* view, Change change)
{
    const Operation operation;
    const int index = SelectedIndex(ImageOf(view));
    if (index < 0) {
        change(DefaultTextObject);
        DefaultObjectChanged();
        return;
    }
    // The view cannot be null here, since the index was found through its image.
    CTextObject* edited = TextObjectsEditAt(view->image, index);
    if (!edited)
        return;
    change(*edited);
    edited->Draw(view);
    TextObjectsRepaintSelected(view);
}

// Returns the image to the version begun just before a failed render; the changed rectangle is not
// used.
Status StepBack(ImageRecord* image)
{
    Rect16 changed;
    return UndoStepVersion(image, &changed, kUndoCommandUndo);
}

}  // namespace

// ---- the list block -------------------------------------------------------------

bool TextObjectListDecode(std::span<const std::uint8_t> bytes, TextObjectList* list)
{
    // A short block or a bad count fails with *list untouched. Callers depend on that:
    // TextObjectAdd goes on with the default list when the image has none.
    if (bytes.size() < kTextObjectListBytes)
        return false;
    TextObjectList l;
    l.count = static_cast<std::int16_t>(Get16(bytes.data() + kOffsetCount));
    l.selected = static_cast<std::int16_t>(Get16(bytes.data() + kOffsetSelected));
    if (l.count < 0 || l.count > kTextObjectsMax)
        return false;
    // A selection outside the list is mended rather than refused: with a count of 2, a stored
    // index of 2 becomes -1, which means nothing is selected.
    if (l.selected < -1 || l.selected >= l.count)
        l.selected = -1;
    // Slots beyond the count are read as 0, so leftovers in the block do not enter the list.
    for (int k = 0; k < kTextObjectsMax; ++k)
        l.objects[k] = k < l.count ? Get32(bytes.data() + kOffsetObjects + 4 * k) : 0;
    *list = l;
    return true;
}

// Writes the full block, unused slots included. A selection of -1 is stored as 0xFFFF and becomes
// -1 again through the signed cast in TextObjectListDecode.
void TextObjectListEncode(const TextObjectList& list, std::span<std::uint8_t, kTextObjectListBytes> bytes)
{
    Put16(bytes.data() + kOffsetCount, static_cast<std::uint16_t>(list.count));
    Put16(bytes.data() + kOffsetSelected, static_cast<std::uint16_t>(list.selected));
    for (int k = 0; k < kTextObjectsMax; ++k)
        Put32(bytes.data() + kOffsetObjects + 4 * k, list.objects[k]);
}

bool TextObjectsGetList(const ImageRecord* image, TextObjectList* list)
{
    if (!image || !image->sideBlock)
        return false;
    BlockLockGuard lock(image->sideBlock);
    if (!lock)
        return false;
    // The smaller of the allocated and the recorded size bounds the reading, and the decoder
    // refuses it when that is too short for a list.
    const std::size_t size = std::min<std::size_t>(BlockSize(image->sideBlock), image->sideBlockSize);
    return TextObjectListDecode(std::span<const std::uint8_t>(lock.as<std::uint8_t>(), size), list);
}

// The answer is read-only because undo versions may share the object; to change a listed one, go
// through TextObjectsEditAt.
const CTextObject* TextObjectFind(TextObjectRef ref) { return FindMutable(ref); }

const CTextObject* TextObjectsGetAt(const ImageRecord* image, int index)
{
    TextObjectList list;
    if (!TextObjectsGetList(image, &list) || index < 0 || index >= list.count)
        return nullptr;
    return TextObjectFind(list.objects[index]);
}

// Copies the object, lists the copy under a new name and returns it for changing. If the list was
// {5, 7} and index 1 is edited, it becomes {5, 8}, while an undo version holding {5, 7} still
// shows the old object.
CTextObject* TextObjectsEditAt(ImageRecord* image, int index)
{
    TextObjectList list;
    if (!TextObjectsGetList(image, &list) || index < 0 || index >= list.count)
        return nullptr;
    const CTextObject* old = TextObjectFind(list.objects[index]);
    if (!old)
        return nullptr;
    std::unique_ptr<CTextObject> copy(new (std::nothrow) CTextObject(*old));
    // Moving the owner does not move the object, so this pointer stays good once the table has
    // taken it; when Adopt fails the object is gone and null is returned.
    CTextObject* edited = copy.get();
    const TextObjectRef ref = Adopt(std::move(copy));
    if (!ref)
        return nullptr;
    list.objects[index] = ref;
    // If the list cannot be written, the copy is named nowhere and goes with the next collection.
    if (!WriteList(image, list))
        return nullptr;
    return edited;
}

// ---- list operations ------------------------------------------------------------

bool TextObjectsViewTakesUndo(const ViewContext* view) { return !view || view->offsetFlag != kViewModeNoUndo; }

// Puts a copy of the source into the image: in place of the selected object when there is one,
// else at the end of the list. An empty source deletes the selected object instead.
Status TextObjectAdd(ViewContext* view, const CTextObject& source)
{
    const Operation operation;
    ImageRecord* image = ImageOf(view);
    if (!image)
        return -1;
    TextObjectList list;
    // Remembered so that a list created further down is removed again if the undo version cannot
    // be begun.
    const bool hadList = TextObjectsGetList(image, &list);
    const bool empty = source.IsEmpty();
    // A ninth object would not fit the list block.
    if (!empty && list.selected == -1 && list.count >= kTextObjectsMax)
        return kStatusTooManyTextObjects;

    // The new object is made before anything changes, so that a shortage of
    // memory leaves the image as it was.
    TextObjectRef made = 0;
    if (!empty) {
        std::unique_ptr<CTextObject> object = MakeObject();
        if (!object)
            return kStatusNoMemory;
        // CopyFrom leaves the metrics out, so they are read afresh by RescaleFont; the ratio 1 / 1
        // keeps the font height as it is.
        object->CopyFrom(source);
        object->RescaleFont(1, 1);
        made = Adopt(std::move(object));
        if (!made)
            return kStatusNoMemory;
    }
    // Creating the block before the undo version means that a shortage of memory here is answered
    // without a version to take back.
    if (!EnsureList(image))
        return kStatusNoMemory;
    if (TextObjectsViewTakesUndo(view)) {
        const Status s = UndoBeginChange(image, 0, image->buffers[0].modeCode & 0x0F, true);
        if (s < 0) {
            if (!hadList)
                FreeList(image);
            return s;
        }
    }
    image->modified = 1;
    // Read again, because the list may have been created just now.
    TextObjectsGetList(image, &list);
    if (empty) {
        TextObjectsDeleteSelected(view);
    } else {
        // With two objects and no selection the new one takes slot 2 and the count becomes 3; with
        // slot 1 selected it replaces that name and the count stays 2.
        if (list.selected == -1)
            list.objects[list.count++] = made;
        else
            list.objects[list.selected] = made;
        WriteList(image, list);
    }
    if (TextObjectSurface* surface = TextObjectsSurface())
        surface->InvalidateAll(view);
    return kStatusOk;
}

// Changes the text of the selected object and keeps its font, style and box. No undo version is
// begun here, unlike in TextObjectAdd.
void TextObjectSetSelectedText(ViewContext* view, const CTextObject& source)
{
    const Operation operation;
    ImageRecord* image = ImageOf(view);
    const int index = SelectedIndex(image);
    if (index < 0)
        return;
    CTextObject* edited = TextObjectsEditAt(image, index);
    if (!edited)
        return;
    edited->SetText(source.Text());
    if (TextObjectSurface* surface = TextObjectsSurface())
        surface->InvalidateAll(view);
    image->modified = 1;
}

void TextObjectsDeleteSelected(ViewContext* view)
{
    const Operation operation;
    ImageRecord* image = ImageOf(view);
    TextObjectList list;
    if (!image || !TextObjectsGetList(image, &list) || list.selected < 0 || list.selected >= list.count)
        return;
    // The object is still needed for its box after its name has left the list; the Operation above
    // keeps it from being collected until this function ends.
    const CTextObject* object = TextObjectFind(list.objects[list.selected]);
    RemoveAt(&list, list.selected);
    list.selected = -1;
    // Written before the repaint, which would otherwise find the object in the list and draw it
    // again.
    WriteList(image, list);
    TextObjectSurface* surface = TextObjectsSurface();
    if (object && surface) {
        Rect16 w = WindowBox(view, *object);
        w.Inflate(kTextHandleSize, kTextHandleSize);
        // The band mode is set to 0 for this one repaint and put back afterwards.
        const int before = surface->BandModeSwap(0);
        surface->BandDraw(view, w);
        surface->BandModeSwap(before);
    }
    image->modified = 1;
}

// Delete is the one command acted on; other values do nothing and are answered with kStatusOk as
// well.
Status TextObjectsDoCommand(ViewContext* view, int command)
{
    if (command == kTextCommandDelete)
        TextObjectsDeleteSelected(view);
    return kStatusOk;
}

void TextObjectsSelect(ViewContext* view, int index)
{
    ImageRecord* image = ImageOf(view);
    TextObjectList list;
    if (!image || !TextObjectsGetList(image, &list))
        return;
    // An index outside the list means deselect.
    if (index < 0 || index >= list.count) {
        ClearSelection(view);
        return;
    }
    // The former selection is cleared first so that its handles are painted away. That rewrites
    // the stored list, hence the second read.
    if (list.selected != -1 && list.selected != index) {
        ClearSelection(view);
        TextObjectsGetList(image, &list);
    }
    list.selected = static_cast<std::int16_t>(index);
    // TextObjectsDrawHandles draws for the stored selection and returns for another index, so the
    // list has to be written first.
    WriteList(image, list);
    TextObjectsDrawHandles(view, index);
}

void TextObjectsDeselect(ViewContext* view) { ClearSelection(view); }

// The object stays selected. The flag is set before the repaint, so that the paint this causes
// leaves the handles out.
void TextObjectsHideHandles(ViewContext* view)
{
    const CTextObject* object = SelectedOf(view);
    if (!object)
        return;
    M().handlesSuppressed = true;
    BandDrawInflated(view, WindowBox(view, *object));
}

void TextObjectsDrawHandles(ViewContext* view, int index)
{
    TextObjectList list;
    // The test for a negative index matters when nothing is selected, as -1 would then equal
    // list.selected.
    if (!TextObjectsGetList(ImageOf(view), &list) || index != list.selected || index < 0)
        return;
    const CTextObject* object = TextObjectFind(list.objects[index]);
    TextObjectSurface* surface = TextObjectsSurface();
    if (!object || !surface)
        return;
    // With a handle size of 6 and a box from (10, 20) to (50, 40), the top band runs from (4, 14)
    // to (56, 20) and the left band from (4, 20) to (10, 40). The side bands stop at the box's
    // height so that they meet the other two without inverting the same area twice.
    const Rect16 w = WindowBox(view, *object);
    const int l = w.left, t = w.top, r = w.right, b = w.bottom, s = kTextHandleSize;
    // Hatched bands along the four sides, outside the box, without a pen.
    surface->XorRectangle(view, l - s, t - s, r + s, t, kXorHatched, 0);
    surface->XorRectangle(view, r, t, r + s, b, kXorHatched, 0);
    surface->XorRectangle(view, l - s, b, r + s, b + s, kXorHatched, 0);
    surface->XorRectangle(view, l - s, t, l, b, kXorHatched, 0);
    // Solid squares on the four corners.
    surface->XorRectangle(view, l - s, t - s, l, t, kXorFilledBlack, 1);
    surface->XorRectangle(view, r, t - s, r + s, t, kXorFilledBlack, 1);
    surface->XorRectangle(view, r, b, r + s, b + s, kXorFilledBlack, 1);
    surface->XorRectangle(view, l - s, b, l, b + s, kXorFilledBlack, 1);
    // Handles are on the screen now, so later paints may draw them again.
    M().handlesSuppressed = false;
}

// Repaints the box without the band of handles around it, unlike BandDrawInflated.
void TextObjectsRepaintSelected(ViewContext* view)
{
    const CTextObject* object = SelectedOf(view);
    TextObjectSurface* surface = TextObjectsSurface();
    if (object && surface && view)
        surface->BandDraw(view, WindowBox(view, *object));
}

// Draws the objects whose boxes meet the painted rectangle, in list order, so that a later object
// lies over an earlier one.
void TextObjectsPaint(ViewContext* view, const Rect16& paintRect, bool withHandles)
{
    TextObjectList list;
    if (!TextObjectsGetList(ImageOf(view), &list))
        return;
    for (int k = 0; k < list.count; ++k) {
        // The object is taken for writing because Draw stores the current smooth-edges state in
        // it; this is done in place, without a new name.
        CTextObject* object = FindMutable(list.objects[k]);
        if (!object)
            continue;
        Rect16 meet = WindowBox(view, *object);
        if (!meet.Intersect(paintRect))
            continue;
        object->Draw(view);
        if (k == list.selected && withHandles && !M().handlesSuppressed)
            TextObjectsDrawHandles(view, k);
    }
}

bool TextObjectsHasSelection(const ImageRecord* image)
{
    TextObjectList list;
    return TextObjectsGetList(image, &list) && list.selected != -1;
}

bool TextObjectsViewHasSelection(const ViewContext* view) { return view && TextObjectsHasSelection(view->image); }

bool TextObjectsExist(const ImageRecord* image)
{
    TextObjectList list;
    return TextObjectsGetList(image, &list) && list.count != 0;
}

// An image without a list has room, since TextObjectAdd creates the list when it is needed.
bool TextObjectsCanAdd(const ImageRecord* image)
{
    TextObjectList list;
    return !TextObjectsGetList(image, &list) || list.count < kTextObjectsMax;
}

// Copies names, not the objects themselves. Without a list the destination is left as it was and
// the answer is still kStatusOk.
Status TextObjectsSave(const ImageRecord* image, std::span<std::uint8_t> destination)
{
    if (destination.size() < kTextObjectListBytes)
        return -1;
    TextObjectList list;
    if (TextObjectsGetList(image, &list))
        TextObjectListEncode(list, destination.first<kTextObjectListBytes>());
    return kStatusOk;
}

// Replaces the image's list by a saved one. When a copy cannot be made it returns before the list
// is touched, and the copies made so far are collected.
Status TextObjectsRestore(ImageRecord* image, std::span<const std::uint8_t> source, bool rescale)
{
    const Operation operation;
    TextObjectList given;
    if (!image || !TextObjectListDecode(source, &given))
        return -1;
    // Only references to objects of this run are followed; the others (a
    // block read from a file) are dropped.
    TextObjectList kept;
    for (int k = 0; k < given.count; ++k) {
        const CTextObject* object = TextObjectFind(given.objects[k]);
        if (!object)
            continue;
        TextObjectRef ref = given.objects[k];
        if (rescale) {
            std::unique_ptr<CTextObject> copy(new (std::nothrow) CTextObject(*object));
            if (!copy)
                return kStatusNoMemory;
            // A font height of -18 made for 200 rows becomes -27 in an image of 300 rows. The
            // creation height is updated after this, as it is the divisor here; from then on
            // ScaledFontHeight scales by 1 until the image changes again.
            copy->RescaleFont(image->height, copy->imageHeightAtCreation);
            copy->imageHeightAtCreation = static_cast<std::int16_t>(image->height);
            ref = Adopt(std::move(copy));
            if (!ref)
                return kStatusNoMemory;
        }
        // The selection follows its object to its new slot: from {A, B, C} with C selected and B
        // unknown, {A, C} is kept with index 1 selected.
        if (k == given.selected)
            kept.selected = kept.count;
        kept.objects[kept.count++] = ref;
    }
    if (!EnsureList(image))
        return kStatusNoMemory;
    WriteList(image, kept);
    return kStatusOk;
}

// Renders the floating objects into the pixels in list order, so that they overlap there as they
// do on the screen, and then removes the list. No objects is a success.
Status TextObjectsFlatten(ImageRecord* image, bool withUndo)
{
    const Operation operation;
    TextObjectList list;
    if (!TextObjectsGetList(image, &list) || list.count == 0)
        return kStatusOk;
    // The value 1 stands for no version begun; stepping back is done only if UndoBeginChange
    // answered kStatusOk, as it would otherwise undo an earlier change.
    Status undo = 1;
    if (withUndo) {
        undo = UndoBeginChange(image, 0, image->buffers[0].modeCode & 0x0F, true);
        if (undo < 0)
            return undo;
    }
    ViewContext* view = ViewOf(image);
    const TextObjectPorts& hooks = ToolsLayer().text;
    for (int k = 0; k < list.count; ++k) {
        const CTextObject* object = TextObjectFind(list.objects[k]);
        if (!object)
            continue;
        // Without a renderer this counts as a failure, so the text keeps floating instead of
        // vanishing.
        const Status s = hooks.renderObject ? hooks.renderObject(image, view, *object) : kStatusUnsupported;
        if (s < 0) {
            // Half the text in the pixels and all of it still floating would
            // show twice: go back to the image as it was.
            // The render's failure is the one answered and shown.
            if (undo == kStatusOk)
                (void)StepBack(image);
            return s;
        }
    }
    // The objects stay in the table: kept versions still refer to them.
    FreeList(image);
    return kStatusOk;
}

Status TextObjectsFlattenSelected(ImageRecord* image, bool withUndo)
{
    const Operation operation;
    TextObjectList list;
    if (!TextObjectsGetList(image, &list) || list.count == 0 || list.selected < 0 || list.selected >= list.count)
        return kStatusOk;
    Status undo = 1;
    if (withUndo) {
        undo = UndoBeginChange(image, 0, image->buffers[0].modeCode & 0x0F, true);
        if (undo < 0)
            return undo;
    }
    // The index is kept aside because ClearSelection sets the stored one to -1.
    const int index = list.selected;
    ViewContext* view = ViewOf(image);
    if (view)
        ClearSelection(view);
    const CTextObject* object = TextObjectFind(list.objects[index]);
    if (object) {
        const TextObjectPorts& hooks = ToolsLayer().text;
        const Status s = hooks.renderObject ? hooks.renderObject(image, view, *object) : kStatusUnsupported;
        if (s < 0) {
            // The render's failure is the one answered and shown.
            if (undo == kStatusOk)
                (void)StepBack(image);
            return s;
        }
    }
    // Read again because ClearSelection may have rewritten the list.
    TextObjectsGetList(image, &list);
    RemoveAt(&list, index);
    list.selected = -1;
    // An image whose last object was flattened has no list block at all, the same state as after
    // TextObjectsFlatten.
    if (list.count == 0)
        FreeList(image);
    else
        WriteList(image, list);
    return kStatusOk;
}

// Follows a crop to rect, given in image pixels: boxes are cut to it and moved to its origin, and
// objects wholly outside are dropped, as are names that lead to no object.
void TextObjectsClipToRect(ImageRecord* image, const Rect16& rect)
{
    const Operation operation;
    TextObjectList list;
    if (!TextObjectsGetList(image, &list))
        return;
    // Going from the end keeps the slots still to be visited in place when one is removed.
    for (int k = list.count - 1; k >= 0; --k) {
        const CTextObject* object = TextObjectFind(list.objects[k]);
        Rect16 meet = object ? object->box : Rect16{};
        if (object && meet.Intersect(rect)) {
            // With rect from (100, 50) to (300, 250), a box from (80, 60) to (180, 100) is cut to
            // (100, 60)-(180, 100) and becomes (0, 10)-(80, 50).
            meet.Offset(-rect.left, -rect.top);
            if (meet == object->box)
                continue;
            std::unique_ptr<CTextObject> copy(new (std::nothrow) CTextObject(*object));
            // When memory is short the object stays listed with its former box rather than being
            // lost.
            if (copy) {
                copy->box = meet;
                if (const TextObjectRef ref = Adopt(std::move(copy)))
                    list.objects[k] = ref;
            }
            continue;
        }
        // A selection behind the removed slot moves down with its object: removing slot 1 turns a
        // selected 2 into 1.
        if (list.selected == k)
            list.selected = -1;
        else if (list.selected > k)
            --list.selected;
        RemoveAt(&list, k);
    }
    WriteList(image, list);
}

// Moves boxes and adjusts fonts after the picture was scaled, turned or given a new canvas. The
// image must already have its new size; the old one is passed in.
void TextObjectsFollowTransform(ImageRecord* image, std::int32_t oldWidth, std::int32_t oldHeight,
                                const TransformGeometry& g)
{
    const Operation operation;
    TextObjectList list;
    if (!image || oldWidth <= 0 || oldHeight <= 0 || !TextObjectsGetList(image, &list) || list.count == 0)
        return;
    const std::int32_t newWidth = image->width, newHeight = image->height;
    // A resample fills its new size exactly: the boxes follow the sizes'
    // ratio, not the scale rounded to 1/256.
    const bool fills = TransformFillsDestination(g);
    // Otherwise the scale is counted in 1/256, so that 512 means twice the size.
    const double sx = fills ? double(g.destinationRect.right) / g.sourceRect.Width() : g.scaleX / 256.0;
    const double sy = fills ? double(g.destinationRect.bottom) / g.sourceRect.Height() : g.scaleY / 256.0;
    // The angle is in tenths of a degree: 900 is a quarter turn.
    const double radians = g.angle * (3.14159265358979323846 / 1800.0);
    const double c = std::cos(radians), s = std::sin(radians);
    const double fromX = (g.sourceRect.left + g.sourceRect.right) / 2.0;
    const double fromY = (g.sourceRect.top + g.sourceRect.bottom) / 2.0;
    // The target centre is in eighths of a pixel and the added 4 is half a pixel: 396 gives 50.0,
    // the middle of a picture 100 pixels wide.
    const double toX = (g.centreX + 4) / 8.0, toY = (g.centreY + 4) / 8.0;
    for (int k = 0; k < list.count; ++k) {
        const CTextObject* object = TextObjectFind(list.objects[k]);
        if (!object)
            continue;
        std::unique_ptr<CTextObject> copy(new (std::nothrow) CTextObject(*object));
        if (!copy)
            continue;
        // The box's middle goes where the picture under it goes; the text
        // itself is not turned, so a turn keeps the box's size and a scale
        // scales it.
        const Rect16& b = object->box;
        const double dx = ((b.left + b.right) / 2.0 - fromX) * sx, dy = ((b.top + b.bottom) / 2.0 - fromY) * sy;
        // The offset from the source's centre is turned and added to the target's centre. At 900
        // the cosine is 0 and the sine 1, so a box 10 pixels right of the centre lands 10 pixels
        // below it.
        const double mx = toX + c * dx - s * dy, my = toY + s * dx + c * dy;
        // A whole turn of 3600 counts as not turned, so the scale then applies to the box.
        const bool turned = g.angle % 3600 != 0;
        const double w = (b.right - b.left) * (turned ? 1.0 : sx), h = (b.bottom - b.top) * (turned ? 1.0 : sy);
        // Rounded first and then held between 0 and the new size, so a box carried outside ends at
        // the image's edge.
        const auto clampX = [&](double v) { return static_cast<std::int16_t>(std::clamp<long>(std::lround(v), 0, newWidth)); };
        const auto clampY = [&](double v) { return static_cast<std::int16_t>(std::clamp<long>(std::lround(v), 0, newHeight)); };
        copy->box = Rect16{clampX(mx - w / 2), clampY(my - h / 2), clampX(mx + w / 2), clampY(my + h / 2)};
        // The font follows the image's height by itself; it should grow only
        // by the vertical scale (and not at all on a turn or a new canvas).
        const double wanted = turned ? 1.0 : sy;
        const double follows = static_cast<double>(newHeight) / oldHeight;
        // ScaledFontHeight divides by the creation height, so that height takes up the difference.
        // If a canvas grows from 200 to 300 rows at scale 1, follows is 1.5 and wanted is 1: a
        // creation height of 200 becomes 300 and the text is drawn as large as before. The lower
        // limit is 1 because 0 would mean that no height is recorded.
        if (copy->imageHeightAtCreation > 0 && std::abs(follows - wanted) > 1e-9)
            copy->imageHeightAtCreation = static_cast<std::int16_t>(
                std::clamp<long>(std::lround(copy->imageHeightAtCreation * follows / wanted), 1, 32767));
        if (const TextObjectRef ref = Adopt(std::move(copy)))
            list.objects[k] = ref;
    }
    WriteList(image, list);
}

// Finds the part of the image, in image pixels, that must be repainted when one list block takes
// the place of another. Null or an unreadable block counts as an empty list; a given block must
// hold kTextObjectListBytes.
void TextObjectsUndoDiffRect(const void* before, const void* after, Rect16* rect)
{
    *rect = Rect16{};
    if (!before && !after)
        return;
    TextObjectList a, b;
    const auto decode = [](const void* block, TextObjectList* list) {
        if (!block || !TextObjectListDecode(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(block),
                                                                          kTextObjectListBytes),
                                            list))
            *list = TextObjectList{};
    };
    decode(before, &a);
    decode(after, &b);
    // A box's handles reach a band of window pixels beyond it: in image
    // pixels that band is wider at the views that show the image reduced.
    int reduced = 1;
    // The reduction is rounded up: a zoom of 1/3 gives 3 and 2/3 gives 2, and the largest among
    // the open views is taken.
    for (int n = 0; n < ViewContextCount(); ++n)
        if (const ViewContext* v = GetViewContextAt(n); v && v->zoomNumerator > 0)
            reduced = std::max(reduced, (v->zoomDenominator + v->zoomNumerator - 1) / v->zoomNumerator);
    const int band = kTextHandleSize * reduced + 1;
    // A name that no longer leads to an object adds nothing to the rectangle.
    const auto unite = [rect, band](TextObjectRef ref) {
        if (const CTextObject* object = TextObjectFind(ref)) {
            Rect16 withHandles = object->box;
            withHandles.Inflate(band, band);
            rect->Union(withHandles);
        }
    };
    // Slots that exist in one list but not in the other were added or removed.
    for (int k = b.count; k < a.count; ++k)
        unite(a.objects[k]);
    for (int k = a.count; k < b.count; ++k)
        unite(b.objects[k]);
    const int m = std::min(a.count, b.count);
    for (int k = 0; k < m; ++k) {
        // Comparing names is enough to find a change made through TextObjectsEditAt, since that
        // gives the object a new name. Old and new place are both repainted.
        if (a.objects[k] != b.objects[k]) {
            unite(a.objects[k]);
            unite(b.objects[k]);
        }
    }
    // Handles shown or taken away with the selection.
    if (a.selected != b.selected) {
        if (a.selected >= 0 && a.selected < a.count)
            unite(a.objects[a.selected]);
        if (b.selected >= 0 && b.selected < b.count)
            unite(b.objects[b.selected]);
    }
}

void TextObjectsStartup()
{
    // Without the dialog this sets the default font if none is set yet; the metrics are read as
    // well when a surface is installed by then.
    DefaultTextObject.ChooseFont(0);
    // The objects outlive every image whose undo versions still name them.
    if (HVAppServices* services = AppServices())
        services->AddReleaseHook(TextObjectsShutdown);
}

// ---- style ----------------------------------------------------------------------

void TextObjectsSetBold(ViewContext* view, int flag)
{
    // The flag is stored as 0 or 1 whatever non-zero value came in.
    ApplyStyle(view, [flag](CTextObject& o) { o.bold = flag != 0; });
}

void TextObjectsSetItalic(ViewContext* view, int flag)
{
    ApplyStyle(view, [flag](CTextObject& o) { o.italic = flag != 0; });
}

void TextObjectsSetUnderline(ViewContext* view, int flag)
{
    ApplyStyle(view, [flag](CTextObject& o) { o.underline = flag != 0; });
}

void TextObjectsSetAlignment(ViewContext* view, int value)
{
    // The value is stored as given; Draw treats what is neither centre nor right as left.
    ApplyStyle(view, [value](CTextObject& o) { o.alignment = value; });
}

// Answers 1 when a font was taken and 0 when the dialog was cancelled or the object could not be
// edited.
int TextObjectsChooseFont(ViewContext* view)
{
    const Operation operation;
    const int index = SelectedIndex(ImageOf(view));
    if (index < 0) {
        const int chosen = DefaultTextObject.ChooseFont(1);
        if (chosen)
            DefaultObjectChanged();
        return chosen;
    }
    const CTextObject* current = TextObjectsGetAt(view->image, index);
    if (!current)
        return 0;
    // The dialog works on a copy: a cancelled dialog changes nothing.
    CTextObject chosen(*current);
    if (!chosen.ChooseFont(1))
        return 0;
    // The new name is made after the dialog was accepted, so a cancelled one leaves the list block
    // untouched too.
    CTextObject* edited = TextObjectsEditAt(view->image, index);
    if (!edited)
        return 0;
    *edited = chosen;
    // Another font needs another layout: Measure reads the metrics, may grow or move the box or
    // shrink the font, and draws the object.
    edited->Measure(nullptr, view);
    TextObjectsRepaintSelected(view);
    return 1;
}

// The size is in image pixels. The answer is 0 when the font comes out the same, and neither the
// list nor the edit box is then touched.
int TextObjectsSetFontFromPanel(ViewContext* view, std::string_view face, int size)
{
    const Operation operation;
    const int index = SelectedIndex(ImageOf(view));
    if (index < 0) {
        const LogFont before = DefaultTextObject.font.logFont;
        DefaultTextObject.SetFont(face, size);
        if (DefaultTextObject.font.logFont == before)
            return 0;
        DefaultObjectChanged();
        return 1;
    }
    const CTextObject* current = TextObjectsGetAt(view->image, index);
    if (!current)
        return 0;
    // SetFont is tried on a copy first, so choosing the font already in use makes no new object.
    CTextObject changed(*current);
    const LogFont before = changed.font.logFont;
    changed.SetFont(face, size);
    if (changed.font.logFont == before)
        return 0;
    CTextObject* edited = TextObjectsEditAt(view->image, index);
    if (!edited)
        return 0;
    *edited = changed;
    edited->Measure(nullptr, view);
    TextObjectsRepaintSelected(view);
    return 1;
}

// Gives the current foreground colour to the default object or the selected one, in a form that
// the image type can hold.
void TextObjectsSetColor(ViewContext* view)
{
    const Operation operation;
    const ImageRecord* image = ImageOf(view);
    std::uint8_t rgb[3];
    // Without an image the colour is taken as for an RGB one.
    const std::int16_t type = image ? image->imageType : static_cast<std::int16_t>(kImageTypeRgb);
    if (type == kImageTypeGrey || type == kImageTypeGrey16) {
        rgb[0] = rgb[1] = rgb[2] = PalHeldGrey(image, OptionsGetForeGray());
    } else if (type == kImageTypeBitmap) {
        // A bitmap has just black and white: a grey of 127 gives 0 and 128 gives 255.
        rgb[0] = rgb[1] = rgb[2] = OptionsGetForeGray() >= kGreyThreshold ? 255 : 0;
    } else {
        const std::uint8_t* fore = OptionsGetForeColor();
        rgb[0] = fore[0];
        rgb[1] = fore[1];
        rgb[2] = fore[2];
    }
    const auto set = [&rgb](CTextObject& o) {
        o.colour[0] = rgb[0];
        o.colour[1] = rgb[1];
        o.colour[2] = rgb[2];
        o.colour[3] = 0;
    };
    const TextObjectPorts& hooks = ToolsLayer().text;
    const int index = SelectedIndex(image);
    // An open edit box comes before a selected object, as the text being typed lives in
    // DefaultTextObject.
    if ((hooks.editBoxOpen && hooks.editBoxOpen()) || index < 0) {
        set(DefaultTextObject);
        DefaultObjectChanged();
        return;
    }
    CTextObject* edited = TextObjectsEditAt(view->image, index);
    if (!edited)
        return;
    set(*edited);
    // A colour leaves the layout as it is, so the object is drawn without Measure.
    edited->Draw(view);
}

int TextObjectsGetBold(const ViewContext* view)
{
    // This getter and the three after it answer for the selected object, or for DefaultTextObject,
    // whose values new text will take, when none is selected.
    const CTextObject* o = SelectedOf(view);
    return (o ? *o : DefaultTextObject).bold;
}

int TextObjectsGetItalic(const ViewContext* view)
{
    const CTextObject* o = SelectedOf(view);
    return (o ? *o : DefaultTextObject).italic;
}

int TextObjectsGetUnderline(const ViewContext* view)
{
    const CTextObject* o = SelectedOf(view);
    return (o ? *o : DefaultTextObject).underline;
}

int TextObjectsGetAlignment(const ViewContext* view)
{
    const CTextObject* o = SelectedOf(view);
    return (o ? *o : DefaultTextObject).alignment;
}

// Frees the objects that are named neither by an image's list nor by a side block kept for undo.
// Names are gathered first and the table is swept afterwards, so pointers to unlisted objects end
// here.
void TextObjectsCollect()
{
    TextObjectsModule& m = M();
    if (m.objects.empty())
        return;
    std::unordered_set<TextObjectRef> referred;
    // Becomes false when a block cannot be locked or decoded. Its names are then unknown, and
    // freeing on an incomplete set could take objects still in use.
    bool known = true;
    const auto mark = [&](std::span<const std::uint8_t> block) {
        TextObjectList list;
        if (!TextObjectListDecode(block, &list)) {
            known = false;
            return;
        }
        for (int k = 0; k < list.count; ++k)
            referred.insert(list.objects[k]);
    };
    try {
        ImageRecordsForEach([&](ImageRecord& image) {
            if (image.sideBlock) {
                BlockLockGuard lock(image.sideBlock);
                if (!lock)
                    known = false;
                else
                    mark(std::span<const std::uint8_t>(lock.as<std::uint8_t>(),
                                                       std::min<std::size_t>(BlockSize(image.sideBlock),
                                                                             image.sideBlockSize)));
            }
            // Kept undo versions count as users too; without them an undo would bring back names
            // that lead nowhere.
            if (!UndoForEachKeptSideBlock(&image, mark))
                known = false;
        });
    } catch (const std::bad_alloc&) {
        // The set of names is incomplete, so nothing is freed; a later collection tries again.
        return;
    }
    if (!known)
        return;
    std::erase_if(m.objects, [&](const auto& entry) { return !referred.contains(entry.first); });
}

// Counts the objects that only undo versions still name as well as the listed ones.
std::size_t TextObjectsAlive() { return M().objects.size(); }

// TextObjectsStartup registers this as a release hook. The name counter is not reset, so names
// still held in blocks are not soon given to other objects.
void TextObjectsShutdown()
{
    M().objects.clear();
    M().handlesSuppressed = false;
}
