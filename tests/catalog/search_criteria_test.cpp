// The search dialog's entry checked and turned into criteria: the kinds by
// their place in the list, the comparisons each kind offers, the file types,
// and the size, date and name texts that are refused.
#include "catalog/search_criteria.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalog/date_formats.h"
#include "formats/format_codes.h"

namespace search_criteria_test {

namespace {

TEST(SearchCriteriaTest, SizeTextsAreDigitsBetweenBlanksUpToTheLargestSignedValue)
{
    struct Case {
        const char* text;
        bool accepted;
        std::int32_t value;
    };
    const Case cases[] = {
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"  42  ", true, 42}, {"0", true, 0},
        {"", false, 0},                   {"   ", false, 0},        {"4 2", false, 0},    {"-5", false, 0},
        {"12k", false, 0},                {"99999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t value = -1;
        EXPECT_EQ(SearchParseSize(c.text, &value), c.accepted);
        if (c.accepted)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_EQ(value, -1) << "a refused text leaves the value alone";
    }
}

TEST(SearchCriteriaTest, EachKindGivesItsCriteriaOrItsMessage)
{
    std::int32_t day = 0;
    const bool haveDate = ParseDate("12/31/97", &day) != 0;
    struct Case {
        const char* name;
        SearchEntry entry;
        std::uint32_t refused;
        std::int32_t kind, comparison;
    };
    const Case cases[] = {
        {"name with wildcards", {0, 0, 0, "IMG?.TIF", "", ""}, 0, kSearchByName, kCompareContains},
        {"name of nine characters", {0, 0, 0, "ABCDEFGHI.TIF", "", ""}, kMsgSearchBadName, 0, 0},
        // Nothing typed: every name contains it.
        {"no name", {0, 0, 0, "  ", "", ""}, 0, kSearchByName, kCompareContains},
        {"type", {1, 0, 4, "", "", ""}, 0, kSearchByType, kCompareIs},
        {"size smaller than", {4, 0, 0, "100", "", ""}, 0, kSearchBySize, kCompareSmaller},
        {"size larger than 0", {4, 1, 0, "0", "", ""}, 0, kSearchBySize, kCompareLarger},
        {"size smaller than 0", {4, 0, 0, "0", "", ""}, kMsgSearchBadSize, 0, 0},
        {"size too large", {4, 1, 0, "2147483648", "", ""}, kMsgSearchBadSize, 0, 0},
        // A catalog entry's text is any text, not a file name.
        {"catalog text", {5, 2, 0, "Holiday at the sea, 1997", "", ""}, 0, kSearchByCatalogText, kCompareIsNot},
        {"catalog date not a date", {6, 0, 0, "soon", "", ""}, kMsgSearchBadDate, 0, 0},
        {"date not a date", {2, 0, 0, "yesterday", "", ""}, kMsgSearchBadDate, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchCriteria criteria;
        criteria.text = "before";
        const std::uint32_t answer = SearchCriteriaFromEntry(c.entry, &criteria);
        EXPECT_EQ(answer, c.refused);
        if (c.refused != 0) {
            EXPECT_EQ(criteria.text, "before") << "a refused entry changes nothing";
            continue;
        }
        EXPECT_EQ(criteria.kind, c.kind);
        EXPECT_EQ(criteria.comparison, c.comparison);
        if (c.kind == kSearchByName) {
            EXPECT_EQ(criteria.text, c.entry.text.find_first_not_of(' ') == std::string::npos ? "*" : c.entry.text);
        }
    }
    SearchCriteria type;
    ASSERT_EQ(SearchCriteriaFromEntry({1, 0, 4, "", "/mnt/photos", ""}, &type), 0u);
    EXPECT_EQ(type.typeCode, 11) << "the fifth type is JPEG";
    EXPECT_EQ(type.drive, "/mnt/photos");
    EXPECT_TRUE(type.includeSubfolders) << "a volume is searched whole";
    // A chosen folder is searched alone, or with its subfolders when asked.
    for (const bool below : {false, true}) {
        SearchCriteria folder;
        folder.includeSubfolders = !below;
        ASSERT_EQ(SearchCriteriaFromEntry({0, 0, 0, "*.TIF", "", "/home/me/photos", below}, &folder), 0u);
        EXPECT_EQ(folder.folder, "/home/me/photos");
        EXPECT_TRUE(folder.drive.empty());
        EXPECT_EQ(folder.includeSubfolders, below);
    }
    SearchCriteria size;
    ASSERT_EQ(SearchCriteriaFromEntry({4, 1, 0, " 2147483647", "", ""}, &size), 0u);
    EXPECT_EQ(size.number, 2147483647);
    EXPECT_EQ(size.typeCode, kTypeAnyImage);
    if (haveDate) {
        SearchCriteria date;
        ASSERT_EQ(SearchCriteriaFromEntry({3, 3, 0, "12/31/97", "", ""}, &date), 0u);
        EXPECT_EQ(date.kind, kSearchByModifiedDate);
        EXPECT_EQ(date.comparison, kCompareAfter);
        EXPECT_EQ(date.date, day);
        SearchCriteria added;
        ASSERT_EQ(SearchCriteriaFromEntry({6, 2, 0, "12/31/97", "", ""}, &added), 0u);
        EXPECT_EQ(added.kind, kSearchByCatalogDate);
        EXPECT_EQ(added.comparison, kCompareBefore);
        EXPECT_EQ(added.date, day);
    }
}

TEST(SearchCriteriaTest, EveryKindOffersItsComparisonsInListOrder)
{
    const auto codes = [](std::int32_t kind) {
        std::vector<std::int32_t> out;
        for (const SearchComparisonChoice& c : SearchComparisonsOf(kind))
            out.push_back(c.code);
        return out;
    };
    EXPECT_EQ(codes(kSearchByName), (std::vector<std::int32_t>{kCompareContains}));
    EXPECT_EQ(codes(kSearchByType), (std::vector<std::int32_t>{kCompareIs}));
    const std::vector<std::int32_t> dates{kCompareIs, kCompareIsNot, kCompareBefore, kCompareAfter};
    EXPECT_EQ(codes(kSearchByFileDate), dates);
    EXPECT_EQ(codes(kSearchByModifiedDate), dates);
    EXPECT_EQ(codes(kSearchBySize), (std::vector<std::int32_t>{kCompareSmaller, kCompareLarger}));
    EXPECT_EQ(codes(kSearchByCatalogDate), dates);
    EXPECT_EQ(codes(kSearchByCatalogText), (std::vector<std::int32_t>{kCompareContains, kCompareIs, kCompareIsNot}));
    // The last two kinds of the list search inside catalogs.
    EXPECT_TRUE(SearchInsideCatalogs(kSearchKindByPlace[5]));
    EXPECT_TRUE(SearchInsideCatalogs(kSearchKindByPlace[6]));
    EXPECT_FALSE(SearchInsideCatalogs(kSearchKindByPlace[4]));
}

// The type list offers the formats the readers give the files they open,
// each once, Targa as the Targa reader's code and Photo CD among them, a
// metafile as the import filter's code, and every image type last; no type that nothing opens.
TEST(SearchCriteriaTest, TheTypeListOffersTheFormatsTheProgramOpens)
{
    std::vector<std::int16_t> codes;
    std::set<std::uint32_t> texts;
    for (const SearchTypeChoice& c : SearchTypeChoices()) {
        codes.push_back(c.code);
        texts.insert(c.textId);
    }
    const std::vector<std::int16_t> want{kFormatBmp,  kFormatEps,     kFormatGif,   kFormatJournal,
                                         kFormatJpeg, kFormatPict,    kFormatPcx,   kFormatPhotoCd,
                                         kFormatTarga, kFormatTiff,   kFormatImport, kTypeAnyImage};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(texts.size(), codes.size()) << "each type has a text of its own";
    EXPECT_EQ(std::set<std::int16_t>(codes.begin(), codes.end()).size(), codes.size());
}

}  // namespace

}  // namespace search_criteria_test
