#pragma once
// The product's main window: its tool bar, the tool palette with the
// program's 38 tools in twelve flyout groups, the tool-option bar in which
// the current tool shows its settings, the three-pane status bar, and the
// commands that act on the bars, on full screen and on the controls inside
// the tool panels.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paint/tool_panel.h"
#include "platform/image_list.h"
#include "platform/resource_table.h"
#include "shell/main_frame.h"
#include "shell/colour_swatch.h"
#include "shell/ribbon_button.h"
#include "shell/tool_palette.h"

class Dc;

// Edit commands of the class-library range on the product's tool bar.
constexpr std::uint32_t ID_EDIT_COPY = 57634;
constexpr std::uint32_t ID_EDIT_CUT = 57635;
constexpr std::uint32_t ID_EDIT_PASTE = 57637;
constexpr std::uint32_t ID_EDIT_UNDO = 57643;
constexpr std::uint32_t ID_EDIT_REDO = 57644;

// Commands of the product frame.
constexpr std::uint32_t kCmdFirstTool = 32996;
constexpr std::uint32_t kCmdLastTool = 33033;
constexpr std::uint32_t kCmdSelectTool = 32999;
constexpr std::uint32_t kCmdPaintbrushTool = 33014;
constexpr std::uint32_t kCmdTextTool = 33004;
constexpr std::uint32_t kCmdLineTool = 33032;
constexpr std::uint32_t kCmdCurveTool = 33033;
constexpr std::uint32_t kCmdToolReservedA = 33208;
constexpr std::uint32_t kCmdToolReservedB = 33212;
constexpr std::uint32_t kCmdToggleAllBars = 33096;
constexpr std::uint32_t kCmdTogglePaletteBar = 33106;
constexpr std::uint32_t kCmdToggleOptionBar = 33100;
constexpr std::uint32_t kCmdToggleFullScreen = 33102;
constexpr std::uint32_t kCmdToggleOptionLayout = 33205;
constexpr std::uint32_t kCmdLatchedOption = 33150;
constexpr std::uint32_t kCtlLatchedOption = 1122;
constexpr std::uint32_t kCmdClickModeOne = 33144;
constexpr std::uint32_t kCtlClickModeOne = 1124;
constexpr std::uint32_t kCmdClickModeTwo = 33145;
constexpr std::uint32_t kCtlClickModeTwo = 1126;
constexpr std::uint32_t kCmdTexture = 33123;
constexpr std::uint32_t kCtlTexture = 1187;
constexpr std::uint32_t kCmdSelectionOptions = 33108;
constexpr std::uint32_t kCmdChooseFont = 33109;
// Controls inside the tool panels.
constexpr std::uint32_t kCtlDropperSize = 1125;
constexpr std::uint32_t kCtlPresetCombo = 1131;
constexpr std::uint32_t kCtlPenShapeList = 1100;
constexpr std::uint32_t kCtlPaintToolOptions = 1190;
constexpr std::uint32_t kCtlShapeOutline = 1415;  // flags (1, 0)
constexpr std::uint32_t kCtlShapeBoth = 1416;     // flags (1, 1)
constexpr std::uint32_t kCtlShapeFill = 1417;     // flags (0, 1)
constexpr std::uint32_t kCtlSidesFirst = 1550;    // 3 sides
constexpr std::uint32_t kCtlSidesLast = 1557;     // 10 sides
constexpr std::uint32_t kCtlLineToggle = 1560;
constexpr std::uint32_t kCtlPanelReserved = 1561;
constexpr std::uint32_t kCtlTextBold = 1702;
constexpr std::uint32_t kCtlTextItalic = 1703;
constexpr std::uint32_t kCtlTextUnderline = 1704;
constexpr std::uint32_t kCtlAlignLeft = 1707;
constexpr std::uint32_t kCtlAlignCentre = 1708;
constexpr std::uint32_t kCtlAlignRight = 1709;
constexpr std::uint32_t kCtlChooseFont = 1710;

// Resources of the product frame.
constexpr std::uint32_t kStringPaletteCaption = rid::str::kPaletteCaption;
constexpr std::uint32_t kStringToolBarCaption = rid::str::kToolBarCaption;
constexpr std::uint32_t kStringConstrainIndicator = rid::str::kConstrainIndicator;
constexpr std::uint32_t kStringModeBase = rid::str::kModes.first - 1;
constexpr std::uint32_t kStringFirstMode = rid::str::kModes.first;
constexpr std::uint32_t kStringConfirmSave = rid::str::kConfirmSave;
constexpr std::uint32_t kStringConfirmLoad = rid::str::kConfirmLoad;
constexpr std::uint32_t kRestoreButtonBitmap = rid::bmp::kSettingsRestore;
constexpr std::uint32_t kSaveButtonBitmap = rid::bmp::kSettingsSave;
constexpr std::uint32_t kStatusImagesFirst = rid::bmp::kStatusImagesFirst;
constexpr std::uint32_t kStatusImagesSecond = rid::bmp::kStatusImagesSecond;
constexpr int kStatusImageWidth = 15;
constexpr int kPaletteSlots = 14;
constexpr int kPaletteGroups = 12;
constexpr int kProductToolCount = 38;
constexpr int kStatusModePaneWidth = 225;
constexpr int kStatusImagePaneWidth = 60;

// One row of the program's list of tools.
struct ProductToolSpec {
    std::uint32_t command;
    std::int16_t kind;
    ToolPanelClass panelClass;
    const char* profileKey;   // null: none
    const char* defaultText;  // null: none
    std::uint32_t helpId;
    ToolPanelTemplates templates;
    int brushRecord;  // kNoBrushRecord: none
    std::int16_t bitmap;
    std::uint32_t presetNames;  // 0: none
};
// The tools in the order the frame builds them.
std::span<const ProductToolSpec> ProductToolTable();

struct ProductPaletteEntry {
    int group;
    std::uint32_t command;
    std::uint32_t face;
};
// The palette groups' tools in the order they are added.
std::span<const ProductPaletteEntry> ProductPaletteTable();

// The subsystems the frame's commands reach: the texture and
// selection-option dialogs, the colour palette window, the text objects of
// the current view. The frame calls the paper texture dialog, the selection
// tools' options, the colour palette window (through the application's
// port) and the current view's text objects itself (ProductFrameOwnCalls).
// SetProductFrameHooks is a test seam, which the program never calls:
// a test puts its own calls in (ResetProductFrameForTests gives the frame's
// own back). Empty hooks do nothing (getters answer 0).
struct ProductFrameHooks {
    std::function<void()> textureDialog;
    std::function<void(int toolKind)> selectionToolOptions;
    std::function<void(bool show)> paletteWindowShow;
    std::function<int()> textGetBold;
    std::function<int()> textGetItalic;
    std::function<int()> textGetUnderline;
    std::function<int()> textGetAlignment;
    std::function<void(int)> textSetBold;
    std::function<void(int)> textSetItalic;
    std::function<void(int)> textSetUnderline;
    std::function<void(int)> textSetAlignment;
    std::function<int()> textChooseFont;
    // Non-zero while text is being typed into a text box.
    std::function<int()> textEditBoxGet;
};
ProductFrameHooks ProductFrameOwnCalls();
void SetProductFrameHooks(ProductFrameHooks hooks);
void ResetProductFrameForTests();

// The product status bar: pane 0 the messages, pane 1 the mode text, pane 2
// the indicator text beside a small picture drawn after the bar paints.
class CVstlStatusBar {
public:
    explicit CVstlStatusBar(MainFrame* frame) : frame_(frame) {}
    // Loads the two picture lists; false when a picture is missing or unsound.
    bool LoadImages(const ResourceLibrary& library);

    void SetIndicator(int flags);
    void SetMode(int mode);
    void SetImageIndex(int index);
    void SetModeString(const std::string& text);
    // Draws the picture of the image index in pane 2.
    void DrawImagePane(Dc& dc) const;

    int imageIndex() const { return imageIndex_; }
    std::uint32_t modeStringId() const { return modeStringId_; }
    std::int16_t indicatorFlags() const { return indicator_; }
    const ImageList& images() const { return second_; }

private:
    MainFrame* frame_;
    ImageList first_;
    ImageList second_;
    std::uint32_t modeStringId_ = kStringFirstMode;
    std::int16_t indicator_ = 0;
    int imageIndex_ = 0;
};

// Adds dx to left and right and dy to top and bottom; answers 1.
int RectOffset(int rect[4], std::int16_t dx, std::int16_t dy);

class CVstlFrame : public CMainFrame, private ToolPanelHost {
public:
    CVstlFrame(CommandRouter* router, const ResourceLibrary* library, Profile* profile,
               HVAppServices* services = nullptr);
    ~CVstlFrame() override;

    void SetIndicator(int flags) override;
    void SetImageIndex(int index) override;
    void SetMode(int mode) override;
    void SetModeString(std::string text) override;
    bool CreateToolBars() override;
    bool CreateStatusBar() override;
    void SelectToolByKind(short kind) override;
    std::uint32_t CurrentToolHelpId() const override;
    CToolPanel* GetCurrentTool() const override;
    int OptionBarLayout() const override { return CMainFrame::OptionBarLayout(); }
    // Draws the panels' restore and save buttons.
    std::intptr_t OnPanelMessage(const Msg& msg) override;

    CVstlStatusBar* statusBar() const { return status_.get(); }
    ToolPaletteBar* paletteBar() const { return palette_.get(); }
    ColourSwatch* colourSwatch() const { return swatch_.get(); }
    // Slot i of the tool objects (null when empty or out of range).
    CToolPanel* ToolObject(int slot) const;
    CToolPanel* ToolByCommand(std::uint32_t command) const;
    bool fullScreen() const { return fullScreen_; }

    // The bar commands.
    void ToggleAllBars();
    void ToggleFullScreen();
    bool AnyBarShown() const;

protected:
    // The palette bar, its tools and groups.
    bool CreateTools();

private:
    void BuildProductCommands();
    void ShowOptionBar(bool show);
    void FloatOptionBarAgain();
    void LatchedChanged();
    int TextValue(const std::function<int()>& getter) const;
    bool Typing() const;
    HVAppServices* Services() const;

    // ToolPanelHost
    void ShowPanelTemplate(std::uint32_t templateId) override;
    bool LockWindowUpdates(bool lock) override;
    bool PanelTemplateUnits(std::uint32_t templateId, int& cx, int& cy) const override;
    Profile* ToolProfile() const override { return profile_; }
    Hwnd OptionBarPanel() const override;
    bool BarHasControl(int id) const override;
    std::string BarGetText(int id) const override;
    void BarSetText(int id, std::string_view text) override;
    void BarLimitText(int id, int characters) override;
    void BarDigitsOnly(int id) override;
    void BarFillList(int id, const std::vector<std::string>& names, int selection) override;
    void BarFillShapeList(int id, int selection) override;
    int BarGetSelection(int id) const override;
    void BarSetSelection(int id, int index) override;
    void BarSetRange(int id, int minimum, int maximum) override;
    void BarSetPos(int id, int position) override;
    int BarGetPos(int id) const override;
    void BarSetButtonState(int id, int state) override;
    int BarGetButtonState(int id) const override;
    void BarEnable(int id, bool enable) override;
    bool BarIsEnabled(int id) const override;
    Hwnd BarPanel() const;

    std::array<std::unique_ptr<CToolPanel>, kToolObjectSlots> tools_;
    std::unique_ptr<ToolPaletteBar> palette_;
    // In the palette's slot after its groups.
    std::unique_ptr<ColourSwatch> swatch_;
    std::unique_ptr<CVstlStatusBar> status_;
    // The faces of every panel's two settings buttons.
    CRibbonBitmapButton restoreFace_;
    CRibbonBitmapButton saveFace_;
    bool optionBarFloated_ = false;
    Point16 optionBarPos_{0, 0};
    bool fullScreen_ = false;
    int escapeToken_ = 0;  // the input translator that leaves full screen on Esc
    int handleEscapeToken_ = 0;  // the one that ends an armed handle tool on Esc
    bool wasMaximized_ = false;
    FramePlacement savedPlacement_;
};
