#pragma once
// The orders of a contact sheet's entries: by file name, by extension, by file
// time (newest first) and by file size (largest first), and the stable
// insertion sort that turns one into the grid's display order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource_table.h"
#include "store/text_string.h"

// Sort orders, as the contact sheet stores them.
constexpr std::int32_t kSortNone = 0;
constexpr std::int32_t kSortByName = 2;
constexpr std::int32_t kSortByExtension = 3;
constexpr std::int32_t kSortByTime = 4;
constexpr std::int32_t kSortBySize = 5;

// Their menu commands.
constexpr std::uint32_t kCommandSortByName = 32827;
constexpr std::uint32_t kCommandSortByTime = 32828;
constexpr std::uint32_t kCommandSortBySize = 32829;
constexpr std::uint32_t kCommandSortByExtension = 32830;

// Progress text while sorting.
constexpr std::uint32_t kTextSorting = rid::str::kProgressSort;

// What the sort keys ask of a contact sheet's collection; the collection
// answers these for its entries.
class CCatalogSortSource {
public:
    virtual ~CCatalogSortSource() = default;
    virtual std::int32_t GetEntryCount() const = 0;
    // The entry's file name: the text after the last separator or drive colon.
    virtual std::string GetEntryFileName(std::int32_t index) const = 0;
    // The cached file time and size.
    virtual std::int32_t GetEntryTime(std::int32_t index) const = 0;
    virtual std::int32_t GetEntrySize(std::int32_t index) const = 0;
};

// A comparator: one key per entry, built by Prepare.
class CSortKeyList {
public:
    explicit CSortKeyList(const CCatalogSortSource* collection) : collection_(collection) {}
    virtual ~CSortKeyList() = default;
    CSortKeyList(const CSortKeyList&) = delete;
    CSortKeyList& operator=(const CSortKeyList&) = delete;

    // Builds the keys: 1, or 0 when out of memory.
    virtual int Prepare() = 0;
    // Whether entry a goes before entry b.
    virtual bool Compare(std::int32_t a, std::int32_t b) const = 0;

protected:
    const CCatalogSortSource* collection_;
};

// Signed 32-bit keys, larger values first.
class CSortKeyNumberList : public CSortKeyList {
public:
    using CSortKeyList::CSortKeyList;
    ~CSortKeyNumberList() override;
    int Prepare() override;
    bool Compare(std::int32_t a, std::int32_t b) const override;
    // The key of one entry.
    virtual std::int32_t Key(std::int32_t index) = 0;

private:
    std::int32_t* keys_ = nullptr;
    std::int32_t count_ = 0;
};

// Text keys, ascending without regard to case.
class CSortKeyTextList : public CSortKeyList {
public:
    using CSortKeyList::CSortKeyList;
    int Prepare() override;
    bool Compare(std::int32_t a, std::int32_t b) const override;
    // Puts the key of one entry into out.
    virtual void Key(std::int32_t index, CTextString& out) = 0;

private:
    std::vector<std::unique_ptr<CTextString>> keys_;
    CTextString work_;
};

class CSortKeyNameList : public CSortKeyTextList {
public:
    using CSortKeyTextList::CSortKeyTextList;
    void Key(std::int32_t index, CTextString& out) override;
};

// The extension of the file name with its dot; empty without one.
class CSortKeyExtensionList : public CSortKeyTextList {
public:
    using CSortKeyTextList::CSortKeyTextList;
    void Key(std::int32_t index, CTextString& out) override;
};

class CSortKeyTimeList : public CSortKeyNumberList {
public:
    using CSortKeyNumberList::CSortKeyNumberList;
    std::int32_t Key(std::int32_t index) override;
};

class CSortKeySizeList : public CSortKeyNumberList {
public:
    using CSortKeyNumberList::CSortKeyNumberList;
    std::int32_t Key(std::int32_t index) override;
};

// The comparator of a sort order; null for kSortNone and unknown orders, or
// when it cannot be allocated.
std::unique_ptr<CSortKeyList> MakeSortKeyList(std::int32_t order, const CCatalogSortSource* collection);

// The stable insertion sort of entries 0..count-1: each entry goes before the
// first sorted entry it compares before, so equal keys keep their index
// order. Shows progress with kTextSorting. Empty when the order cannot be
// allocated.
std::vector<std::int32_t> SortEntries(const CSortKeyList& keys, std::int32_t count);
// The same with a plain comparison function.
using SortCompareFunction = bool (*)(const CCatalogSortSource* collection, std::int32_t a, std::int32_t b);
std::vector<std::int32_t> SortEntries(SortCompareFunction compare, const CCatalogSortSource* collection,
                                      std::int32_t count);

// Sorts the collection's entries by order into displayOrder. An order without
// a comparator (kSortNone among them: the grid then shows entries by index),
// or keys that cannot be built, leave it as it was. Answers whether it was
// sorted.
bool SortDisplayOrder(std::int32_t order, const CCatalogSortSource* collection,
                      std::vector<std::int32_t>& displayOrder);

// The entry shown at display position p (p itself without an order), and the
// display position of entry e (e itself without an order or when absent).
std::int32_t DisplayToEntry(const std::vector<std::int32_t>& displayOrder, std::int32_t p);
std::int32_t EntryToDisplay(const std::vector<std::int32_t>& displayOrder, std::int32_t e);
