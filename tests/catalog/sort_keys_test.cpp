#include "catalog/sort_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_sinks.h"

namespace sort_keys_test {

namespace {

struct FakeEntry {
    std::string name;
    std::int32_t time = 0;
    std::int32_t size = 0;
};

class FakeCollection final : public CCatalogSortSource {
public:
    explicit FakeCollection(std::vector<FakeEntry> entries) : entries_(std::move(entries)) {}
    std::int32_t GetEntryCount() const override { return static_cast<std::int32_t>(entries_.size()); }
    std::string GetEntryFileName(std::int32_t i) const override { return entries_.at(static_cast<std::size_t>(i)).name; }
    std::int32_t GetEntryTime(std::int32_t i) const override { return entries_.at(static_cast<std::size_t>(i)).time; }
    std::int32_t GetEntrySize(std::int32_t i) const override { return entries_.at(static_cast<std::size_t>(i)).size; }

private:
    std::vector<FakeEntry> entries_;
};

std::vector<std::int32_t> Sorted(std::int32_t order, const FakeCollection& c)
{
    std::vector<std::int32_t> display;
    EXPECT_TRUE(SortDisplayOrder(order, &c, display));
    return display;
}

using Order = std::vector<std::int32_t>;

TEST(SortKeysTest, NamesSortAscendingIgnoringCaseAndEqualNamesKeepIndexOrder)
{
    const FakeCollection c({{"b.tif"}, {"a.BMP"}, {"A.bmp"}});
    EXPECT_EQ(Sorted(kSortByName, c), (Order{1, 2, 0}));
}

TEST(SortKeysTest, NameComparisonTable)
{
    // Case is folded by upper-casing, so '_' (after 'Z', before 'a') sorts
    // after letters either way; prefixes come first.
    struct Case {
        const char* what;
        std::vector<FakeEntry> entries;
        Order expected;
    };
    const Case cases[] = {
        {"prefix first", {{"abc.tif"}, {"ab.tif"}, {"AB"}}, {2, 1, 0}},
        {"underscore after letters", {{"_x.tif"}, {"zeta.tif"}, {"Alpha.tif"}}, {2, 1, 0}},
        {"digits before letters", {{"b1"}, {"B0"}, {"10"}, {"9"}}, {2, 3, 1, 0}},
        {"all equal keep index order", {{"Same"}, {"SAME"}, {"same"}}, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        const FakeCollection c(k.entries);
        EXPECT_EQ(Sorted(kSortByName, c), k.expected) << k.what;
    }
}

TEST(SortKeysTest, ExtensionsSortWithTheirDotAndNamesWithoutOneComeFirst)
{
    const FakeCollection c({{"x.tif"}, {"noext"}, {"y.BMP"}, {"z.bmp"}, {"w.tar.gz"}, {"v.Tif"}});
    // "" < ".BMP" = ".bmp" < ".gz" < ".tif" = ".Tif"
    EXPECT_EQ(Sorted(kSortByExtension, c), (Order{1, 2, 3, 4, 0, 5}));
}

TEST(SortKeysTest, TimesSortNewestFirstWithTiesInIndexOrder)
{
    const FakeCollection c({{"a", 100}, {"b", 300}, {"c", -5}, {"d", 300}, {"e", 200}});
    EXPECT_EQ(Sorted(kSortByTime, c), (Order{1, 3, 4, 0, 2}));
}

TEST(SortKeysTest, SizesSortLargestFirstWithEqualSizesInIndexOrder)
{
    const FakeCollection c({{"a", 0, 10}, {"b", 0, 2000}, {"c", 0, 10}, {"d", 0, 2147483647}, {"e", 0, 10}});
    EXPECT_EQ(Sorted(kSortBySize, c), (Order{3, 1, 0, 2, 4}));
}

TEST(SortKeysTest, ComparatorsAnswerStrictlyBefore)
{
    const FakeCollection c({{"a.tif", 5, 7}, {"A.TIF", 5, 7}, {"b.bmp", 9, 1}});
    for (std::int32_t order : {kSortByName, kSortByExtension, kSortByTime, kSortBySize}) {
        auto keys = MakeSortKeyList(order, &c);
        ASSERT_NE(keys, nullptr) << order;
        ASSERT_EQ(keys->Prepare(), 1) << order;
        EXPECT_FALSE(keys->Compare(0, 1)) << "equal keys: " << order;
        EXPECT_FALSE(keys->Compare(1, 0)) << "equal keys: " << order;
        EXPECT_NE(keys->Compare(0, 2), keys->Compare(2, 0)) << order;
        EXPECT_FALSE(keys->Compare(0, 3)) << "an index past the keys: " << order;
    }
}

TEST(SortKeysTest, OrdersWithoutAComparatorLeaveTheDisplayOrderAlone)
{
    const FakeCollection c({{"b"}, {"a"}});
    for (std::int32_t order : {kSortNone, 1, 6, -1}) {
        EXPECT_EQ(MakeSortKeyList(order, &c), nullptr) << order;
        std::vector<std::int32_t> display{1, 0};
        EXPECT_FALSE(SortDisplayOrder(order, &c, display)) << order;
        EXPECT_EQ(display, (Order{1, 0})) << order;
    }
}

TEST(SortKeysTest, OneEntryNeedsNoComparisonAndNoneGiveAnEmptyOrder)
{
    int calls = 0;
    static int* counter = nullptr;
    counter = &calls;
    auto compare = [](const CCatalogSortSource*, std::int32_t, std::int32_t) {
        ++*counter;
        return false;
    };
    const FakeCollection one({{"only"}});
    EXPECT_EQ(SortEntries(compare, &one, 1), (Order{0}));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(SortEntries(compare, &one, 0).empty());

    const FakeCollection none({});
    std::vector<std::int32_t> display{4, 2};
    EXPECT_TRUE(SortDisplayOrder(kSortByName, &none, display));
    EXPECT_TRUE(display.empty());
}

TEST(SortKeysTest, PlainFunctionVariantInsertsBeforeTheFirstLaterEntry)
{
    // Odd entries go before even ones; within each, index order stays.
    auto oddFirst = [](const CCatalogSortSource*, std::int32_t a, std::int32_t b) { return a % 2 == 1 && b % 2 == 0; };
    const FakeCollection c({{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    EXPECT_EQ(SortEntries(oddFirst, &c, 6), (Order{1, 3, 5, 0, 2, 4}));
}

TEST(SortKeysTest, SortingShowsProgressFromBeginToEnd)
{
    FakeProgressSink progress;
    const FakeCollection c({{"d"}, {"c"}, {"b"}, {"a"}});
    EXPECT_EQ(Sorted(kSortByName, c), (Order{3, 2, 1, 0}));
    ASSERT_FALSE(progress.events.empty());
    EXPECT_EQ(progress.events.front().kind, FakeProgressSink::Kind::kBegin);
    EXPECT_EQ(progress.events.back().kind, FakeProgressSink::Kind::kEnd);
    EXPECT_EQ(progress.count(FakeProgressSink::Kind::kEnd), 1);
}

TEST(SortKeysTest, DisplayAndEntryPositionsMapBothWays)
{
    const Order display{2, 0, 1};
    for (std::int32_t p = 0; p < 3; ++p)
        EXPECT_EQ(EntryToDisplay(display, DisplayToEntry(display, p)), p);
    EXPECT_EQ(DisplayToEntry(display, 0), 2);
    EXPECT_EQ(EntryToDisplay(display, 2), 0);
    EXPECT_EQ(EntryToDisplay(display, 7), 7) << "absent entry";
    EXPECT_EQ(DisplayToEntry(display, 5), 5) << "past the order";
    EXPECT_EQ(DisplayToEntry({}, 4), 4) << "unsorted";
    EXPECT_EQ(EntryToDisplay({}, 4), 4) << "unsorted";
}

}  // namespace

}  // namespace sort_keys_test
