/*
 * Checks that dates and times are parsed and printed by locale pictures such as "MM/dd/yy".
 * Fixture tests either install a hand-made LocaleFormats through SetLocaleFormatsSource or let the
 * C library's locale be read from the environment, then call ParseDate, FormatDate and FormatTime,
 * which take no locale argument. The locale source, TZ and the LC_ variables belong to the whole
 * process, so the fixture resets the source around a test and ScopedEnv puts variables back. The
 * conversion from POSIX locale items is tested separately as a plain function from PosixTimeItems
 * to LocaleFormats.
 */
#include "catalog/date_formats.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace date_formats_test {

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied before setenv, because the pointer from getenv may stop being valid
    // once the variable changes. tzset makes the C library take up a new TZ at once; for other
    // variables it does no harm.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value, 1);
        ::tzset();
    }
    // Nested objects unwind in reverse order, so an inner TZ gives way to the outer one and then
    // to the value from before the test.
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied, so the name must outlive the object; the callers here pass literals.
    const char* name_;
    // Empty means the variable was unset, which differs from being set to "": the destructor
    // unsets it in the first case and restores "" in the second.
    std::optional<std::string> old_;
};

// Opens the locale for the time category alone and closes it again, leaving the process's current
// locale unchanged. Tests that need an installed locale use the answer to skip themselves.
bool LocaleExists(const char* name)
{
    locale_t l = ::newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr));
    if (l)
        ::freelocale(l);
    return l != nullptr;
}

// Takes a full year and a month from 1, and converts them to the offsets std::tm uses: 2005
// becomes 105 and March becomes 2. Nothing is normalized and the weekday isn't worked out, so a
// caller that prints day names must pass it, with 0 for Sunday.
std::tm Date(int year, int month, int day, int weekday = 0, int hour = 0, int minute = 0, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_wday = weekday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Thursday, 3 March 2005.
const std::tm kMarch3 = Date(2005, 3, 3, 4);

// Seconds of midnight UTC of these days.
constexpr std::int32_t k1996Feb29 = 825552000;
constexpr std::int32_t k1996Dec5 = 849744000;
constexpr std::int32_t k2005Mar3 = 1109808000;
constexpr std::int32_t k2038Jan1 = 2145916800;
constexpr std::int32_t k2038Jan5 = 2146262400;
// The latest day ParseDate gives. Midnight UTC of 19 January is 2147472000, which still fits 32
// bits, but five hours west it would be 2147490000, past the limit of 2147483647. Stopping a day
// earlier leaves room for the zone offset.
constexpr std::int32_t k2038Jan18 = 2147385600;

// Gives a test a known zone and a locale source of its own. The reset runs on both sides because a
// source is installed through a free function and isn't tied to the fixture's lifetime.
class DateFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDateFormatsForTests(); }
    void TearDown() override { ResetDateFormatsForTests(); }

    // Changes the short picture only; the other fields keep the defaults checked in
    // DefaultsAreTheUsEnglishForms.
    void UsePicture(const char* shortPicture)
    {
        LocaleFormats f;
        f.shortDatePicture = shortPicture;
        Use(f);
    }
    void Use(const LocaleFormats& f)
    {
        // The lambda holds its own copy, since the caller's LocaleFormats is often a local that is
        // gone by the time the source is called.
        SetLocaleFormatsSource([f] { return f; });
    }

    // As a member it is set before SetUp and restored after TearDown. With a zero offset and no
    // daylight saving, local midnight equals the UTC constants above.
    ScopedEnv tz_{"TZ", "UTC0"};
};

TEST_F(DateFormatsTest, DefaultsAreTheUsEnglishForms)
{
    const LocaleFormats f;
    EXPECT_EQ(f.use24Hour, 0);
    EXPECT_EQ(f.hourLeadingZero, 1);
    EXPECT_EQ(f.dateSeparator, "/");
    EXPECT_EQ(f.timeSeparator, ":");
    EXPECT_EQ(f.amDesignator, "AM");
    EXPECT_EQ(f.pmDesignator, "PM");
    EXPECT_EQ(f.shortDatePicture, "MM/dd/yy");
    EXPECT_EQ(f.longDatePicture, "ddd', 'MMMM' 'dd', 'yyyy");
}

TEST_F(DateFormatsTest, ParsesMonthDayYearTextsToLocalMidnight)
{
    UsePicture("MM/dd/yy");
    struct Case {
        const char* text;
        int ok;
        std::int32_t time;
    };
    // Years outside the range are accepted but held to it. Before 1970 the result is 1 January
    // 1970, so 12/31/1969 gives 0. After 2038 the year becomes 2038 with month and day kept, so
    // 1/5/2050 gives 5 January 2038, while 3/1/2050 lies past the last day and gives 18 January.
    // An oversized year is treated the same way, but an oversized month fails.
    const Case cases[] = {
        {"2/29/96", 1, k1996Feb29},
        {"2/29/00", 0, 0},  // two-digit years are 19xx, and 1900 has no 29 February
        {"2/29/2000", 1, 951782400},
        {"2/29/1900", 0, 0},
        {"  12 - 5 - 96  ", 1, k1996Dec5},
        {"12-5/1996", 1, k1996Dec5},
        {"1/1/1960", 1, 0},
        {"12/31/1969", 1, 0},
        {"2/30/1960", 0, 0},  // checked before the year is held to 1970
        {"3/1/2050", 1, k2038Jan18},
        {"1/5/2050", 1, k2038Jan5},
        {"1/19/2038", 1, k2038Jan18},
        {"1/18/2038", 1, k2038Jan18},
        {"1/1/99999999999999999999", 1, k2038Jan1},
        {"99999999999999999999/1/96", 0, 0},
        {"13/1/96", 0, 0},
        {"0/1/96", 0, 0},
        {"4/31/96", 0, 0},
        {"4/0/96", 0, 0},
        {"", 0, 0},
        {"1/2", 0, 0},
        {"1/2/", 0, 0},
        {"1//96", 0, 0},
        {"1/2/96/4", 0, 0},
        {"1.2.96", 0, 0},  // only "/" and "-" separate, whatever the locale's separator
        {"a/1/96", 0, 0},
        {"1/2/96x", 0, 0},
        {"1\t/2/96", 0, 0},
        {"1/2/96                         ", 1, 820540800},  // 31 characters
        {"1/2/96                          ", 0, 0},         // 32 characters
    };
    for (const Case& c : cases) {
        // A marker that no row expects, so a write on failure would show.
        std::int32_t time = -7;
        EXPECT_EQ(ParseDate(c.text, &time), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(time, c.time) << '"' << c.text << '"';
        else
            EXPECT_EQ(time, -7) << "untouched on failure: " << c.text;
    }
}

TEST_F(DateFormatsTest, ShortPicturesGiveTheFieldOrderAndSeparator)
{
    struct Case {
        const char* picture;
        ShortDateOrder order;
        const char* separator;
        const char* text;  // 5 December 1996 typed in that order
    };
    // The typed text uses "-" or "/" even where the picture has ".", and a two-digit year is
    // accepted for "yyyy". Pictures that lack the fields to fix an order fall back to month, day,
    // year with an empty separator.
    const Case cases[] = {
        {"yyyy-MM-dd", kOrderYearMonthDay, "-", "96-12-5"},
        {"yy/dd/MM", kOrderYearDayMonth, "/", "96/5/12"},
        {"MM/dd/yy", kOrderMonthDayYear, "/", "12/5/96"},
        {"MM-yyyy-dd", kOrderMonthYearDay, "-", "12-1996-5"},
        {"dd.MM.yyyy", kOrderDayMonthYear, ".", "5-12-96"},
        {"d/yyyy/M", kOrderDayYearMonth, "/", "5/1996/12"},
        {"'y'MM/dd/yy", kOrderMonthDayYear, "/", "12/5/96"},  // quoted letters are no fields
        {"yyyy", kOrderMonthDayYear, "", "12/5/96"},
        {"", kOrderMonthDayYear, "", "12/5/96"},
        {"xx", kOrderMonthDayYear, "", "12/5/96"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortDateOrderOf(c.picture), c.order) << c.picture;
        EXPECT_EQ(ShortDateSeparatorOf(c.picture), c.separator) << c.picture;
        UsePicture(c.picture);
        std::int32_t time = 0;
        EXPECT_EQ(ParseDate(c.text, &time), 1) << c.picture;
        EXPECT_EQ(time, k1996Dec5) << c.picture;
    }
}

TEST_F(DateFormatsTest, ParsedDatesAreMidnightOfTheLocalZone)
{
    UsePicture("dd.MM.yyyy");
    {
        // POSIX zone strings count hours west of UTC as positive, so "CET-1" is one hour ahead and
        // its midnight comes 3600 seconds before the UTC one.
        ScopedEnv tz("TZ", "CET-1");
        std::int32_t time = 0;
        ASSERT_EQ(ParseDate("3-3-2005", &time), 1);
        EXPECT_EQ(time, k2005Mar3 - 3600);
        ASSERT_EQ(ParseDate("1-1-1950", &time), 1);
        // The year is held to 1970, and local midnight of 1 January 1970 is then an hour before
        // the epoch. A negative time is thus a valid result, and success must be read from the
        // return value.
        EXPECT_EQ(time, -3600);
    }
    ScopedEnv tz("TZ", "EST5");
    std::int32_t time = 0;
    ASSERT_EQ(ParseDate("3-3-2005", &time), 1);
    EXPECT_EQ(time, k2005Mar3 + 5 * 3600);
    ASSERT_EQ(ParseDate("31-1-2040", &time), 1);
    // 2147385600 + 18000 = 2147403600, below the 32-bit limit of 2147483647.
    EXPECT_EQ(time, k2038Jan18 + 5 * 3600) << "still a 32-bit value";
}

TEST_F(DateFormatsTest, ShortDatesFollowThePicture)
{
    struct Case {
        const char* picture;
        std::tm date;
        const char* text;
    };
    // A doubled letter pads to two digits and a single one doesn't. The weekday left at 0 by the
    // Date calls is harmless, as these pictures print no day name.
    const Case cases[] = {
        {"MM/dd/yy", kMarch3, "03/03/05"},
        {"dd.MM.yyyy", kMarch3, "03.03.2005"},
        {"M/d/yy", kMarch3, "3/3/05"},
        {"yyyy-MM-dd", kMarch3, "2005-03-03"},
        {"d/M/yyyy", Date(1999, 12, 25), "25/12/1999"},
        {"yy.M.d", Date(1999, 12, 25), "99.12.25"},
        {"MM/dd/yy", Date(2000, 1, 9), "01/09/00"},
        {"MM-yyyy-dd", Date(1996, 12, 5), "12-1996-05"},
        {"d yyyy M", Date(1996, 12, 5), "5 1996 12"},
        {"yy/dd/MM", Date(1996, 12, 5), "96/05/12"},
    };
    for (const Case& c : cases) {
        UsePicture(c.picture);
        EXPECT_EQ(FormatDate(c.date, kDateShort), c.text) << c.picture;
    }
}

TEST_F(DateFormatsTest, LongDatesFollowThePicture)
{
    struct Case {
        const char* picture;
        unsigned flags;
        const char* text;
    };
    // One or two letters print a number, three a short name and four a full name. kDateNoDayName
    // drops the name with the text after it up to the next field; text before it stays, which is
    // why "yyyy. MMMM d., dddd" ends in "., ". A day name alone doesn't count as a date field, so
    // "dddd" falls back to the default picture.
    const Case cases[] = {
        {"ddd', 'MMMM' 'dd', 'yyyy", 0, "Thu, March 03, 2005"},
        {"ddd', 'MMMM' 'dd', 'yyyy", kDateNoDayName, "March 03, 2005"},
        {"dddd d. MMMM yyyy", 0, "Thursday 3. March 2005"},
        {"dddd d. MMMM yyyy", kDateNoDayName, "3. March 2005"},
        {"d MMM yy", 0, "3 Mar 05"},
        {"ddd MMM d yyyy", 0, "Thu Mar 3 2005"},
        {"dddd dd' de 'MMMM' de 'yyyy", 0, "Thursday 03 de March de 2005"},
        {"yyyy. MMMM d., dddd", 0, "2005. March 3., Thursday"},
        {"yyyy. MMMM d., dddd", kDateNoDayName, "2005. March 3., "},
        {"M/d/yyyy", 0, "3/3/2005"},
        {"hh:mm", 0, "Thu, March 03, 2005"},  // no date fields: the default picture
        {"dddd", 0, "Thu, March 03, 2005"},
    };
    for (const Case& c : cases) {
        LocaleFormats f;
        f.longDatePicture = c.picture;
        Use(f);
        EXPECT_EQ(FormatDate(kMarch3, c.flags), c.text) << c.picture;
    }
}

TEST_F(DateFormatsTest, NamesOutsideTheirRangeAreLeftEmpty)
{
    LocaleFormats f;
    f.longDatePicture = "dddd MMMM d";
    std::tm bad = kMarch3;
    bad.tm_wday = 7;
    bad.tm_mon = 12;
    // Both names come out empty but the two spaces of the picture remain. The values tried lie
    // just past each end of the valid ranges, 0 to 6 for weekdays and 0 to 11 for months.
    EXPECT_EQ(FormatLongDate(f, bad, 0), "  3");
    bad.tm_wday = -1;
    bad.tm_mon = -1;
    EXPECT_EQ(FormatLongDate(f, bad, 0), "  3");
}

TEST_F(DateFormatsTest, TimesOnTheTwelveAndTwentyFourHourClocks)
{
    LocaleFormats twelve;  // the defaults: 12-hour, leading zero
    LocaleFormats twelveNoZero;
    twelveNoZero.hourLeadingZero = 0;
    LocaleFormats dotted;
    dotted.use24Hour = 1;
    dotted.timeSeparator = ".";
    struct Case {
        // Points at the locals above, which must outlive the table.
        const LocaleFormats* formats;
        std::tm time;
        unsigned flags;
        const char* text;
    };
    // On the 12-hour clock, hour 0 prints as 12 AM and 13 as 1 PM. kTime24Hour overrides a 12-hour
    // locale and drops the designator. The leading-zero setting governs the hour on both clocks,
    // while minutes and seconds keep two digits.
    const Case cases[] = {
        {&twelve, Date(2005, 3, 3, 4, 0, 5, 9), 0, "12:05:09 AM"},
        {&twelve, Date(2005, 3, 3, 4, 11, 59, 59), 0, "11:59:59 AM"},
        {&twelve, Date(2005, 3, 3, 4, 12, 0, 0), 0, "12:00:00 PM"},
        {&twelve, Date(2005, 3, 3, 4, 13, 7, 5), 0, "01:07:05 PM"},
        {&twelve, Date(2005, 3, 3, 4, 0, 5, 9), kTime24Hour, "00:05:09"},
        {&twelve, Date(2005, 3, 3, 4, 0, 5, 9), kTimeNoSeconds, "12:05 AM"},
        {&twelveNoZero, Date(2005, 3, 3, 4, 13, 7, 5), 0, "1:07:05 PM"},
        {&twelveNoZero, Date(2005, 3, 3, 4, 9, 7, 5), kTime24Hour, "9:07:05"},
        {&dotted, Date(2005, 3, 3, 4, 13, 7, 5), 0, "13.07.05"},
        {&dotted, Date(2005, 3, 3, 4, 13, 7, 5), kTime24Hour | kTimeNoSeconds, "13.07"},
    };
    for (const Case& c : cases) {
        Use(*c.formats);
        EXPECT_EQ(FormatTime(c.time, c.flags), c.text) << c.time.tm_hour << " flags " << c.flags;
    }
}

TEST_F(DateFormatsTest, EveryCallReadsTheLocaleAgain)
{
    int reads = 0;
    // Captures the counter by reference, so this source may be called only while the test body
    // runs.
    SetLocaleFormatsSource([&reads] {
        ++reads;
        LocaleFormats f;
        f.shortDatePicture = reads == 1 ? "MM/dd/yy" : "dd.MM.yyyy";
        return f;
    });
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03/03/05");
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03.03.2005");
    std::int32_t time = 0;
    EXPECT_EQ(ParseDate("3-3-2005", &time), 1);
    EXPECT_EQ(time, k2005Mar3);
    // One read per call. 3-3-2005 means the same day in either order, so only this count shows
    // that ParseDate read the locale too.
    EXPECT_EQ(reads, 3);
}

// ---- POSIX locale items ------------------------------------------------------

PosixTimeItems CItems()
{
    // Day and month names are left unset here; tests fill in those they need.
    PosixTimeItems items;
    items.dateFormat = "%m/%d/%y";
    items.timeFormat = "%H:%M:%S";
    items.timeFormatAmPm = "%I:%M:%S %p";
    items.dateTimeFormat = "%a %b %e %H:%M:%S %Y";
    items.am = "AM";
    items.pm = "PM";
    return items;
}

TEST(LocaleFormatsFromPosixTest, LocaleItemsBecomePictures)
{
    struct Case {
        const char* what;
        const char* dateFormat;
        const char* timeFormat;
        const char* timeFormatAmPm;
        const char* dateTimeFormat;
        int use24Hour;
        int leadingZero;
        const char* dateSeparator;
        const char* timeSeparator;
        const char* shortPicture;
        const char* longPicture;
    };
    // The long picture comes from the date-and-time format with its time parts removed: "%a %b %e
    // %H:%M:%S %Y" becomes "ddd MMM d yyyy". "%x" stands for the date format, and "%c", which
    // would refer to itself, gives the default. Literal text with letters is quoted, as the d in "
    // de " would otherwise read as a day field. With an empty time format the AM/PM format decides
    // the clock and separator.
    const Case cases[] = {
        {"C", "%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "%a %b %e %H:%M:%S %Y", 1, 1, "/", ":", "MM/dd/yy",
         "ddd MMM d yyyy"},
        {"de_DE", "%d.%m.%Y", "%T", "", "%a %d %b %Y %T %Z", 1, 1, ".", ":", "dd.MM.yyyy", "ddd dd MMM yyyy"},
        {"en_US", "%m/%d/%Y", "%r", "%I:%M:%S %p", "%a %d %b %Y %r %Z", 0, 1, "/", ":", "MM/dd/yyyy",
         "ddd dd MMM yyyy"},
        {"12-hour without zero", "%D", "%l:%M %p", "", "%x, %X", 0, 0, "/", ":", "MM/dd/yy", "MM/dd/yy"},
        {"24-hour without zero", "%-d.%-m.%Y", "%k.%M.%S", "", "%A %-d. %B %Y", 1, 0, ".", ".", "d.M.yyyy",
         "dddd d. MMMM yyyy"},
        {"ISO", "%F", "%R", "", "%A, %e de %B de %Y", 1, 1, "-", ":", "yyyy-MM-dd", "dddd, d' de 'MMMM' de 'yyyy"},
        {"no time in time format", "%d/%m/%y", "", "%I.%M.%S %p", "%c", 0, 1, "/", ".", "dd/MM/yy",
         "ddd', 'MMMM' 'dd', 'yyyy"},
        {"nothing usable", "%j", "%s", "", "%Z", 0, 1, "/", ":", "MM/dd/yy", "ddd', 'MMMM' 'dd', 'yyyy"},
        {"quote marks dropped", "%d'%m'%y", "%H:%M", "", "%d %B %Y", 1, 1, "'", ":", "ddMMyy", "dd MMMM yyyy"},
    };
    for (const Case& c : cases) {
        // Starting from complete items keeps the designators set; the row then replaces the four
        // formats.
        PosixTimeItems items = CItems();
        items.dateFormat = c.dateFormat;
        items.timeFormat = c.timeFormat;
        items.timeFormatAmPm = c.timeFormatAmPm;
        items.dateTimeFormat = c.dateTimeFormat;
        const LocaleFormats f = LocaleFormatsFromPosix(items);
        EXPECT_EQ(f.use24Hour, c.use24Hour) << c.what;
        EXPECT_EQ(f.hourLeadingZero, c.leadingZero) << c.what;
        EXPECT_EQ(f.dateSeparator, c.dateSeparator) << c.what;
        EXPECT_EQ(f.timeSeparator, c.timeSeparator) << c.what;
        EXPECT_EQ(f.shortDatePicture, c.shortPicture) << c.what;
        EXPECT_EQ(f.longDatePicture, c.longPicture) << c.what;
    }
}

TEST(LocaleFormatsFromPosixTest, LongItemsAreCutAtCharacterBoundaries)
{
    PosixTimeItems items = CItems();
    items.dateFormat = "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5";  // year, month, day marks of 3 bytes each
    items.am = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // nine 2-byte letters
    items.pm = "";
    items.dayAbbrev[1] = "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89";
    items.dayFull[4] = "Donnerstagabend";
    items.monthAbbrev[0] = "janv.";
    const LocaleFormats f = LocaleFormatsFromPosix(items);
    // "yyyy", the 3-byte mark and "MM" make 9 bytes, and another mark would make 12. A cut inside
    // a mark would leave invalid UTF-8, so the whole mark is dropped, along with what follows.
    EXPECT_EQ(f.shortDatePicture, "yyyy\xE5\xB9\xB4MM");  // the next mark would pass 11 bytes
    EXPECT_EQ(f.dateSeparator, "\xE5\xB9\xB4");
    EXPECT_EQ(ShortDateSeparatorOf(f.shortDatePicture), "\xE5\xB9\xB4");
    EXPECT_EQ(f.amDesignator, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // 14 bytes
    // Unlike an empty day name, an empty designator is kept.
    EXPECT_EQ(f.pmDesignator, "");
    EXPECT_EQ(f.dayAbbrev[1], "\xC3\x89\xC3\x89\xC3\x89\xC3\x89");
    EXPECT_EQ(f.dayFull[4], "Donnerstagab");
    EXPECT_EQ(f.monthAbbrev[0], "janv.");
    EXPECT_EQ(f.dayAbbrev[0], "Sun") << "an empty answer keeps the default";
    // The cut picture has lost its day field, yet the date still prints all three parts. The first
    // separator is used twice, and the day has no leading zero because no "dd" asks for one.
    EXPECT_EQ(FormatShortDate(f, kMarch3), "2005\xE5\xB9\xB4" "03\xE5\xB9\xB4" "3");
}

// ---- The C library's locales -----------------------------------------------

class EnvironmentLocaleTest : public DateFormatsTest {
protected:
    // The time locale alone, from the environment.
    LocaleFormats Read(const char* name)
    {
        // LC_ALL takes precedence over LC_TIME and LANG, so the machine's own settings don't
        // matter. It is restored when Read returns, after the result has been taken; a test that
        // formats afterwards must set it again.
        ScopedEnv all("LC_ALL", name);
        LoadLocaleFormats();
        return CurrentLocaleFormats();
    }
};

TEST_F(EnvironmentLocaleTest, CLocaleHasTheCForms)
{
    const LocaleFormats f = Read("C");
    EXPECT_EQ(f, ReadLocaleFormats("C"));
    EXPECT_EQ(f.use24Hour, 1);
    EXPECT_EQ(f.shortDatePicture, "MM/dd/yy");
    EXPECT_EQ(f.longDatePicture, "ddd MMM d yyyy");
    EXPECT_EQ(f.monthFull[2], "March");
    EXPECT_EQ(f.dayAbbrev[4], "Thu");
    // Needed because FormatDate and FormatTime read the locale anew, and Read has already put the
    // old LC_ALL back.
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03/03/05");
    EXPECT_EQ(FormatDate(kMarch3, 0), "Thu Mar 3 2005");
    EXPECT_EQ(FormatTime(Date(2005, 3, 3, 4, 0, 5, 9), 0), "00:05:09");
}

TEST_F(EnvironmentLocaleTest, UnknownLocaleGivesTheDefaults)
{
    // The fallback is the built-in 12-hour US form, not the "C" locale, which has a 24-hour clock
    // and another long picture.
    EXPECT_EQ(Read("xx_NOWHERE.UTF-8"), LocaleFormats{});
    EXPECT_EQ(ReadLocaleFormats("xx_NOWHERE.UTF-8"), LocaleFormats{});
}

TEST_F(EnvironmentLocaleTest, LcTimeIsReadWhenLcAllIsUnset)
{
    ScopedEnv none("LC_ALL", "");  // an empty value counts as unset
    // An unknown name needs no installed locale and still leaves a trace: it yields the built-in
    // defaults, whereas "C" would set use24Hour to 1.
    ScopedEnv time("LC_TIME", "xx_NOWHERE.UTF-8");
    LoadLocaleFormats();
    EXPECT_EQ(CurrentLocaleFormats(), LocaleFormats{}) << "the unknown LC_TIME was used";
}

TEST_F(EnvironmentLocaleTest, CUtf8LocaleHasTheCForms)
{
    if (!LocaleExists("C.UTF-8"))
        GTEST_SKIP() << "C.UTF-8 is not installed";
    const LocaleFormats f = Read("C.UTF-8");
    EXPECT_EQ(f, ReadLocaleFormats("C"));
    ScopedEnv all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03/03/05");
    std::int32_t time = 0;
    EXPECT_EQ(ParseDate("3/3/2005", &time), 1);
    EXPECT_EQ(time, k2005Mar3);
}

TEST_F(EnvironmentLocaleTest, GermanLocale)
{
    if (!LocaleExists("de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03.03.2005");
    // Day and month names come from the installed locale data, here as UTF-8, and the layout
    // matches the "ddd dd MMM yyyy" of the de_DE row above.
    EXPECT_EQ(FormatDate(kMarch3, 0), "Do 03 M\xC3\xA4r 2005");
    EXPECT_EQ(FormatTime(Date(2005, 3, 3, 4, 13, 7, 5), 0), "13:07:05");
    std::int32_t time = 0;
    EXPECT_EQ(ParseDate("3-3-2005", &time), 1);
    EXPECT_EQ(time, k2005Mar3);
}

TEST_F(EnvironmentLocaleTest, UsEnglishLocale)
{
    if (!LocaleExists("en_US.UTF-8"))
        GTEST_SKIP() << "en_US.UTF-8 is not installed";
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    // The four-digit year shows the locale was really read, since the built-in default would print
    // 03/03/05.
    EXPECT_EQ(FormatDate(kMarch3, kDateShort), "03/03/2005");
    EXPECT_EQ(FormatTime(Date(2005, 3, 3, 4, 0, 5, 9), 0), "12:05:09 AM");
}

}  // namespace

}  // namespace date_formats_test
