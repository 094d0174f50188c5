#include "catalog/sort_keys.h"

#include <new>

#include "core/progress.h"
#include "store/file_spec.h"

// ---- Number keys ---------------------------------------------------------

CSortKeyNumberList::~CSortKeyNumberList() { delete[] keys_; }

int CSortKeyNumberList::Prepare()
{
    delete[] keys_;
    keys_ = nullptr;
    count_ = 0;
    const std::int32_t n = collection_->GetEntryCount();
    if (n <= 0)
        return 1;
    keys_ = new (std::nothrow) std::int32_t[static_cast<std::size_t>(n)];
    if (!keys_)
        return 0;
    count_ = n;
    for (std::int32_t i = 0; i < n; ++i)
        keys_[i] = Key(i);
    return 1;
}

bool CSortKeyNumberList::Compare(std::int32_t a, std::int32_t b) const
{
    if (a < 0 || b < 0 || a >= count_ || b >= count_)
        return false;
    return keys_[a] > keys_[b];
}

std::int32_t CSortKeyTimeList::Key(std::int32_t index) { return collection_->GetEntryTime(index); }

std::int32_t CSortKeySizeList::Key(std::int32_t index) { return collection_->GetEntrySize(index); }

// ---- Text keys -----------------------------------------------------------

int CSortKeyTextList::Prepare()
{
    keys_.clear();
    const std::int32_t n = collection_->GetEntryCount();
    if (n <= 0)
        return 1;
    // The list itself is small; a refusal here counts like a refused key.
    try {
        keys_.reserve(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        work_.SetError(0);
        Key(i, work_);
        if (work_.Error() != 0 || !work_.IsValid())
            return 0;
        std::unique_ptr<CTextString> key(new (std::nothrow) CTextString(work_));
        if (!key || key->Error() != 0 || !key->IsValid())
            return 0;
        keys_.push_back(std::move(key));
    }
    return 1;
}

bool CSortKeyTextList::Compare(std::int32_t a, std::int32_t b) const
{
    const auto n = static_cast<std::int32_t>(keys_.size());
    if (a < 0 || b < 0 || a >= n || b >= n)
        return false;
    return keys_[static_cast<std::size_t>(a)]->Compare(*keys_[static_cast<std::size_t>(b)], true) < 0;
}

namespace {

// out takes text, or the error flag when the text could not be held.
void SetKeyText(CTextString& out, const std::string& text)
{
    const CTextString key(text.c_str());
    if (key.Error() != 0)
        out.SetError(key.Error());
    else
        out = key;
}

}  // namespace

void CSortKeyNameList::Key(std::int32_t index, CTextString& out)
{
    SetKeyText(out, collection_->GetEntryFileName(index));
}

void CSortKeyExtensionList::Key(std::int32_t index, CTextString& out)
{
    // The name alone, so a dot in a folder never counts.
    const CFileSpec name(collection_->GetEntryFileName(index).c_str());
    SetKeyText(out, name.GetExtension());
}

// ---- Sorting -------------------------------------------------------------

std::unique_ptr<CSortKeyList> MakeSortKeyList(std::int32_t order, const CCatalogSortSource* collection)
{
    CSortKeyList* keys = nullptr;
    switch (order) {
    case kSortByName: keys = new (std::nothrow) CSortKeyNameList(collection); break;
    case kSortByExtension: keys = new (std::nothrow) CSortKeyExtensionList(collection); break;
    case kSortByTime: keys = new (std::nothrow) CSortKeyTimeList(collection); break;
    case kSortBySize: keys = new (std::nothrow) CSortKeySizeList(collection); break;
    default: break;
    }
    return std::unique_ptr<CSortKeyList>(keys);
}

namespace {

template <typename Before>
std::vector<std::int32_t> InsertionSort(std::int32_t count, Before before)
{
    std::vector<std::int32_t> order;
    if (count <= 0)
        return order;
    try {
        order.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return order;
    }
    ProgressSetText(kTextSorting);
    ProgressUpdate(kProgressBegin, 0);
    order.push_back(0);
    for (std::int32_t i = 1; i < count; ++i) {
        ProgressUpdate(kProgressStep, static_cast<int>(static_cast<std::int64_t>(i) * 100 / count));
        auto at = order.end();
        for (auto it = order.begin(); it != order.end(); ++it) {
            if (before(i, *it)) {
                at = it;
                break;
            }
        }
        order.insert(at, i);
    }
    ProgressUpdate(kProgressEnd, 100);
    return order;
}

}  // namespace

std::vector<std::int32_t> SortEntries(const CSortKeyList& keys, std::int32_t count)
{
    return InsertionSort(count, [&keys](std::int32_t a, std::int32_t b) { return keys.Compare(a, b); });
}

std::vector<std::int32_t> SortEntries(SortCompareFunction compare, const CCatalogSortSource* collection,
                                      std::int32_t count)
{
    return InsertionSort(count,
                         [compare, collection](std::int32_t a, std::int32_t b) { return compare(collection, a, b); });
}

bool SortDisplayOrder(std::int32_t order, const CCatalogSortSource* collection, std::vector<std::int32_t>& displayOrder)
{
    std::unique_ptr<CSortKeyList> keys = MakeSortKeyList(order, collection);
    if (!keys || !keys->Prepare())
        return false;
    const std::int32_t count = collection->GetEntryCount();
    std::vector<std::int32_t> sorted = SortEntries(*keys, count);
    if (count > 0 && sorted.empty())
        return false;
    displayOrder = std::move(sorted);
    return true;
}

std::int32_t DisplayToEntry(const std::vector<std::int32_t>& displayOrder, std::int32_t p)
{
    if (p < 0 || static_cast<std::size_t>(p) >= displayOrder.size())
        return p;
    return displayOrder[static_cast<std::size_t>(p)];
}

std::int32_t EntryToDisplay(const std::vector<std::int32_t>& displayOrder, std::int32_t e)
{
    for (std::size_t p = 0; p < displayOrder.size(); ++p)
        if (displayOrder[p] == e)
            return static_cast<std::int32_t>(p);
    return e;
}
