/*
 * Compiles a resource script into binary records and lays them out as one pack. A Compiler feeds
 * each script through its own Lexer, turns every statement into bytes with a Writer and stores
 * them under type and id; bitmaps and cursors go through the picture functions. Names from #define
 * collect in one table across scripts and headers, and a name must be defined before it is used.
 * CheckManifest and BuildPack work on the finished result. Script errors end the run at the first
 * one as a CompileError with file and line, while missing menu prompts only gather as warnings.
 */
#include "devtools/rescomp/rc_compiler.h"

#include "devtools/rescomp/picture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

namespace rescomp {

namespace {

// A picture or script above this is a mistake, not a resource.
constexpr std::uintmax_t kMaxInputFileBytes = 64u * 1024u * 1024u;
// Counts the script files open at once, the main script included, so fifteen can be nested below
// it. Headers do not count, because their own includes are not followed.
constexpr int kMaxIncludeDepth = 16;

// Win32 styles the templates may name; the numeric values are the system's, so
// every style test in the dialog code keeps its meaning.
const std::unordered_map<std::string, std::int64_t>& BuiltinNames()
{
    // Built on the first call and shared afterwards, so the reference handed out stays valid for
    // the rest of the run.
    static const std::unordered_map<std::string, std::int64_t> table = [] {
        std::unordered_map<std::string, std::int64_t> t = {
            // Window styles.
            {"WS_OVERLAPPED", 0}, {"WS_TILED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
            {"WS_MINIMIZE", 0x20000000}, {"WS_ICONIC", 0x20000000}, {"WS_VISIBLE", 0x10000000},
            {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
            {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000},
            {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
            {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_SIZEBOX", 0x00040000},
            {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
            {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_POPUPWINDOW", 0x80880000}, {"WS_OVERLAPPEDWINDOW", 0x00CF0000},
            {"WS_TILEDWINDOW", 0x00CF0000},
            // Extended window styles.
            {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
            {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_MDICHILD", 0x40},
            {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
            {"WS_EX_CONTEXTHELP", 0x400}, {"WS_EX_LEFT", 0}, {"WS_EX_RIGHT", 0x1000}, {"WS_EX_LTRREADING", 0},
            {"WS_EX_RTLREADING", 0x2000}, {"WS_EX_LEFTSCROLLBAR", 0x4000}, {"WS_EX_RIGHTSCROLLBAR", 0},
            {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
            {"WS_EX_OVERLAPPEDWINDOW", 0x300}, {"WS_EX_PALETTEWINDOW", 0x188},
            // Dialog styles.
            {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
            {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
            {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
            {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
            // Buttons.
            {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
            {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
            {"BS_USERBUTTON", 0x8}, {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
            {"BS_RIGHTBUTTON", 0x20}, {"BS_TEXT", 0}, {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100},
            {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800},
            {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000}, {"BS_NOTIFY", 0x4000},
            {"BS_FLAT", 0x8000},
            // Edits.
            {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
            {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
            {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
            {"ES_NUMBER", 0x2000},
            // Statics.
            {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
            {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
            {"SS_WHITEFRAME", 0x9}, {"SS_USERITEM", 0xA}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC},
            {"SS_OWNERDRAW", 0xD}, {"SS_BITMAP", 0xE}, {"SS_ENHMETAFILE", 0xF}, {"SS_ETCHEDHORZ", 0x10},
            {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12}, {"SS_VERTICAL", 0x20}, {"SS_NOPREFIX", 0x80},
            {"SS_NOTIFY", 0x100},
            {"SS_CENTERIMAGE", 0x200}, {"SS_RIGHTJUST", 0x400}, {"SS_REALSIZEIMAGE", 0x800}, {"SS_SUNKEN", 0x1000},
            {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000}, {"SS_WORDELLIPSIS", 0xC000},
            // Combo boxes.
            {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
            {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_OEMCONVERT", 0x80},
            {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400},
            {"CBS_DISABLENOSCROLL", 0x800}, {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000},
            // List boxes.
            {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
            {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
            {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
            {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
            {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000}, {"LBS_STANDARD", 0xA00003},
            // Scroll bars.
            {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1}, {"SBS_TOPALIGN", 0x2}, {"SBS_LEFTALIGN", 0x2},
            {"SBS_BOTTOMALIGN", 0x4}, {"SBS_RIGHTALIGN", 0x4}, {"SBS_SIZEBOX", 0x8}, {"SBS_SIZEGRIP", 0x10},
            // Trackbars, up-down controls, progress bars.
            {"TBS_HORZ", 0x0}, {"TBS_BOTTOM", 0x0}, {"TBS_RIGHT", 0x0}, {"TBS_AUTOTICKS", 0x1}, {"TBS_VERT", 0x2},
            {"TBS_TOP", 0x4}, {"TBS_LEFT", 0x4}, {"TBS_BOTH", 0x8}, {"TBS_NOTICKS", 0x10},
            {"TBS_ENABLESELRANGE", 0x20}, {"TBS_FIXEDLENGTH", 0x40}, {"TBS_NOTHUMB", 0x80}, {"TBS_TOOLTIPS", 0x100},
            {"UDS_WRAP", 0x1}, {"UDS_SETBUDDYINT", 0x2}, {"UDS_ALIGNRIGHT", 0x4}, {"UDS_ALIGNLEFT", 0x8},
            {"UDS_AUTOBUDDY", 0x10}, {"UDS_ARROWKEYS", 0x20}, {"UDS_HORZ", 0x40}, {"UDS_NOTHOUSANDS", 0x80},
            {"PBS_SMOOTH", 0x1}, {"PBS_VERTICAL", 0x4},
            // User items (our own).
            {"UIS_GRID", 0x1},
            // Virtual keys for accelerator tables.
            {"VK_BACK", 0x08}, {"VK_TAB", 0x09}, {"VK_CLEAR", 0x0C}, {"VK_RETURN", 0x0D}, {"VK_SHIFT", 0x10},
            {"VK_CONTROL", 0x11}, {"VK_MENU", 0x12}, {"VK_PAUSE", 0x13}, {"VK_CAPITAL", 0x14},
            {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20}, {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23},
            {"VK_HOME", 0x24}, {"VK_LEFT", 0x25}, {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28},
            {"VK_SELECT", 0x29}, {"VK_PRINT", 0x2A}, {"VK_SNAPSHOT", 0x2C}, {"VK_INSERT", 0x2D},
            {"VK_DELETE", 0x2E}, {"VK_HELP", 0x2F}, {"VK_MULTIPLY", 0x6A}, {"VK_ADD", 0x6B},
            {"VK_SEPARATOR", 0x6C}, {"VK_SUBTRACT", 0x6D}, {"VK_DECIMAL", 0x6E}, {"VK_DIVIDE", 0x6F},
            {"VK_NUMLOCK", 0x90}, {"VK_SCROLL", 0x91}, {"VK_OEM_PLUS", 0xBB}, {"VK_OEM_MINUS", 0xBD},
        };
        // The digit keys run in sequence from 0x60, so VK_NUMPAD9 is 0x69.
        for (int i = 0; i <= 9; ++i)
            t["VK_NUMPAD" + std::to_string(i)] = 0x60 + i;
        // Counting starts at 1, hence the base one below the first key: VK_F1 is 0x70 and VK_F24
        // is 0x87.
        for (int i = 1; i <= 24; ++i)
            t["VK_F" + std::to_string(i)] = 0x6F + i;
        return t;
    }();
    return table;
}

// Held in 64 bits like every value of the compiler, so that 0x80000000 stays positive when styles
// are combined; they are cut to 32 bits only when a style is finished.
constexpr std::int64_t kWsChild = 0x40000000;
constexpr std::int64_t kWsVisible = 0x10000000;
constexpr std::int64_t kWsPopup = 0x80000000;
constexpr std::int64_t kWsBorder = 0x00800000;
constexpr std::int64_t kWsSysMenu = 0x00080000;
constexpr std::int64_t kWsCaption = 0x00C00000;
constexpr std::int64_t kWsGroup = 0x00020000;
constexpr std::int64_t kWsTabStop = 0x00010000;
constexpr std::int64_t kDsSetFont = 0x40;

// Control keywords with the class and default style the resource-script
// language gives them.
struct ControlKeyword {
    // Written in capitals, because the dialog parser compares it with the upper-cased word of the
    // script.
    const char* keyword;
    const char* className;
    // The bits this keyword adds to the child and visible bits that every control gets. PUSHBUTTON
    // therefore starts from 0x50010000: child 0x40000000, visible 0x10000000 and tab stop
    // 0x00010000.
    std::int64_t style;
    // Says whether a quoted text and a comma stand before the control's id. A wrong value here
    // would make the parser look for the id in the wrong place.
    bool hasText;
};

// The low digits are the button, static, combo or list type of the class, the rest window style
// bits. A script may add bits or take these away with NOT.
constexpr ControlKeyword kControlKeywords[] = {
    {"LTEXT", "Static", 0x0 | kWsGroup, true},
    {"RTEXT", "Static", 0x2 | kWsGroup, true},
    {"CTEXT", "Static", 0x1 | kWsGroup, true},
    {"PUSHBUTTON", "Button", 0x0 | kWsTabStop, true},
    {"DEFPUSHBUTTON", "Button", 0x1 | kWsTabStop, true},
    {"CHECKBOX", "Button", 0x2 | kWsTabStop, true},
    {"AUTOCHECKBOX", "Button", 0x3 | kWsTabStop, true},
    {"RADIOBUTTON", "Button", 0x4, true},
    {"AUTORADIOBUTTON", "Button", 0x9, true},
    {"GROUPBOX", "Button", 0x7, true},
    {"ICON", "Static", 0x3, true},
    {"EDITTEXT", "Edit", 0x0 | kWsBorder | kWsTabStop, false},
    {"COMBOBOX", "ComboBox", 0x1 | kWsTabStop, false},
    {"LISTBOX", "ListBox", 0x1 | kWsBorder, false},
    {"SCROLLBAR", "ScrollBar", 0x0, false},
};

// Class names of generic controls: the system's names and short aliases, each
// written the one way the dialog code compares against. Other names pass as
// given (classes the program registers itself).
constexpr std::pair<const char*, const char*> kClassAliases[] = {
    {"button", "Button"},
    {"edit", "Edit"},
    {"static", "Static"},
    {"listbox", "ListBox"},
    {"scrollbar", "ScrollBar"},
    {"combobox", "ComboBox"},
    {"msctls_trackbar32", "msctls_trackbar32"},
    {"trackbar", "msctls_trackbar32"},
    {"msctls_updown32", "msctls_updown32"},
    {"updown", "msctls_updown32"},
    {"msctls_progress32", "msctls_progress32"},
    {"progress", "msctls_progress32"},
    {"useritem", "UserItem"},
};

// The cast to unsigned char matters: toupper has undefined behaviour for the negative values that
// bytes of UTF-8 text take where char is signed.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Used for comparisons only, on class names and file extensions; the spelling given in the script
// is kept where it is stored.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Line of the first byte that is not part of well-formed UTF-8, or 0.
int FirstInvalidUtf8Line(const std::string& text)
{
    // Lines count from 1, which leaves 0 free to mean that the text is well formed; callers use
    // the result directly as a condition.
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            ++line;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        std::uint32_t cp;
        // The lead bytes C0 and C1 are left out, as they could only begin an overlong form of an
        // ASCII character. A stray continuation byte falls through to the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return line;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is caught before anything is read past it.
        if (i + extra >= text.size())
            return line;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return line;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The bytes can have the right shape and still be invalid. E0 80 80 decodes to 0, an
        // overlong form; F4 90 80 80 gives 0x110000, beyond the last code point; and the surrogate
        // range is refused as well.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return line;
        i += extra + 1;
    }
    return 0;
}

// Decimal or 0x hexadecimal, with the optional L/U suffixes of resource scripts.
std::optional<std::int64_t> ParseNumber(const std::string& s)
{
    // No sign is accepted here, callers deal with it. A leading zero does not mean octal: 010 is
    // ten.
    std::size_t i = 0;
    int base = 10;
    // The length test leaves a bare "0x" to the decimal branch, where it reads the 0, meets the x
    // and is refused as a bad suffix.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        value = value * base + d;
        // Checked after every digit, so the value is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit arithmetic cannot overflow. 4294967295 is accepted,
        // 4294967296 is not.
        if (value > 0xFFFFFFFFll)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    // Suffix letters may come in any number and order, as in 10UL, and have no effect on the
    // value. Anything else after the digits makes the whole text malformed.
    for (; i < s.size(); ++i) {
        if (s[i] != 'L' && s[i] != 'l' && s[i] != 'U' && s[i] != 'u')
            return std::nullopt;
    }
    return value;
}

bool ReadWholeFile(const fs::path& file, std::string& out)
{
    // The size is asked for first, so an oversized file is refused before it is read into memory.
    // An empty file is a success with empty text.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxInputFileBytes)
        return false;
    // Binary mode keeps the bytes exactly as stored, which the cursor statement needs: it copies a
    // PNG file into its record through this function.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// ---------------------------------------------------------------------------
// Tokens.

struct Token {
    // A default token is End, which is what the lexer returns once the text is used up.
    enum Kind { End, Ident, Number, String, Punct, Directive } kind = End;
    std::string text;  // identifier, decoded string, punctuation, directive body
    // Set for Number tokens only; the value of a name is looked up by the compiler, not by the
    // lexer.
    std::int64_t value = 0;
    // The line the token starts on, counted from 1. Error messages and duplicate reports use it.
    int line = 0;
};

// Splits one file's text into tokens as they are asked for, with a single token of look-ahead.
// Each open file has its own Lexer, so a script's position is kept while a file it includes is
// being compiled.
class Lexer {
public:
    Lexer(std::string file, std::string text) : file_(std::move(file)), text_(std::move(text)) {}

    const std::string& file() const { return file_; }

    // Lexes only when no token is waiting, so repeated calls give the same one. The reference is
    // to the look-ahead slot and its contents change when a further token is lexed; callers that
    // read on must copy it.
    const Token& peek()
    {
        if (!peeked_) {
            next_ = lex();
            peeked_ = true;
        }
        return next_;
    }

    // Returns a copy, so a caller can keep the token while it peeks at those that follow.
    Token next()
    {
        peek();
        peeked_ = false;
        return next_;
    }

    // Being marked as not returning, it can stand as the last statement of a function that has to
    // return a value, as in lex and primary.
    [[noreturn]] void fail(int line, const std::string& message) const { throw CompileError(file_, line, message); }

private:
    // The line start flag is set only by a line break outside block comments. A directive may
    // therefore follow a comment at the start of its line, but not a comment that began behind
    // another token on an earlier line.
    void skipSpaceAndComments()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                atLineStart_ = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                // Stops in front of the line break, so the newline branch above counts it and
                // marks the line start.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
                // Remembered because the message for an unclosed comment should name the line
                // where it opens, not the end of the file.
                const int startLine = line_;
                pos_ += 2;
                while (pos_ + 1 < text_.size() && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) {
                    if (text_[pos_] == '\n')
                        ++line_;
                    ++pos_;
                }
                if (pos_ + 1 >= text_.size())
                    fail(startLine, "unterminated comment");
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    Token lex()
    {
        skipSpaceAndComments();
        Token t;
        // Taken after blanks and comments are skipped, so it is the token's own line. At the end
        // of the text the position no longer moves, and further calls keep giving End.
        t.line = line_;
        if (pos_ >= text_.size())
            return t;
        // Saved before the flag is cleared, as the '#' test below still needs to know whether this
        // token is the first of its line.
        const bool lineStart = atLineStart_;
        atLineStart_ = false;
        const char c = text_[pos_];
        if (c == '#') {
            if (!lineStart)
                fail(line_, "'#' must begin a line");
            // A directive takes the rest of its line as raw text, which the compiler splits
            // itself. The line break is left for the next call, so that it is counted.
            std::size_t end = text_.find('\n', pos_);
            if (end == std::string::npos)
                end = text_.size();
            t.kind = Token::Directive;
            t.text = text_.substr(pos_ + 1, end - pos_ - 1);
            const auto comment = t.text.find("//");
            if (comment != std::string::npos)
                t.text.resize(comment);
            pos_ = end;
            return t;
        }
        // The wide-string prefix is accepted and dropped; L"abc" and "abc" give the same token.
        // The lexer moves onto the quote, where lexString expects to start.
        if (c == '"' || (c == 'L' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"')) {
            if (c == 'L')
                ++pos_;
            t.kind = Token::String;
            t.text = lexString();
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = pos_;
            // Letters and underscores are taken in as well, so that hexadecimal digits and
            // suffixes are read, and 12ab is reported as one malformed number instead of splitting
            // into a number and a name.
            while (pos_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                ++pos_;
            t.kind = Token::Number;
            t.text = text_.substr(start, pos_ - start);
            const auto value = ParseNumber(t.text);
            if (!value)
                fail(line_, "malformed number '" + t.text + "'");
            t.value = *value;
            return t;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const std::size_t start = pos_;
            while (pos_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
                ++pos_;
            t.kind = Token::Ident;
            t.text = text_.substr(start, pos_ - start);
            return t;
        }
        // Each of these characters is a token by itself; there are no operators of two characters.
        if (std::string_view(",|()+-~{}").find(c) != std::string_view::npos) {
            ++pos_;
            t.kind = Token::Punct;
            t.text = std::string(1, c);
            return t;
        }
        fail(line_, std::string("unexpected character '") + c + "'");
    }

    // Entered with the position on the opening quote and left just behind the closing one. Bytes
    // outside escapes are copied unchanged, so UTF-8 text passes through as it stands.
    std::string lexString()
    {
        const int startLine = line_;
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            // A raw line break ends the string with an error, so a forgotten quote is reported on
            // its own line and does not swallow the rest of the script. A line break in the text
            // is written \n.
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                fail(startLine, "unterminated string");
            const char c = text_[pos_++];
            if (c == '"') {
                // A doubled quote stands for one quote character.
                if (pos_ < text_.size() && text_[pos_] == '"') {
                    // The script text "say ""hi""" thus yields: say "hi". Only a quote without a
                    // second one directly behind it closes the string.
                    out += '"';
                    ++pos_;
                    continue;
                }
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail(startLine, "unterminated string");
            const char e = text_[pos_++];
            // Only these escapes are known. A path such as "res\pic.png" fails at \p, so a
            // backslash meant literally has to be doubled.
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            default: fail(line_, std::string("unknown escape '\\") + e + "' in string");
            }
        }
    }

    std::string file_;
    std::string text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    // True until the first token of a line is taken; it starts true so that a directive can open
    // the file.
    bool atLineStart_ = true;
    bool peeked_ = false;
    Token next_;
};

// ---------------------------------------------------------------------------
// Binary records.

class Writer {
public:
    // Keeps the low eight bits only; u16 and u32 rely on that to cut out their bytes.
    void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    // Low byte first on every host, and u32 is two of these, low half first: 0x12345678 is written
    // 78 56 34 12.
    void u16(std::uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
    // The prefix counts bytes, not characters, and no terminator follows, so a reader has to go by
    // the length. An empty string is four zero bytes.
    void text(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    // Open to callers, which move the finished record out or append it to another Writer.
    std::vector<std::uint8_t> bytes;
};

// One line of a menu. A command has text and id, a popup has text and items with its id left 0,
// and a separator has nothing but its flag.
struct MenuItem {
    std::uint16_t flags = 0;
    std::uint32_t id = 0;
    std::string text;
    std::vector<MenuItem> items;
};

// Writes a 16-bit count and then the items, each as flags, id and text. The items of a popup
// follow directly behind its text in the same form, so a reader has to go by the popup flag to
// know that a nested list comes next.
void WriteMenuItems(Writer& w, const std::vector<MenuItem>& items)
{
    w.u16(static_cast<std::uint32_t>(items.size()));
    for (const MenuItem& item : items) {
        w.u16(item.flags);
        w.u32(item.id);
        w.text(item.text);
        if (item.flags & kMenuPopup)
            WriteMenuItems(w, item.items);
    }
}

// ---------------------------------------------------------------------------
// The compiler proper.

struct Symbol {
    // Negative values are kept as such, since #define accepts them; each use checks the value
    // against its own range.
    std::int64_t value;
    // File and line of the first definition, quoted when a later one disagrees with it.
    std::string where;
};

// A command id as met in a menu. It is kept until the end of the run because the string with its
// prompt may come after the menu, even in another file.
struct MenuCommandUse {
    std::uint32_t id;
    std::string file;
    int line;
};

// Holds the state of a single compilation, which nested files share. It is meant for one run: run
// moves the result out, and after an exception the include stack is left as it was.
class Compiler {
public:
    CompileResult run(const fs::path& script)
    {
        // The empty file name marks the main script, which has no #include line to blame when it
        // cannot be read.
        compileFile(script, "", 0);
        // Runs only after every file is compiled. Each use is checked separately, so an id without
        // a string that appears in two menus gives two warnings.
        for (const MenuCommandUse& use : menuCommands_) {
            if (!result_.resources.count({static_cast<std::uint16_t>(ResourceType::String), use.id}))
                result_.warnings.push_back(use.file + ":" + std::to_string(use.line) + ": warning: menu command " +
                                           std::to_string(use.id) + " has no prompt string");
        }
        // The result is a member, which a plain return would copy along with all the resource
        // bytes.
        return std::move(result_);
    }

private:
    void compileFile(const fs::path& file, const std::string& fromFile, int fromLine)
    {
        const std::string name = file.lexically_normal().string();
        std::string text;
        if (!ReadWholeFile(file, text)) {
            if (fromFile.empty())
                throw CompileError(name, 0, "cannot read the file");
            throw CompileError(fromFile, fromLine, "cannot read included file \"" + name + "\"");
        }
        // Done before lexing, so that the lexer can pass bytes through and the strings stored in
        // the pack are well-formed UTF-8.
        if (const int bad = FirstInvalidUtf8Line(text))
            throw CompileError(name, bad, "invalid UTF-8");
        Lexer lexer(name, std::move(text));
        // Put on the stack before the first statement, so that a script which includes itself
        // directly is found too.
        includeStack_.push_back(fs::weakly_canonical(file));
        // Statements get this file's own directory, so relative picture and include paths are
        // resolved from the file they stand in, not from the main script.
        while (lexer.peek().kind != Token::End)
            statement(lexer, file.parent_path());
        includeStack_.pop_back();
    }

    // Takes only #define lines out of a C or C++ header and passes over everything else.
    // Conditionals are not evaluated: a #define counts whichever #if surrounds it, and two
    // branches giving one name different values end in a redefinition error.
    void readHeader(const fs::path& file, const std::string& fromFile, int fromLine)
    {
        const std::string name = file.lexically_normal().string();
        std::string text;
        if (!ReadWholeFile(file, text))
            throw CompileError(fromFile, fromLine, "cannot read included file \"" + name + "\"");
        if (const int bad = FirstInvalidUtf8Line(text))
            throw CompileError(name, bad, "invalid UTF-8");
        // Block comments are blanked out (line breaks kept) so that the lines
        // keep their numbers.
        for (std::size_t p = text.find("/*"); p != std::string::npos; p = text.find("/*", p)) {
            const std::size_t end = text.find("*/", p + 2);
            if (end == std::string::npos)
                throw CompileError(name, 1 + static_cast<int>(std::count(text.begin(), text.begin() + p, '\n')),
                                   "unterminated comment");
            for (std::size_t k = p; k < end + 2; ++k)
                if (text[k] != '\n')
                    text[k] = ' ';
            p = end + 2;
        }
        std::istringstream in(text);
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // Without this cut, the note behind a value would be read as part of the value and
            // make the number malformed.
            const auto comment = line.find("//");
            if (comment != std::string::npos)
                line.resize(comment);
            std::istringstream words(line);
            std::string hash;
            if (!(words >> hash))
                continue;
            if (hash == "#define") {
                define(words, name, number);
            } else if (hash == "#") {
                // Covers the spelling with blanks between the hash and the word, which splits into
                // two words here.
                std::string directive;
                if (words >> directive && directive == "define")
                    define(words, name, number);
            }
        }
    }

    // "NAME value" after "#define"; a name without a value (an include guard)
    // defines nothing.
    void define(std::istringstream& words, const std::string& file, int line)
    {
        // Shared by scripts and headers; the stream stands just behind the word "define". Names
        // are kept with their case.
        std::string symbol;
        if (!(words >> symbol))
            throw CompileError(file, line, "#define without a name");
        if (symbol.find('(') != std::string::npos)
            throw CompileError(file, line, "macros with arguments are not supported");
        std::string rest;
        std::getline(words, rest);
        // When only blanks are left, the first search finds nothing and the erase empties the
        // text. The second search then also finds nothing, and adding 1 wraps to 0, which is valid
        // for an empty string.
        rest.erase(0, rest.find_first_not_of(" \t\r"));
        rest.erase(rest.find_last_not_of(" \t\r") + 1);
        if (rest.empty())
            return;
        // "(value)" and "-value" are accepted as the usual header forms.
        while (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')')
            rest = rest.substr(1, rest.size() - 2);
        // The sign is looked for after the brackets are gone, so (-5) is accepted. In -(5) the
        // brackets stay in place behind the sign and the value is refused.
        bool negative = false;
        if (!rest.empty() && rest[0] == '-') {
            negative = true;
            rest.erase(0, 1);
        }
        // The value is one number or one name already known. Arithmetic is not worked out here, so
        // a value such as BASE + 1 is refused.
        std::optional<std::int64_t> value = ParseNumber(rest);
        if (!value)
            value = lookup(rest);
        if (!value)
            throw CompileError(file, line, "malformed number '" + rest + "' in #define " + symbol);
        const std::int64_t v = negative ? -*value : *value;
        const std::string where = file + ":" + std::to_string(line);
        // An existing entry is left as it is. Defining a name again with the same value is
        // allowed, which lets several scripts include one header; a different value is an error,
        // as earlier uses already took the old one.
        auto [it, inserted] = symbols_.emplace(symbol, Symbol{v, where});
        if (!inserted && it->second.value != v)
            throw CompileError(file, line, symbol + " redefined (first defined at " + it->second.where + ")");
    }

    // A name's value: the scripts' own definitions first, then the fixed table.
    std::optional<std::int64_t> lookup(const std::string& name) const
    {
        // Searched first, so a script can give a name of the fixed table another value. The match
        // is case-sensitive, unlike that of keywords.
        if (auto it = symbols_.find(name); it != symbols_.end())
            return it->second.value;
        if (auto it = BuiltinNames().find(name); it != BuiltinNames().end())
            return it->second;
        return std::nullopt;
    }

    // Handles #define and #include, the only directives a script may use. The token's text begins
    // behind the hash, so "# include" works as well.
    void directive(Lexer& lx, const Token& t, const fs::path& dir)
    {
        std::istringstream words(t.text);
        std::string what;
        words >> what;
        if (what == "define") {
            define(words, lx.file(), t.line);
            return;
        }
        if (what != "include")
            lx.fail(t.line, "unsupported directive '#" + what + "'");
        std::string rest;
        std::getline(words, rest);
        rest.erase(0, rest.find_first_not_of(" \t"));
        rest.erase(rest.find_last_not_of(" \t\r") + 1);
        // The length test keeps a single quote character from passing as both the opening and the
        // closing one. Names in angle brackets are refused, as there is no search path.
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
            lx.fail(t.line, "#include needs a file name in double quotes");
        const fs::path target = dir / rest.substr(1, rest.size() - 2);
        // The extension, in either case, decides how the file is read: .h and .hpp give only their
        // definitions, anything else is compiled as a script.
        const std::string ext = Lower(target.extension().string());
        if (ext == ".h" || ext == ".hpp") {
            readHeader(target, lx.file(), t.line);
            return;
        }
        std::error_code ec;
        // Brought to one form so that two spellings of a path, such as a.rc and sub/../a.rc,
        // compare equal with the stack.
        const fs::path canonical = fs::weakly_canonical(target, ec);
        // Only files still open are searched. Including a script a second time after it has ended
        // is not a cycle; its resources are then refused as duplicates.
        if (std::find(includeStack_.begin(), includeStack_.end(), canonical) != includeStack_.end())
            lx.fail(t.line, "\"" + target.lexically_normal().string() + "\" includes itself");
        if (static_cast<int>(includeStack_.size()) >= kMaxIncludeDepth)
            lx.fail(t.line, "#include nests too deep");
        compileFile(target, lx.file(), t.line);
    }

    // --- Token helpers --------------------------------------------------------

    static bool isWord(const Token& t, const char* word) { return t.kind == Token::Ident && Upper(t.text) == word; }
    static bool isPunct(const Token& t, char c) { return t.kind == Token::Punct && t.text[0] == c; }

    static std::string describe(const Token& t)
    {
        switch (t.kind) {
        case Token::End: return "end of file";
        case Token::String: return "string \"" + t.text + "\"";
        case Token::Directive: return "#" + t.text;
        default: return "'" + t.text + "'";
        }
    }

    // The context completes the sentence "expected ',' ...", so callers word it as a place, not as
    // a full message.
    void expectPunct(Lexer& lx, char c, const char* context)
    {
        const Token t = lx.next();
        if (!isPunct(t, c))
            lx.fail(t.line, std::string("expected '") + c + "' " + context + ", found " + describe(t));
    }

    // Consumes the token only on a match, which lets callers try several characters in turn.
    bool acceptPunct(Lexer& lx, char c)
    {
        if (isPunct(lx.peek(), c)) {
            lx.next();
            return true;
        }
        return false;
    }

    // BEGIN and the opening brace mean the same. The closing word is not tied to the opening one,
    // so a block begun with BEGIN may end with a brace.
    void expectBegin(Lexer& lx)
    {
        const Token t = lx.next();
        if (!isWord(t, "BEGIN") && !isPunct(t, '{'))
            lx.fail(t.line, "expected BEGIN, found " + describe(t));
    }

    bool acceptEnd(Lexer& lx)
    {
        // The end of the file is an error here. Block loops run until this function returns true,
        // so the check also ends them when a script breaks off in the middle of a block.
        const Token& t = lx.peek();
        if (t.kind == Token::End)
            lx.fail(t.line, "missing END");
        if (isWord(t, "END") || isPunct(t, '}')) {
            lx.next();
            return true;
        }
        return false;
    }

    std::string expectString(Lexer& lx, const char* what)
    {
        const Token t = lx.next();
        if (t.kind != Token::String)
            lx.fail(t.line, std::string("expected ") + what + " in double quotes, found " + describe(t));
        return t.text;
    }

    // number | name | (expr) | -primary | ~primary
    std::int64_t primary(Lexer& lx, const char* unknownWhat)
    {
        // The text in unknownWhat only words the message, so that a misspelt style is called a
        // style and not a name.
        const Token t = lx.next();
        if (t.kind == Token::Number)
            return t.value;
        if (t.kind == Token::Ident) {
            const std::optional<std::int64_t> v = lookup(t.text);
            if (!v)
                lx.fail(t.line, std::string("unknown ") + unknownWhat + " '" + t.text + "'");
            return *v;
        }
        if (isPunct(t, '-'))
            return -primary(lx, unknownWhat);
        // The complement is cut to 32 bits: ~1 gives 0xFFFFFFFE, not -2, and so passes the range
        // checks for unsigned values.
        if (isPunct(t, '~'))
            return ~primary(lx, unknownWhat) & 0xFFFFFFFFll;
        if (isPunct(t, '(')) {
            const std::int64_t v = expression(lx, unknownWhat);
            expectPunct(lx, ')', "to close the bracket");
            return v;
        }
        lx.fail(t.line, std::string("expected a number, found ") + describe(t));
    }

    // Works strictly from left to right, with no precedence between the operators: 1 | 1 + 1 is (1
    // | 1) + 1 = 2, where C would give 3. Brackets force another order. It stops at the first
    // token that is not an operator and leaves it unread.
    std::int64_t expression(Lexer& lx, const char* unknownWhat = "name")
    {
        std::int64_t v = primary(lx, unknownWhat);
        for (;;) {
            // Both sides are cut to 32 bits before they are joined, so -1 | 0 is 4294967295 and
            // not negative.
            if (acceptPunct(lx, '|'))
                v = (v & 0xFFFFFFFFll) | (primary(lx, unknownWhat) & 0xFFFFFFFFll);
            else if (acceptPunct(lx, '+'))
                v += primary(lx, unknownWhat);
            else if (acceptPunct(lx, '-'))
                v -= primary(lx, unknownWhat);
            else
                return v;
        }
    }

    std::int64_t ranged(Lexer& lx, std::int64_t lo, std::int64_t hi, const char* what)
    {
        // Noted before the expression is read, so that the message names the line where the value
        // starts even if it runs over several. Both bounds are inclusive.
        const int line = lx.peek().line;
        const std::int64_t v = expression(lx);
        if (v < lo || v > hi)
            lx.fail(line, std::string(what) + " " + std::to_string(v) + " is out of range");
        return v;
    }

    // Negative positions are allowed. They are stored later as the same 16 bits, -5 as 0xFFFB.
    std::int16_t coordinate(Lexer& lx) { return static_cast<std::int16_t>(ranged(lx, -32768, 32767, "coordinate")); }

    // Styles: names and numbers joined by '|'; NOT takes bits away from the defaults.
    std::uint32_t style(Lexer& lx, std::int64_t defaults)
    {
        // Bits to set and bits to clear are gathered apart and the clearing comes last, so NOT
        // wins wherever it stands. From a PUSHBUTTON's 0x50010000, NOT WS_TABSTOP | 0x1 gives
        // 0x50000001.
        std::int64_t set = 0;
        std::int64_t clear = 0;
        do {
            if (isWord(lx.peek(), "NOT")) {
                lx.next();
                clear |= primary(lx, "style") & 0xFFFFFFFFll;
            } else {
                set |= primary(lx, "style") & 0xFFFFFFFFll;
            }
        } while (acceptPunct(lx, '|'));
        return static_cast<std::uint32_t>(((defaults | set) & ~clear) & 0xFFFFFFFFll);
    }

    void add(Lexer& lx, int line, ResourceType type, std::int64_t id, std::vector<std::uint8_t> bytes)
    {
        // The id was computed in 64 bits, so it is checked before the narrowing below, which would
        // otherwise turn -1 into a valid-looking id.
        if (id < 0 || id > 0xFFFFFFFFll)
            lx.fail(line, std::string(TypeName(type)) + " id " + std::to_string(id) + " is out of range");
        // The type is part of the key, so a menu and a dialog may share a number. Two resources of
        // one type may not, even when they come from different files.
        const auto key = std::make_pair(static_cast<std::uint16_t>(type), static_cast<std::uint32_t>(id));
        if (auto it = result_.resources.find(key); it != result_.resources.end())
            lx.fail(line, std::string("duplicate ") + TypeName(type) + " id " + std::to_string(id) +
                              " (first defined at " + it->second.file + ":" + std::to_string(it->second.line) +
                              ")");
        result_.resources.emplace(key,
                                  Resource{type, static_cast<std::uint32_t>(id), std::move(bytes), lx.file(), line});
    }

    // --- Statements -----------------------------------------------------------

    void statement(Lexer& lx, const fs::path& dir)
    {
        // Only looked at, not taken: if it turns out to begin the resource number, the expression
        // below still has to read it.
        const Token first = lx.peek();
        if (first.kind == Token::Directive) {
            lx.next();
            directive(lx, first, dir);
            return;
        }
        if (isWord(first, "STRINGTABLE")) {
            lx.next();
            stringTable(lx);
            return;
        }
        // Catches a misspelt keyword here, before the expression would report it merely as an
        // unknown name.
        if (first.kind == Token::Ident && !lookup(first.text))
            lx.fail(first.line, "unknown keyword or name '" + first.text + "'");
        if (first.kind != Token::Ident && first.kind != Token::Number)
            lx.fail(first.line, "expected a resource number, found " + describe(first));
        // The number may be a sum such as BASE + 1. Reading stops at the type word, which is not
        // an operator.
        const std::int64_t id = expression(lx);
        const Token type = lx.next();
        // Types are recognised in either case. A token that is not a word leaves this empty,
        // matches no type and ends in the error at the bottom.
        const std::string word = type.kind == Token::Ident ? Upper(type.text) : "";
        if (word == "DOCSTRING")
            add(lx, first.line, ResourceType::DocStrings, id, textBytes(expectString(lx, "the document strings")));
        else if (word == "DIALOG" || word == "DIALOGEX")
            dialog(lx, first.line, id);
        else if (word == "MENU")
            menu(lx, first.line, id);
        else if (word == "ACCELERATORS")
            accelerators(lx, first.line, id);
        else if (word == "BITMAP")
            bitmap(lx, first.line, id, dir);
        else if (word == "CURSOR")
            cursor(lx, first.line, id, dir);
        else
            lx.fail(type.line, "unknown resource type " + describe(type));
    }

    // Neither length nor terminator is stored; the size in the pack's entry table tells where the
    // text ends.
    static std::vector<std::uint8_t> textBytes(const std::string& s) { return {s.begin(), s.end()}; }

    // Each string becomes a resource of its own under its id, not part of a block of sixteen as in
    // a Windows executable. That is what lets the menu check look up a prompt by id alone.
    void stringTable(Lexer& lx)
    {
        expectBegin(lx);
        while (!acceptEnd(lx)) {
            const int line = lx.peek().line;
            const std::int64_t id = expression(lx);
            // The comma between id and text is optional, so the result is deliberately not looked
            // at.
            acceptPunct(lx, ',');
            add(lx, line, ResourceType::String, id, textBytes(expectString(lx, "the string")));
        }
    }

    void dialog(Lexer& lx, int line, std::int64_t id)
    {
        std::int16_t rect[4];
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                expectPunct(lx, ',', "between the dialog's position and size");
            rect[i] = coordinate(lx);
        }
        // Left empty until a STYLE line appears, because STYLE 0 is a valid choice and must not
        // bring in the default style.
        std::optional<std::uint32_t> styleBits;
        std::uint32_t exStyle = 0;
        std::optional<std::string> caption;
        bool hasFont = false;
        std::int16_t pointSize = 0;
        std::uint32_t weight = 0, italic = 0, charset = 0;
        std::string face;
        // The lines before BEGIN may come in any order, and a repeated one replaces the earlier.
        // BEGIN itself is left unread for expectBegin.
        for (;;) {
            const Token t = lx.peek();
            if (isWord(t, "BEGIN") || isPunct(t, '{'))
                break;
            lx.next();
            if (isWord(t, "STYLE")) {
                styleBits = style(lx, 0);
            } else if (isWord(t, "EXSTYLE")) {
                exStyle = style(lx, 0);
            } else if (isWord(t, "CAPTION")) {
                caption = expectString(lx, "the caption");
            } else if (isWord(t, "FONT")) {
                hasFont = true;
                pointSize = static_cast<std::int16_t>(ranged(lx, 0, 32767, "point size"));
                expectPunct(lx, ',', "after the point size");
                face = expectString(lx, "the font name");
                // Weight, italic flag and character set come all together or not at all; without
                // them they stay 0.
                if (acceptPunct(lx, ',')) {
                    weight = static_cast<std::uint32_t>(ranged(lx, 0, 1000, "font weight"));
                    expectPunct(lx, ',', "after the font weight");
                    italic = static_cast<std::uint32_t>(ranged(lx, 0, 1, "italic flag"));
                    expectPunct(lx, ',', "after the italic flag");
                    charset = static_cast<std::uint32_t>(ranged(lx, 0, 255, "character set"));
                }
            } else {
                lx.fail(t.line, "unknown dialog statement " + describe(t));
            }
        }
        // Without a STYLE line the dialog is a bordered popup with a system menu, 0x80880000. The
        // caption and font bits are added afterwards, so a STYLE line cannot switch them off while
        // CAPTION or FONT is present.
        std::uint32_t dialogStyle = styleBits ? *styleBits : static_cast<std::uint32_t>(kWsPopup | kWsBorder | kWsSysMenu);
        if (caption)
            dialogStyle |= kWsCaption;
        if (hasFont)
            dialogStyle |= kDsSetFont;

        // The header has the same fields for every dialog: without a font, the flag and font
        // numbers are zero and the face is an empty string. The order and widths written here are
        // the format a reader has to follow.
        Writer w;
        w.u32(dialogStyle);
        w.u32(exStyle);
        for (std::int16_t v : rect)
            w.u16(static_cast<std::uint16_t>(v));
        w.text(caption.value_or(""));
        w.u16(hasFont ? 1 : 0);
        w.u16(static_cast<std::uint16_t>(pointSize));
        w.u16(weight);
        w.u8(italic);
        w.u8(charset);
        w.text(face);

        // Kept in a separate buffer, because the number of controls is written in front of them
        // and is known only at the end.
        Writer controls;
        std::uint32_t count = 0;
        // Starts empty for each dialog, so ids need to be unique only within one. The line is kept
        // for the message about a duplicate.
        std::map<std::int64_t, int> ids;  // control id -> line
        expectBegin(lx);
        while (!acceptEnd(lx)) {
            const Token t = lx.next();
            const int controlLine = t.line;
            std::string className, text;
            std::int64_t controlId;
            std::uint32_t controlStyle, controlEx = 0;
            std::int16_t box[4] = {0, 0, 0, 0};
            const std::string word = t.kind == Token::Ident ? Upper(t.text) : "";
            const ControlKeyword* kw = nullptr;
            for (const ControlKeyword& k : kControlKeywords)
                if (word == k.keyword)
                    kw = &k;
            if (kw) {
                className = kw->className;
                if (kw->hasText) {
                    text = expectString(lx, "the control text");
                    expectPunct(lx, ',', "after the control text");
                }
                // Takes both the signed and the unsigned way of writing a 32-bit id, so -2 and
                // 0xFFFFFFFE both pass and are stored alike.
                controlId = ranged(lx, -2147483648ll, 0xFFFFFFFFll, "control id");
                const bool isIcon = word == "ICON";
                for (int i = 0; i < 4; ++i) {
                    // An ICON may leave out its size, which then stays 0 x 0. Once a width is
                    // given the height is required, and a style can only follow both.
                    if (isIcon && i == 2 && !isPunct(lx.peek(), ','))
                        break;
                    expectPunct(lx, ',', "between the control's id, position and size");
                    box[i] = coordinate(lx);
                }
                controlStyle = static_cast<std::uint32_t>(kw->style | kWsChild | kWsVisible);
                if (acceptPunct(lx, ',')) {
                    // The bits collected so far serve as the defaults, so a style in the script
                    // adds to them and NOT can take away even the visible bit. An extended style
                    // can follow only behind a style.
                    controlStyle = style(lx, controlStyle);
                    if (acceptPunct(lx, ','))
                        controlEx = style(lx, 0);
                }
            } else if (word == "CONTROL") {
                text = expectString(lx, "the control text");
                expectPunct(lx, ',', "after the control text");
                controlId = ranged(lx, -2147483648ll, 0xFFFFFFFFll, "control id");
                expectPunct(lx, ',', "after the control id");
                const std::string given = expectString(lx, "the control class");
                // The alias loop replaces this when the name matches in any case: "BUTTON" is
                // stored as Button, "trackbar" as msctls_trackbar32. Other names are kept exactly
                // as written.
                className = given;
                for (const auto& [alias, canonical] : kClassAliases)
                    if (Lower(given) == alias)
                        className = canonical;
                if (className.empty())
                    lx.fail(controlLine, "empty control class");
                expectPunct(lx, ',', "after the control class");
                // Unlike the keyword form, the style comes before the position and is required,
                // and no class defaults are added beyond child and visible.
                controlStyle = style(lx, kWsChild | kWsVisible);
                for (int i = 0; i < 4; ++i) {
                    expectPunct(lx, ',', "between the control's style, position and size");
                    box[i] = coordinate(lx);
                }
                if (acceptPunct(lx, ','))
                    controlEx = style(lx, 0);
            } else {
                lx.fail(controlLine, "unknown control keyword " + describe(t));
            }
            // -1 is the shared id of controls the program never addresses.
            if (controlId != -1) {
                // Cut to the 32 bits that are stored, so that two spellings of the same id count
                // as duplicates.
                const std::int64_t key = controlId & 0xFFFFFFFFll;
                if (auto it = ids.find(key); it != ids.end())
                    lx.fail(controlLine, "duplicate control id " + std::to_string(controlId) + " in dialog " +
                                             std::to_string(id) + " (first at line " + std::to_string(it->second) +
                                             ")");
                ids.emplace(key, controlLine);
            }
            // A control's record is class, id, style, extended style, four coordinates and text.
            // The texts vary in length, so records can only be read one after another.
            controls.text(className);
            controls.u32(static_cast<std::uint32_t>(controlId & 0xFFFFFFFFll));
            controls.u32(controlStyle);
            controls.u32(controlEx);
            for (std::int16_t v : box)
                controls.u16(static_cast<std::uint16_t>(v));
            controls.text(text);
            // The count is stored in 16 bits; one control more would wrap it to 0 and make the
            // records unreadable.
            if (++count > 0xFFFF)
                lx.fail(controlLine, "too many controls in one dialog");
        }
        w.u16(count);
        w.bytes.insert(w.bytes.end(), controls.bytes.begin(), controls.bytes.end());
        add(lx, line, ResourceType::Dialog, id, std::move(w.bytes));
    }

    std::uint16_t menuOptions(Lexer& lx)
    {
        // Zero serves below as the mark for "no option found", so an option added here needs a
        // value other than 0.
        static constexpr std::pair<const char*, std::uint16_t> kOptions[] = {
            {"GRAYED", kMenuGrayed}, {"INACTIVE", kMenuInactive},       {"CHECKED", kMenuChecked},
            {"HELP", kMenuHelp},     {"MENUBARBREAK", kMenuBarBreak}, {"MENUBREAK", kMenuBreak},
        };
        std::uint16_t flags = 0;
        for (;;) {
            // Commas between options may be left out, but a comma that is there has to be followed
            // by an option. Without one, an unknown word ends the list and is left for the caller.
            const bool comma = acceptPunct(lx, ',');
            const Token& t = lx.peek();
            std::uint16_t flag = 0;
            for (const auto& [name, value] : kOptions)
                if (isWord(t, name))
                    flag = value;
            if (!flag) {
                if (comma)
                    lx.fail(t.line, "unknown menu option " + describe(t));
                return flags;
            }
            lx.next();
            flags |= flag;
        }
    }

    // Reads one BEGIN to END block and calls itself for each popup in it. The menu itself is depth
    // 0.
    std::vector<MenuItem> menuItems(Lexer& lx, int depth)
    {
        std::vector<MenuItem> items;
        expectBegin(lx);
        while (!acceptEnd(lx)) {
            const Token t = lx.next();
            MenuItem item;
            if (isWord(t, "MENUITEM")) {
                // A separator is complete with its flag; it has no id and is not entered among the
                // commands that need a prompt.
                if (isWord(lx.peek(), "SEPARATOR")) {
                    lx.next();
                    item.flags = kMenuSeparator;
                } else {
                    item.text = expectString(lx, "the menu item text");
                    expectPunct(lx, ',', "after the menu item text");
                    const int line = lx.peek().line;
                    item.id = static_cast<std::uint32_t>(ranged(lx, 0, 0xFFFFFFFFll, "command id"));
                    item.flags = menuOptions(lx);
                    // Noted for the check at the end of the run, with the line of the id so that
                    // the warning leads to it.
                    menuCommands_.push_back({item.id, lx.file(), line});
                }
            } else if (isWord(t, "POPUP")) {
                // Tested before the popup's block is read, which bounds the recursion here and
                // later in WriteMenuItems.
                if (depth + 1 >= kMenuMaxDepth)
                    lx.fail(t.line, "popups nest too deep");
                item.text = expectString(lx, "the popup text");
                // The popup flag is added whatever options were given, as WriteMenuItems writes
                // the nested items only when it is set.
                item.flags = static_cast<std::uint16_t>(menuOptions(lx) | kMenuPopup);
                item.items = menuItems(lx, depth + 1);
            } else {
                lx.fail(t.line, "unknown menu keyword " + describe(t));
            }
            items.push_back(std::move(item));
            // The item count of each level is written in 16 bits, so a longer list could not be
            // stored.
            if (items.size() > 0xFFFF)
                lx.fail(t.line, "too many menu items");
        }
        return items;
    }

    void menu(Lexer& lx, int line, std::int64_t id)
    {
        const std::vector<MenuItem> items = menuItems(lx, 0);
        Writer w;
        WriteMenuItems(w, items);
        add(lx, line, ResourceType::Menu, id, std::move(w.bytes));
    }

    void accelerators(Lexer& lx, int line, std::int64_t id)
    {
        static constexpr std::pair<const char*, std::uint16_t> kOptions[] = {
            {"VIRTKEY", kAccelVirtKey}, {"ASCII", 0},         {"NOINVERT", kAccelNoInvert},
            {"SHIFT", kAccelShift},     {"CONTROL", kAccelControl}, {"ALT", kAccelAlt},
        };
        Writer entries;
        std::uint32_t count = 0;
        expectBegin(lx);
        while (!acceptEnd(lx)) {
            // A quoted key is only remembered at first: which code it stands for depends on the
            // options behind it.
            const Token event = lx.peek();
            std::string keyText;
            std::int64_t key = 0;
            const bool quoted = event.kind == Token::String;
            if (quoted) {
                lx.next();
                keyText = event.text;
            } else {
                key = ranged(lx, 0, 0xFFFF, "key");
            }
            expectPunct(lx, ',', "after the key");
            const std::uint32_t command = static_cast<std::uint32_t>(ranged(lx, 0, 0xFFFFFFFFll, "command id"));
            std::uint16_t flags = 0;
            bool ascii = false;
            while (acceptPunct(lx, ',')) {
                const Token t = lx.next();
                bool known = false;
                for (const auto& [name, value] : kOptions) {
                    if (isWord(t, name)) {
                        known = true;
                        flags |= value;
                        // ASCII has the value 0 and leaves no trace in the flags, so it is noted
                        // apart in order to find it used together with VIRTKEY.
                        ascii = ascii || value == 0;
                    }
                }
                if (!known)
                    lx.fail(t.line, "unknown accelerator option " + describe(t));
            }
            const bool virtKey = flags & kAccelVirtKey;
            if (ascii && virtKey)
                lx.fail(event.line, "an accelerator is either VIRTKEY or ASCII");
            // ALT is allowed in both forms. Shift and control are tested only for virtual keys,
            // since a character code already reflects them.
            if (!virtKey && (flags & (kAccelShift | kAccelControl)))
                lx.fail(event.line, "SHIFT and CONTROL need VIRTKEY");
            if (quoted) {
                if (keyText.size() == 2 && keyText[0] == '^' && std::isalpha(static_cast<unsigned char>(keyText[1]))) {
                    if (virtKey)
                        lx.fail(event.line, "a control character (\"^X\") cannot be VIRTKEY");
                    // Gives the control code of the letter in either case: "^C" is 67 - 64 = 3.
                    key = std::toupper(static_cast<unsigned char>(keyText[1])) - '@';
                } else if (keyText.size() == 1 && static_cast<unsigned char>(keyText[0]) < 0x80) {
                    // Without VIRTKEY the case counts: "a" is 97. With VIRTKEY it becomes 65, the
                    // code of the A key. Characters beyond ASCII take several bytes in UTF-8 and
                    // end in the error below.
                    key = static_cast<unsigned char>(keyText[0]);
                    // Virtual keys of letters are their capitals.
                    if (virtKey)
                        key = std::toupper(static_cast<int>(key));
                } else {
                    lx.fail(event.line, "an accelerator key is one ASCII character or \"^\" and a letter");
                }
            }
            // Each entry takes eight bytes: flags and key in 16 bits each, the command in 32.
            entries.u16(flags);
            entries.u16(static_cast<std::uint32_t>(key));
            entries.u32(command);
            if (++count > 0xFFFF)
                lx.fail(event.line, "too many accelerators");
        }
        // The count stands in front of the entries, so it goes into a second buffer once they have
        // all been read.
        Writer w;
        w.u16(count);
        w.bytes.insert(w.bytes.end(), entries.bytes.begin(), entries.bytes.end());
        add(lx, line, ResourceType::Accelerators, id, std::move(w.bytes));
    }

    fs::path pictureFile(Lexer& lx, const fs::path& dir)
    {
        // Noted before the name is read, so the message points at the file name even when it
        // stands on a later line than the resource number.
        const int line = lx.peek().line;
        const std::string name = expectString(lx, "the picture file");
        const fs::path file = dir / name;
        std::error_code ec;
        // Tested here so that a wrong path is reported as a missing file and not as an unreadable
        // PNG.
        if (!fs::is_regular_file(file, ec))
            lx.fail(line, "missing picture file \"" + file.lexically_normal().string() + "\"");
        return file;
    }

    void bitmap(Lexer& lx, int line, std::int64_t id, const fs::path& dir)
    {
        const fs::path file = pictureFile(lx, dir);
        // Stays automatic unless DEPTH follows the file name; the picture then decides between 8
        // and 24 bits.
        DibDepth depth = DibDepth::Automatic;
        if (isWord(lx.peek(), "DEPTH")) {
            lx.next();
            const int depthLine = lx.peek().line;
            const std::int64_t bits = expression(lx);
            if (bits == 8)
                depth = DibDepth::Paletted8;
            else if (bits == 24)
                depth = DibDepth::Rgb24;
            else
                lx.fail(depthLine, "DEPTH is 8 or 24");
        }
        PngImage image;
        std::string error;
        std::vector<std::uint8_t> dib;
        // The order matters: MakeDib works on the image ReadPng fills and is not called when
        // reading fails. Both put their reason into the same message.
        if (!ReadPng(file, image, error) || !MakeDib(image, depth, dib, error))
            lx.fail(line, error);
        add(lx, line, ResourceType::Bitmap, id, std::move(dib));
    }

    void cursor(Lexer& lx, int line, std::int64_t id, const fs::path& dir)
    {
        const fs::path file = pictureFile(lx, dir);
        const Token hot = lx.next();
        if (!isWord(hot, "HOTSPOT"))
            lx.fail(hot.line, "expected HOTSPOT, found " + describe(hot));
        const std::int64_t x = ranged(lx, 0, 0xFFFF, "hot spot");
        expectPunct(lx, ',', "between the hot spot's x and y");
        const std::int64_t y = ranged(lx, 0, 0xFFFF, "hot spot");
        PngImage image;
        std::string error;
        std::string png;
        // The picture is decoded only to prove that it is a readable PNG and to learn its size.
        // The pixels are dropped, and the record gets the file's own bytes, alpha included.
        if (!ReadPng(file, image, error))
            lx.fail(line, error);
        // Positions count from 0, so a cursor 32 pixels wide takes a hot spot x from 0 to 31.
        if (x >= image.width || y >= image.height)
            lx.fail(hot.line, "hot spot lies outside the " + std::to_string(image.width) + " x " +
                                  std::to_string(image.height) + " cursor");
        if (!ReadWholeFile(file, png))
            lx.fail(line, "cannot read \"" + file.lexically_normal().string() + "\"");
        // Hot spot in 16 bits each, size in 32 bits each, 12 bytes in all, and then the PNG file
        // up to the end of the record.
        Writer w;
        w.u16(static_cast<std::uint32_t>(x));
        w.u16(static_cast<std::uint32_t>(y));
        w.u32(image.width);
        w.u32(image.height);
        w.bytes.insert(w.bytes.end(), png.begin(), png.end());
        add(lx, line, ResourceType::Cursor, id, std::move(w.bytes));
    }

    // Filled by add as statements are read, and moved out by run.
    CompileResult result_;
    // Shared by all files of the run: a name defined in an included file is known to the including
    // script from that line on.
    std::map<std::string, Symbol> symbols_;
    // Canonical paths of the scripts now open, the main one first; used to find cycles and to
    // limit the nesting.
    std::vector<fs::path> includeStack_;
    std::vector<MenuCommandUse> menuCommands_;
};

std::optional<ResourceType> TypeFromName(const std::string& name)
{
    // Reverses TypeName by trying each type in turn. A new resource type has to be added here as
    // well as to the switch below, or a manifest could not name it.
    static constexpr ResourceType kTypes[] = {ResourceType::String, ResourceType::Dialog, ResourceType::Menu,
                                              ResourceType::Accelerators, ResourceType::Bitmap,
                                              ResourceType::Cursor, ResourceType::DocStrings};
    for (ResourceType t : kTypes)
        if (name == TypeName(t))
            return t;
    return std::nullopt;
}

}  // namespace

// These words appear in messages and are also the type names a manifest is written in, matched
// exactly, so changing one breaks manifests that use it.
const char* TypeName(ResourceType type)
{
    switch (type) {
    case ResourceType::String: return "string";
    case ResourceType::Dialog: return "dialog";
    case ResourceType::Menu: return "menu";
    case ResourceType::Accelerators: return "accelerators";
    case ResourceType::Bitmap: return "bitmap";
    case ResourceType::Cursor: return "cursor";
    case ResourceType::DocStrings: return "docstring";
    }
    // Reached only for a value outside the enumeration; a switch without a default lets a compiler
    // warn when a new type is not handled.
    return "resource";
}

// Each call uses a fresh Compiler, so no definitions carry over from one script to the next.
CompileResult CompileScript(const fs::path& script) { return Compiler().run(script); }

// Throws at the first line that is malformed or names a resource the result lacks. Resources the
// manifest does not mention are accepted, so it sets a minimum and not the full list.
void CheckManifest(const fs::path& manifest, const CompileResult& result)
{
    const std::string name = manifest.lexically_normal().string();
    std::string text;
    if (!ReadWholeFile(manifest, text))
        throw CompileError(name, 0, "cannot read the manifest");
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A hash starts a comment anywhere in a line. Lines left empty are skipped below but still
        // counted, so messages give the true line number.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string typeName, idText, extra;
        if (!(words >> typeName))
            continue;
        // The third read has to fail, so anything behind the number, such as a second id, is
        // refused and not silently ignored.
        if (!(words >> idText) || (words >> extra))
            throw CompileError(name, number, "expected \"type number\"");
        const auto type = TypeFromName(typeName);
        if (!type)
            throw CompileError(name, number, "unknown resource type '" + typeName + "'");
        // Only plain numbers are understood; names from #define are not known here. ParseNumber
        // stays within 32 bits, so the cast in the lookup below keeps the value.
        const auto id = ParseNumber(idText);
        if (!id)
            throw CompileError(name, number, "malformed number '" + idText + "'");
        if (!result.resources.count({static_cast<std::uint16_t>(*type), static_cast<std::uint32_t>(*id)}))
            throw CompileError(name, number, "required " + typeName + " " + std::to_string(*id) + " is missing");
    }
}

std::vector<std::uint8_t> BuildPack(const CompileResult& result)
{
    // Writes magic, version and count, then one table entry per resource, then all the data in the
    // same order.
    Writer w;
    for (char c : kPackMagic)
        w.u8(static_cast<std::uint8_t>(c));
    w.u32(kPackVersion);
    w.u32(static_cast<std::uint32_t>(result.resources.size()));
    // Offsets count from the start of the pack, so the first data lies behind the header and the
    // whole table. With resources of 10 and 6 bytes, the second offset is 10 above the first. The
    // two constants have to match what is written here, 14 bytes for an entry.
    std::uint64_t offset = kPackHeaderBytes + kPackEntryBytes * result.resources.size();
    for (const auto& [key, res] : result.resources) {
        // The sum is taken in 64 bits and tested before offset and size are cut to 32, so it
        // cannot wrap unnoticed. The error names the resource that crosses the limit.
        if (offset + res.bytes.size() > 0xFFFFFFFFull)
            throw CompileError(res.file, res.line, "the resource library grows beyond 4 GB");
        w.u16(key.first);
        w.u32(key.second);
        w.u32(static_cast<std::uint32_t>(offset));
        w.u32(static_cast<std::uint32_t>(res.bytes.size()));
        offset += res.bytes.size();
    }
    // Goes through the same unchanged container a second time, so the data falls exactly at the
    // offsets given in the table. No padding is put between resources.
    for (const auto& entry : result.resources)
        w.bytes.insert(w.bytes.end(), entry.second.bytes.begin(), entry.second.bytes.end());
    // A member of a local object is not moved on return by itself; without the move the whole pack
    // would be copied.
    return std::move(w.bytes);
}

}  // namespace rescomp
