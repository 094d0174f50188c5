#pragma once
// Dates and times of files in the user's locale: short and long dates, times
// with or without seconds, and short dates typed by the user read back.
//
// The locale is the C library's time locale named by the environment
// (LC_ALL, then LC_TIME, then LANG). Its POSIX items are turned into the
// program's own pictures, in which d, M and y are the day, month and year
// fields (dd, MM: two digits; MMM, MMMM: abbreviated and full month name;
// ddd, dddd: day name; yy, yyyy: year) and text in single quotes is copied.
// Every public call reads the locale again, so a change of the user's
// settings shows on the next text. Tests install a fixed source.
//
// Times are the C library's broken-down times (year since 1900, month 0..11,
// day 1..31, weekday 0..6, hour, minute, second).

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// FormatDate flags.
constexpr unsigned kDateShort = 0x1;      // clear: the long date
constexpr unsigned kDateNoDayName = 0x2;  // long date only
// FormatTime flags.
constexpr unsigned kTime24Hour = 0x1;     // whatever the locale's clock
constexpr unsigned kTimeNoSeconds = 0x4;

// Room for each locale item, terminator included; longer answers are cut at a
// character boundary.
constexpr std::size_t kSeparatorBytes = 16;
constexpr std::size_t kDesignatorBytes = 16;
constexpr std::size_t kShortPictureBytes = 12;
constexpr std::size_t kLongPictureBytes = 35;
constexpr std::size_t kDayAbbrevChars = 4;
constexpr std::size_t kNameChars = 12;

// Orders of the three fields of a short date.
enum ShortDateOrder : int {
    kOrderYearMonthDay = 0,
    kOrderYearDayMonth = 1,
    kOrderMonthDayYear = 2,
    kOrderMonthYearDay = 3,
    kOrderDayMonthYear = 4,
    kOrderDayYearMonth = 5,
};

struct LocaleFormats {
    int use24Hour = 0;        // 0: 12-hour clock with designators
    int hourLeadingZero = 1;
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
    std::string shortDatePicture = "MM/dd/yy";
    std::string longDatePicture = "ddd', 'MMMM' 'dd', 'yyyy";
    // Sunday first, and January first.
    std::array<std::string, 7> dayAbbrev{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> dayFull{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    std::array<std::string, 12> monthAbbrev{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> monthFull{"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    friend bool operator==(const LocaleFormats&, const LocaleFormats&) = default;
};

// The POSIX time items of a locale, as nl_langinfo answers them.
struct PosixTimeItems {
    std::string dateFormat;      // D_FMT
    std::string timeFormat;      // T_FMT
    std::string timeFormatAmPm;  // T_FMT_AMPM
    std::string dateTimeFormat;  // D_T_FMT
    std::string am;              // AM_STR
    std::string pm;              // PM_STR
    std::array<std::string, 7> dayAbbrev;
    std::array<std::string, 7> dayFull;
    std::array<std::string, 12> monthAbbrev;
    std::array<std::string, 12> monthFull;
};

// The program's items from a POSIX locale's. The clock and the hour's leading
// zero come from the time format (%H, %k: 24-hour; %I, %l: 12-hour; %k, %l or
// a - or _ flag: no leading zero), the separators are the text after the
// first field of the date and time formats, the short picture is the date
// format rewritten, and the long picture is the date-and-time format with its
// time fields taken out. An item that cannot be derived keeps its default.
LocaleFormats LocaleFormatsFromPosix(const PosixTimeItems& items);

// The items of the named time locale ("" = the environment's); the defaults
// when the locale cannot be opened.
LocaleFormats ReadLocaleFormats(const char* localeName);

// Refreshes the module's locale state from the installed source (by default
// the environment's locale).
void LoadLocaleFormats();
// The state as last loaded.
const LocaleFormats& CurrentLocaleFormats();

// Tests: a fixed source (an empty function goes back to the environment).
void SetLocaleFormatsSource(std::function<LocaleFormats()> source);
void ResetDateFormatsForTests();

// The order of the fields of a short picture (from its first two field
// letters; kOrderMonthDayYear when they say nothing else) and the separator,
// the character after the first field.
ShortDateOrder ShortDateOrderOf(std::string_view picture);
std::string ShortDateSeparatorOf(std::string_view picture);

// The date of time, short or long (see the flags), and its time.
std::string FormatDate(const std::tm& time, unsigned flags);
std::string FormatTime(const std::tm& time, unsigned flags);

// The same on a given set of formats, without reading the locale.
std::string FormatShortDate(const LocaleFormats& formats, const std::tm& time);
std::string FormatLongDate(const LocaleFormats& formats, const std::tm& time, unsigned flags);
std::string FormatTimeWith(const LocaleFormats& formats, const std::tm& time, unsigned flags);

// Reads a short date typed in the locale's field order, with "/" or "-"
// between the numbers and blanks around them. Answers 1 and the time value of
// local midnight of that day (dates are held to 1 January 1970 ..
// 18 January 2038, the range of a 32-bit time value); 0 for any other text.
int ParseDate(std::string_view text, std::int32_t* time);
int ParseDateWith(const LocaleFormats& formats, std::string_view text, std::int32_t* time);
