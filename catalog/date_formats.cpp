#include "catalog/date_formats.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// A typed date longer than this is refused outright.
constexpr std::size_t kParseMaxChars = 31;
// Numbers typed into a date stop growing here: any larger value is already
// out of every range the date is checked against, and the year clamp treats
// it the same.
constexpr int kParseNumberCap = 1000000;
// Two-digit years belong to this century.
constexpr int kTwoDigitYearBase = 1900;
// The range of a 32-bit time value, in whole days.
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2038;
constexpr int kLastJanuaryDay = 18;
// Nesting of the POSIX shorthand conversions (%D inside %x inside %c...).
constexpr int kExpandDepth = 3;

struct State {
    LocaleFormats formats;
    std::function<LocaleFormats()> source;
};

State& S()
{
    static State state;
    return state;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// text cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string CutBytes(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && IsContinuationByte(text[end]))
        --end;
    text.resize(end);
    return text;
}

// text cut to at most maxChars UTF-8 characters.
std::string CutChars(std::string text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuationByte(text[i]))
            continue;
        if (chars == maxChars) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

// The UTF-8 character that starts at text[i] (empty past the end).
std::string CharAt(std::string_view text, std::size_t i)
{
    if (i >= text.size())
        return {};
    std::size_t end = i + 1;
    while (end < text.size() && IsContinuationByte(text[end]))
        ++end;
    return std::string(text.substr(i, end - i));
}

// ---- POSIX formats -------------------------------------------------------

struct Token {
    bool field = false;
    char conversion = 0;
    char flag = 0;  // '-', '_', '0', '^', '#' or 0
    std::string literal;
};

void Tokenize(std::string_view format, const PosixTimeItems& items, int depth, std::vector<Token>& out)
{
    auto addLiteral = [&out](std::string_view text) {
        if (!out.empty() && !out.back().field)
            out.back().literal += text;
        else
            out.push_back(Token{false, 0, 0, std::string(text)});
    };
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            addLiteral(format.substr(i, 1));
            ++i;
            continue;
        }
        ++i;
        char flag = 0;
        while (i < format.size() && std::string_view("-_0^#").find(format[i]) != std::string_view::npos)
            flag = format[i++];
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;  // field widths say nothing the pictures can hold
        if (i < format.size() && (format[i] == 'E' || format[i] == 'O'))
            ++i;
        if (i >= format.size())
            break;
        const char c = format[i++];
        std::string_view expansion;
        switch (c) {
        case '%': addLiteral("%"); continue;
        case 'n':
        case 't': addLiteral(" "); continue;
        case 'D': expansion = "%m/%d/%y"; break;
        case 'F': expansion = "%Y-%m-%d"; break;
        case 'T': expansion = "%H:%M:%S"; break;
        case 'R': expansion = "%H:%M"; break;
        case 'r':
            expansion = items.timeFormatAmPm.empty() ? std::string_view("%I:%M:%S %p")
                                                     : std::string_view(items.timeFormatAmPm);
            break;
        case 'x': expansion = items.dateFormat; break;
        case 'X': expansion = items.timeFormat; break;
        default: out.push_back(Token{true, c, flag, {}}); continue;
        }
        if (depth < kExpandDepth)
            Tokenize(expansion, items, depth + 1, out);
    }
}

std::vector<Token> Tokens(std::string_view format, const PosixTimeItems& items)
{
    std::vector<Token> out;
    Tokenize(format, items, 0, out);
    return out;
}

bool NoPadding(char flag) { return flag == '-' || flag == '_'; }

// The picture letters of a date conversion; empty for anything else.
std::string DateFieldPicture(const Token& t)
{
    switch (t.conversion) {
    case 'd': return NoPadding(t.flag) ? "d" : "dd";
    case 'e': return "d";
    case 'm': return NoPadding(t.flag) ? "M" : "MM";
    case 'y': return "yy";
    case 'Y': return "yyyy";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'a': return "ddd";
    case 'A': return "dddd";
    default: return {};
    }
}

// Literal text as picture text: quoted when it holds letters that would
// otherwise read as fields; quote marks themselves cannot be carried.
std::string QuoteLiteral(const std::string& text)
{
    std::string plain;
    bool letters = false;
    for (char c : text) {
        if (c == '\'')
            continue;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            letters = true;
        plain += c;
    }
    return letters ? "'" + plain + "'" : plain;
}

// A picture from the date conversions of a format. Time conversions are
// dropped with the text around them: between two date fields only the text
// that directly followed the first one stays, so "%a %b %e %H:%M:%S %Y"
// becomes "ddd MMM d yyyy".
std::string PictureFromTokens(const std::vector<Token>& tokens)
{
    std::string picture;
    std::string afterLast;
    bool haveField = false;
    bool droppedSince = false;
    for (const Token& t : tokens) {
        if (!t.field) {
            if (haveField && !droppedSince)
                afterLast += t.literal;
            continue;
        }
        const std::string field = DateFieldPicture(t);
        if (field.empty()) {
            droppedSince = true;
            continue;
        }
        if (haveField)
            picture += QuoteLiteral(afterLast);
        picture += field;
        haveField = true;
        droppedSince = false;
        afterLast.clear();
    }
    if (haveField && !droppedSince)
        picture += QuoteLiteral(afterLast);
    return picture;
}

// The first character of the literal that follows the first token accepted
// by isField; empty when there is none.
template <typename Pred>
std::string SeparatorAfter(const std::vector<Token>& tokens, Pred isField)
{
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field && isField(tokens[i])) {
            if (i + 1 < tokens.size() && !tokens[i + 1].field)
                return CharAt(tokens[i + 1].literal, 0);
            return {};
        }
    }
    return {};
}

bool IsHour(const Token& t)
{
    return t.conversion == 'H' || t.conversion == 'k' || t.conversion == 'I' || t.conversion == 'l';
}

const Token* FirstHour(const std::vector<Token>& tokens)
{
    for (const Token& t : tokens)
        if (t.field && IsHour(t))
            return &t;
    return nullptr;
}

// ---- Pictures ------------------------------------------------------------

bool IsFieldLetter(char c) { return c == 'd' || c == 'M' || c == 'y'; }

// Positions of the field letters of a picture, quoted text skipped.
std::vector<std::size_t> FieldLetterPositions(std::string_view picture)
{
    std::vector<std::size_t> positions;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        if (picture[i] == '\'')
            quoted = !quoted;
        else if (!quoted && IsFieldLetter(picture[i]))
            positions.push_back(i);
    }
    return positions;
}

std::string Number(int value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

std::string TwoDigitYear(int fullYear) { return Number(((fullYear % 100) + 100) % 100, 2); }

template <std::size_t N>
const std::string& NameAt(const std::array<std::string, N>& names, int index)
{
    static const std::string none;
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[static_cast<std::size_t>(index)] : none;
}

// Copies the literal text of picture from i up to the next field letter.
std::size_t CopyLiteral(std::string_view picture, std::size_t i, std::string& out)
{
    bool quoted = false;
    for (; i < picture.size(); ++i) {
        const char c = picture[i];
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsFieldLetter(c))
            break;
        out += c;
    }
    return i;
}

std::size_t RunLength(std::string_view picture, std::size_t i)
{
    std::size_t n = 0;
    while (i + n < picture.size() && picture[i + n] == picture[i])
        ++n;
    return n;
}

bool LongDateFromPicture(const LocaleFormats& f, std::string_view picture, const std::tm& t, unsigned flags,
                         std::string& out)
{
    const bool dayName = (flags & kDateNoDayName) == 0;
    std::size_t i = 0;
    if (picture.substr(0, 3) == "ddd") {
        const std::size_t n = RunLength(picture, 0);
        std::string name = n >= 4 ? NameAt(f.dayFull, t.tm_wday) : NameAt(f.dayAbbrev, t.tm_wday);
        std::string literal;
        i = CopyLiteral(picture, n, literal);
        // Without the day name its separator would stand alone before the date.
        if (dayName)
            out += name + literal;
    }
    if (i >= picture.size() || !IsFieldLetter(picture[i]))
        return false;
    while (i < picture.size()) {
        const char letter = picture[i];
        const std::size_t n = RunLength(picture, i);
        switch (letter) {
        case 'M':
            if (n >= 4)
                out += NameAt(f.monthFull, t.tm_mon);
            else if (n == 3)
                out += NameAt(f.monthAbbrev, t.tm_mon);
            else
                out += Number(t.tm_mon + 1, static_cast<int>(n));
            break;
        case 'd':
            if (n >= 3) {
                if (dayName)
                    out += n >= 4 ? NameAt(f.dayFull, t.tm_wday) : NameAt(f.dayAbbrev, t.tm_wday);
            } else {
                out += Number(t.tm_mday, static_cast<int>(n));
            }
            break;
        default:  // 'y'
            out += n >= 4 ? Number(t.tm_year + 1900, 4) : TwoDigitYear(t.tm_year + 1900);
            break;
        }
        i = CopyLiteral(picture, i + n, out);
    }
    return true;
}

int DaysInMonth(int month, int year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

}  // namespace

// ---- Locale --------------------------------------------------------------

LocaleFormats LocaleFormatsFromPosix(const PosixTimeItems& items)
{
    LocaleFormats f;
    const std::vector<Token> date = Tokens(items.dateFormat, items);
    std::vector<Token> time = Tokens(items.timeFormat, items);
    if (!FirstHour(time))
        time = Tokens(items.timeFormatAmPm, items);

    if (const Token* hour = FirstHour(time)) {
        f.use24Hour = hour->conversion == 'H' || hour->conversion == 'k' ? 1 : 0;
        f.hourLeadingZero = (hour->conversion == 'H' || hour->conversion == 'I') && !NoPadding(hour->flag) ? 1 : 0;
        if (std::string sep = SeparatorAfter(time, IsHour); !sep.empty())
            f.timeSeparator = CutBytes(sep, kSeparatorBytes - 1);
    }
    if (std::string sep = SeparatorAfter(date, [](const Token& t) { return !DateFieldPicture(t).empty(); });
        !sep.empty())
        f.dateSeparator = CutBytes(sep, kSeparatorBytes - 1);
    f.amDesignator = CutBytes(items.am, kDesignatorBytes - 1);
    f.pmDesignator = CutBytes(items.pm, kDesignatorBytes - 1);

    if (std::string picture = PictureFromTokens(date); !picture.empty())
        f.shortDatePicture = CutBytes(picture, kShortPictureBytes - 1);
    if (std::string picture = PictureFromTokens(Tokens(items.dateTimeFormat, items)); !picture.empty())
        f.longDatePicture = CutBytes(picture, kLongPictureBytes - 1);

    for (std::size_t i = 0; i < 7; ++i) {
        if (!items.dayAbbrev[i].empty())
            f.dayAbbrev[i] = CutChars(items.dayAbbrev[i], kDayAbbrevChars);
        if (!items.dayFull[i].empty())
            f.dayFull[i] = CutChars(items.dayFull[i], kNameChars);
    }
    for (std::size_t i = 0; i < 12; ++i) {
        if (!items.monthAbbrev[i].empty())
            f.monthAbbrev[i] = CutChars(items.monthAbbrev[i], kNameChars);
        if (!items.monthFull[i].empty())
            f.monthFull[i] = CutChars(items.monthFull[i], kNameChars);
    }
    return f;
}

LocaleFormats ReadLocaleFormats(const char* localeName)
{
    locale_t locale = ::newlocale(LC_TIME_MASK, localeName ? localeName : "", static_cast<locale_t>(nullptr));
    if (!locale)
        return LocaleFormats{};
    auto item = [locale](nl_item what) {
        const char* text = ::nl_langinfo_l(what, locale);
        return std::string(text ? text : "");
    };
    PosixTimeItems items;
    items.dateFormat = item(D_FMT);
    items.timeFormat = item(T_FMT);
    items.timeFormatAmPm = item(T_FMT_AMPM);
    items.dateTimeFormat = item(D_T_FMT);
    items.am = item(AM_STR);
    items.pm = item(PM_STR);
    for (int i = 0; i < 7; ++i) {
        items.dayAbbrev[static_cast<std::size_t>(i)] = item(ABDAY_1 + i);
        items.dayFull[static_cast<std::size_t>(i)] = item(DAY_1 + i);
    }
    for (int i = 0; i < 12; ++i) {
        items.monthAbbrev[static_cast<std::size_t>(i)] = item(ABMON_1 + i);
        items.monthFull[static_cast<std::size_t>(i)] = item(MON_1 + i);
    }
    ::freelocale(locale);
    return LocaleFormatsFromPosix(items);
}

void LoadLocaleFormats()
{
    State& s = S();
    s.formats = s.source ? s.source() : ReadLocaleFormats("");
}

const LocaleFormats& CurrentLocaleFormats() { return S().formats; }

void SetLocaleFormatsSource(std::function<LocaleFormats()> source) { S().source = std::move(source); }

void ResetDateFormatsForTests() { S() = State{}; }

// ---- Pictures ------------------------------------------------------------

ShortDateOrder ShortDateOrderOf(std::string_view picture)
{
    const std::vector<std::size_t> positions = FieldLetterPositions(picture);
    if (positions.empty())
        return kOrderMonthDayYear;
    const char first = picture[positions.front()];
    char second = 0;
    for (std::size_t p : positions) {
        if (picture[p] != first) {
            second = picture[p];
            break;
        }
    }
    switch (first) {
    case 'y':
        if (second == 'M') return kOrderYearMonthDay;
        if (second == 'd') return kOrderYearDayMonth;
        break;
    case 'M':
        if (second == 'd') return kOrderMonthDayYear;
        if (second == 'y') return kOrderMonthYearDay;
        break;
    case 'd':
        if (second == 'M') return kOrderDayMonthYear;
        if (second == 'y') return kOrderDayYearMonth;
        break;
    default: break;
    }
    return kOrderMonthDayYear;
}

std::string ShortDateSeparatorOf(std::string_view picture)
{
    const std::vector<std::size_t> positions = FieldLetterPositions(picture);
    if (positions.empty())
        return {};
    const std::size_t first = positions.front();
    return CharAt(picture, first + RunLength(picture, first));
}

// ---- Formatting ----------------------------------------------------------

std::string FormatShortDate(const LocaleFormats& f, const std::tm& t)
{
    const std::string_view picture = f.shortDatePicture;
    const bool longYear = picture.find("yyy") != std::string_view::npos;
    const std::string day = Number(t.tm_mday, picture.find("dd") != std::string_view::npos ? 2 : 1);
    const std::string month = Number(t.tm_mon + 1, picture.find("MM") != std::string_view::npos ? 2 : 1);
    const std::string year = longYear ? Number(t.tm_year + 1900, 4) : TwoDigitYear(t.tm_year + 1900);
    const std::string sep = ShortDateSeparatorOf(picture);
    const std::string* order[3];
    switch (ShortDateOrderOf(picture)) {
    case kOrderYearMonthDay: order[0] = &year, order[1] = &month, order[2] = &day; break;
    case kOrderYearDayMonth: order[0] = &year, order[1] = &day, order[2] = &month; break;
    case kOrderMonthYearDay: order[0] = &month, order[1] = &year, order[2] = &day; break;
    case kOrderDayMonthYear: order[0] = &day, order[1] = &month, order[2] = &year; break;
    case kOrderDayYearMonth: order[0] = &day, order[1] = &year, order[2] = &month; break;
    default: order[0] = &month, order[1] = &day, order[2] = &year; break;
    }
    return *order[0] + sep + *order[1] + sep + *order[2];
}

std::string FormatLongDate(const LocaleFormats& f, const std::tm& t, unsigned flags)
{
    std::string out;
    if (!LongDateFromPicture(f, f.longDatePicture, t, flags, out)) {
        out.clear();
        LongDateFromPicture(f, LocaleFormats{}.longDatePicture, t, flags, out);
    }
    return out;
}

std::string FormatTimeWith(const LocaleFormats& f, const std::tm& t, unsigned flags)
{
    const bool twelveHour = (flags & kTime24Hour) == 0 && f.use24Hour == 0;
    int hour = t.tm_hour;
    if (twelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    std::string out = Number(hour, f.hourLeadingZero ? 2 : 1);
    out += f.timeSeparator + Number(t.tm_min, 2);
    if ((flags & kTimeNoSeconds) == 0)
        out += f.timeSeparator + Number(t.tm_sec, 2);
    if (twelveHour)
        out += " " + (t.tm_hour < 12 ? f.amDesignator : f.pmDesignator);
    return out;
}

std::string FormatDate(const std::tm& time, unsigned flags)
{
    LoadLocaleFormats();
    const LocaleFormats& f = CurrentLocaleFormats();
    return (flags & kDateShort) ? FormatShortDate(f, time) : FormatLongDate(f, time, flags);
}

std::string FormatTime(const std::tm& time, unsigned flags)
{
    LoadLocaleFormats();
    return FormatTimeWith(CurrentLocaleFormats(), time, flags);
}

// ---- Parsing -------------------------------------------------------------

int ParseDateWith(const LocaleFormats& f, std::string_view text, std::int32_t* time)
{
    if (text.size() > kParseMaxChars)
        return 0;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    auto number = [&](int& value) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            if (value > kParseNumberCap)
                value = kParseNumberCap;
            ++i;
        }
        return true;
    };
    auto separator = [&] {
        if (i >= text.size() || (text[i] != '/' && text[i] != '-'))
            return false;
        ++i;
        return true;
    };
    int n[3] = {};
    skipBlanks();
    if (!number(n[0]))
        return 0;
    for (int k = 1; k < 3; ++k) {
        skipBlanks();
        if (!separator())
            return 0;
        skipBlanks();
        if (!number(n[k]))
            return 0;
    }
    skipBlanks();
    if (i != text.size())
        return 0;

    int day = 0;
    int month = 0;
    int year = 0;
    switch (ShortDateOrderOf(f.shortDatePicture)) {
    case kOrderYearMonthDay: year = n[0], month = n[1], day = n[2]; break;
    case kOrderYearDayMonth: year = n[0], day = n[1], month = n[2]; break;
    case kOrderMonthYearDay: month = n[0], year = n[1], day = n[2]; break;
    case kOrderDayMonthYear: day = n[0], month = n[1], year = n[2]; break;
    case kOrderDayYearMonth: day = n[0], year = n[1], month = n[2]; break;
    default: month = n[0], day = n[1], year = n[2]; break;
    }
    if (year < 100)
        year += kTwoDigitYearBase;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
        return 0;

    if (year < kFirstYear) {
        year = kFirstYear, month = 1, day = 1;
    } else if (year >= kLastYear) {
        if (month != 1 || day > kLastJanuaryDay)
            day = kLastJanuaryDay;
        year = kLastYear, month = 1;
    }

    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_isdst = -1;
    const std::time_t value = std::mktime(&t);
    if (value == static_cast<std::time_t>(-1))
        return 0;
    *time = static_cast<std::int32_t>(value);
    return 1;
}

int ParseDate(std::string_view text, std::int32_t* time)
{
    LoadLocaleFormats();
    return ParseDateWith(CurrentLocaleFormats(), text, time);
}
