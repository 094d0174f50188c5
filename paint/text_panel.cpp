/*
 * Keeps the text tool's style in fields and converts it to and from one stored line of seven
 * numbers and a font name. Construction and loading parse that line, then pass the result to the
 * text objects; activation shows it on the buttons. Saving writes the fields back in the order the
 * parser reads them, so both must change together.
 */
#include "paint/text_panel.h"

#include <string>

#include "document/image_record.h"
#include "paint/ports.h"

namespace {

constexpr int kAlignLeft = 1;
constexpr int kAlignRight = 3;
constexpr int kNumbers = 7;

}  // namespace

CTextToolPanel::CTextToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                               ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId,
                               std::int16_t bitmap, const char* profileKey, const char* defaultText,
                               std::uint32_t helpId, ToolPanelHost* host)
    : CToolPanel(panelClass, kind, presetNames, templates, brushRecord, commandId, bitmap, profileKey, defaultText,
                 helpId, host)
{
    ParseSettings();
    PushToTextObjects();
}

void CTextToolPanel::ParseSettings()
{
    // An over-long stored value is unreadable: the default text takes its place.
    if (SettingsValue(0).size() > kTextSettingsChars)
        SetSettingsValue(0, GetDefaultText());
    size_ = SettingsNumber(0, 0, 18);
    bold_ = SettingsNumber(0, 1, 0);
    italic_ = SettingsNumber(0, 2, 0);
    underline_ = SettingsNumber(0, 3, 0);
    value5_ = SettingsNumber(0, 4, 0);
    value6_ = SettingsNumber(0, 5, 0);
    alignment_ = SettingsNumber(0, 6, kAlignLeft);
    // Zero would match no button, since SetAlignment presses one only for 1 to 3.
    if (alignment_ == 0)
        alignment_ = kAlignLeft;
    // The name is everything after the seventh number.
    const std::string& value = SettingsValue(0);
    std::size_t at = 0;
    // Each pass skips blanks and then one number, ending on the blank after it. For "18 1 0 0 0 0
    // 2 Courier New" the seventh pass stops at index 14 and the name starts at 15. A line that
    // ends with or before the seventh number gives npos and an empty name.
    for (int n = 0; n < kNumbers && at != std::string::npos; ++n) {
        at = value.find_first_not_of(' ', at);
        at = at == std::string::npos ? at : value.find(' ', at);
    }
    fontName_ = at == std::string::npos ? std::string() : value.substr(value.find_first_not_of(' ', at));
}

void CTextToolPanel::PushToTextObjects() const
{
    auto& set = Paint().textSettings;
    set(nullptr, bold_, italic_, underline_, alignment_, fontName_, size_);
    // Without a current view only the call with the null view is made.
    if (ViewContext* view = GetCurrentViewContext())
        set(view, bold_, italic_, underline_, alignment_, fontName_, size_);
}

void CTextToolPanel::SetStyle(int& field, int on, int control)
{
    field = on;
    ShowButton(control, on ? 1 : 0);
}

void CTextToolPanel::SetBold(int on) { SetStyle(bold_, on, kCtlTextBoldButton); }
void CTextToolPanel::SetItalic(int on) { SetStyle(italic_, on, kCtlTextItalicButton); }
void CTextToolPanel::SetUnderline(int on) { SetStyle(underline_, on, kCtlTextUnderlineButton); }

void CTextToolPanel::SetAlignment(int alignment)
{
    alignment_ = alignment;
    if (alignment < kAlignLeft || alignment > kAlignRight)
        return;
    // Going through all three releases the button pressed before; alignment 2 presses 1708 and
    // clears 1707 and 1709.
    for (int a = kAlignLeft; a <= kAlignRight; ++a)
        ShowButton(kCtlTextAlignLeftButton + a - kAlignLeft, a == alignment ? 1 : 0);
}

void CTextToolPanel::Activate()
{
    CToolPanel::Activate();
    // The setters get the fields' own values, so nothing changes but the buttons, which are
    // brought in line with them.
    SetAlignment(alignment_);
    SetBold(bold_);
    SetItalic(italic_);
    SetUnderline(underline_);
}

void CTextToolPanel::LoadSettings()
{
    LoadSettingsThen([&] {
        ParseSettings();
        PushToTextObjects();
    });
}

void CTextToolPanel::SaveSettings()
{
    WhileInactive([&] {
        std::string value = std::to_string(size_);
        // The two spare numbers are written too, or alignment and name would move out of the
        // places the parser expects.
        for (int n : {bold_, italic_, underline_, value5_, value6_, alignment_})
            value += ' ' + std::to_string(n);
        value += ' ' + fontName_;
        // What a later load could not read is not written.
        if (value.size() <= kTextSettingsChars) {
            // At 256 characters or more this is skipped along with the base class's save, and the
            // earlier value stays.
            SetSettingsValue(0, value);
            CToolPanel::SaveSettings();
        }
    });
}
