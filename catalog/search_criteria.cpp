#include "catalog/search_criteria.h"

#include <algorithm>
#include <cctype>

#include "catalog/date_formats.h"
#include "formats/format_codes.h"
#include "store/drive_list.h"

namespace {

constexpr SearchComparisonChoice kNameComparisons[] = {{rid::str::kSearchComparisons.first + 0, kCompareContains}};
constexpr SearchComparisonChoice kTypeComparisons[] = {{rid::str::kSearchComparisons.first + 1, kCompareIs}};
constexpr SearchComparisonChoice kDateComparisons[] = {
    {rid::str::kSearchComparisons.first + 1, kCompareIs},
    {rid::str::kSearchComparisons.first + 2, kCompareIsNot},
    {rid::str::kSearchComparisons.first + 5, kCompareBefore},
    {rid::str::kSearchComparisons.first + 6, kCompareAfter},
};
constexpr SearchComparisonChoice kTextComparisons[] = {
    {rid::str::kSearchComparisons.first + 0, kCompareContains},
    {rid::str::kSearchComparisons.first + 1, kCompareIs},
    {rid::str::kSearchComparisons.first + 2, kCompareIsNot},
};
constexpr SearchComparisonChoice kSizeComparisons[] = {
    {rid::str::kSearchComparisons.first + 4, kCompareSmaller},
    {rid::str::kSearchComparisons.first + 3, kCompareLarger},
};

// Only the types the program opens: a search finds a file by the format its
// reader gives it, so a type no reader gives would never find anything. A
// metafile is read through the import filter, whose code it carries.
constexpr SearchTypeChoice kTypes[] = {
    {rid::str::kSearchTypeBmp, kFormatBmp},         {rid::str::kSearchTypeEps, kFormatEps},
    {rid::str::kSearchTypeGif, kFormatGif},         {rid::str::kSearchTypeProject, kFormatJournal},
    {rid::str::kSearchTypeJpeg, kFormatJpeg},       {rid::str::kSearchTypePict, kFormatPict},
    {rid::str::kSearchTypePcx, kFormatPcx},         {rid::str::kSearchTypePhotoCd, kFormatPhotoCd},
    {rid::str::kSearchTypeTarga, kFormatTarga},     {rid::str::kSearchTypeTiff, kFormatTiff},
    {rid::str::kTypeMetafile, kFormatImport},       {rid::str::kSearchTypeAnyImage, kTypeAnyImage},
};

}  // namespace

std::span<const SearchComparisonChoice> SearchComparisonsOf(std::int32_t kind)
{
    switch (kind) {
    case kSearchByName: return kNameComparisons;
    case kSearchByType: return kTypeComparisons;
    case kSearchByFileDate:
    case kSearchByModifiedDate:
    case kSearchByCatalogDate: return kDateComparisons;
    case kSearchBySize: return kSizeComparisons;
    case kSearchByCatalogText: return kTextComparisons;
    default: return {};
    }
}

std::span<const SearchTypeChoice> SearchTypeChoices() { return kTypes; }

bool SearchParseSize(std::string_view text, std::int32_t* value)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    double number = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        number = number * 10 + (text[i] - '0');
    for (; i < text.size(); ++i)
        if (text[i] != ' ')
            return false;
    if (number > 2147483647.0)
        return false;
    *value = static_cast<std::int32_t>(number);
    return true;
}

std::uint32_t SearchCriteriaFromEntry(const SearchEntry& entry, SearchCriteria* criteria)
{
    if (entry.kindPlace < 0 || entry.kindPlace >= static_cast<int>(kSearchKindByPlace.size()))
        return kMsgSearchBadName;
    SearchCriteria out = *criteria;
    out.kind = kSearchKindByPlace[static_cast<std::size_t>(entry.kindPlace)];
    const std::span<const SearchComparisonChoice> comparisons = SearchComparisonsOf(out.kind);
    const int place = std::clamp(entry.comparisonPlace, 0, static_cast<int>(comparisons.size()) - 1);
    switch (out.kind) {
    case kSearchByName: {
        // Every name contains nothing: no text finds every picture.
        const bool blank = entry.text.find_first_not_of(' ') == std::string::npos;
        const std::string text = blank ? std::string(kSearchEveryName) : entry.text;
        if (!ValidateShortName(text.c_str(), true))
            return kMsgSearchBadName;
        out.comparison = kCompareContains;
        out.text = text;
        break;
    }
    case kSearchByType: {
        const std::span<const SearchTypeChoice> types = SearchTypeChoices();
        const int type = std::clamp(entry.typePlace, 0, static_cast<int>(types.size()) - 1);
        out.comparison = kCompareIs;
        out.typeCode = types[static_cast<std::size_t>(type)].code;
        break;
    }
    case kSearchByCatalogText:
        // Any text: an entry's text is free, not a file name.
        out.comparison = comparisons[static_cast<std::size_t>(place)].code;
        out.text = entry.text;
        break;
    case kSearchByFileDate:
    case kSearchByModifiedDate:
    case kSearchByCatalogDate: {
        std::int32_t time = 0;
        if (!ParseDate(entry.text, &time))
            return kMsgSearchBadDate;
        out.comparison = comparisons[static_cast<std::size_t>(place)].code;
        out.date = time;
        break;
    }
    default: {
        std::int32_t number = 0;
        out.comparison = comparisons[static_cast<std::size_t>(place)].code;
        if (!SearchParseSize(entry.text, &number) || (number == 0 && out.comparison == kCompareSmaller))
            return kMsgSearchBadSize;
        out.typeCode = kTypeAnyImage;
        out.number = number;
        break;
    }
    }
    out.drive = entry.drive;
    out.folder = entry.folder;
    out.includeSubfolders = !entry.drive.empty() || entry.includeSubfolders;
    *criteria = std::move(out);
    return 0;
}

SearchDialogMemory& SearchDialogRemembered()
{
    static SearchDialogMemory memory;
    return memory;
}
