#pragma once
// The text tool's panel: the font, size, style and alignment of new text.
// Bold, italic, underline and alignment show as buttons; the stored value
// "Text" holds size, the three styles, two spare numbers, alignment and the
// font name (the rest of the line, blanks included). Loading the settings
// hands them to the text objects: the defaults for new text, and the
// selected object of the current image.

#include <cstdint>
#include <string>
#include <string_view>

#include "paint/tool_panel.h"

constexpr int kCtlTextBoldButton = 1702;
constexpr int kCtlTextItalicButton = 1703;
constexpr int kCtlTextUnderlineButton = 1704;
constexpr int kCtlTextAlignLeftButton = 1707;  // 1708 centre, 1709 right
// A stored value is read through a buffer of this many characters; a longer
// one is unreadable.
constexpr std::size_t kTextSettingsChars = 255;

class CTextToolPanel : public CToolPanel {
public:
    CTextToolPanel(ToolPanelClass panelClass, std::int16_t kind, std::uint32_t presetNames,
                   ToolPanelTemplates templates, int brushRecord, std::uint32_t commandId, std::int16_t bitmap,
                   const char* profileKey, const char* defaultText, std::uint32_t helpId, ToolPanelHost* host);

    void Activate() override;
    void LoadSettings() override;
    void SaveSettings() override;

    // Null when the name is empty.
    const char* GetFontName() const { return fontName_.empty() ? nullptr : fontName_.c_str(); }
    void SetFontName(std::string_view name) { fontName_ = std::string(name); }
    int GetFontSize() const { return size_; }
    void SetFontSize(int size) { size_ = size; }
    int GetBold() const override { return bold_; }
    void SetBold(int on) override;
    int GetItalic() const override { return italic_; }
    void SetItalic(int on) override;
    int GetUnderline() const override { return underline_; }
    void SetUnderline(int on) override;
    int GetStyleValue5() const { return value5_; }
    void SetStyleValue5(int value) { value5_ = value; }
    int GetStyleValue6() const { return value6_; }
    void SetStyleValue6(int value) { value6_ = value; }
    int GetAlignment() const { return alignment_; }
    // 1 left, 2 centre, 3 right press that button alone; other values are
    // kept and leave the buttons as they are.
    void SetAlignment(int alignment) override;

private:
    void ParseSettings();
    void SetStyle(int& field, int on, int control);
    void PushToTextObjects() const;

    std::string fontName_ = "Times New Roman";
    int size_ = 18;
    int bold_ = 0;
    int italic_ = 0;
    int underline_ = 0;
    int value5_ = 0;
    int value6_ = 0;
    int alignment_ = 1;
};
