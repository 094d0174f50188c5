#pragma once
// Help topics, the folder chooser and the file dialogs.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;
class QUrl;

// ---- help --------------------------------------------------------------------

// Help topics are HTML pages by number in the "help" folder beside the
// program: "<n>.html", the finder "index.html". A missing page shows nothing.
class HelpService {
public:
    using Opener = std::function<bool(const QUrl& url)>;
    // `opener` empty: the desktop's browser.
    explicit HelpService(std::string programFolder, Opener opener = {});
    // Answers whether a page was opened.
    bool show(std::uint32_t contextId);
    bool showFinder();
    std::string TopicPath(std::uint32_t contextId) const;

private:
    bool Open(const std::string& path);
    std::string folder_;
    Opener opener_;
};

// ---- folder chooser ----------------------------------------------------------

// One row of a file-type list: the shown name and patterns joined by ";".
struct FileFilter {
    std::string name;
    std::string patterns;
};

struct FolderChoice {
    std::string title;
    std::string okText;                 // empty: the button keeps its own text
    std::string initialFolder;
    std::vector<FileFilter> types;      // empty: no type list
    int initialType = 0;
    // Told each selected folder; answers whether OK is allowed and the status
    // line's text.
    std::function<bool(const std::string& folder, std::string& status)> check;
};

// The folder chooser's least size, room for a path a few folders deep.
constexpr int kFolderChooserWidth = 420;
constexpr int kFolderChooserHeight = 400;

class FolderChooser : public QDialog {
    Q_OBJECT
public:
    explicit FolderChooser(const FolderChoice& choice, QWidget* parent = nullptr);
    // Selects a folder as the user would (tests, initial folder).
    void SelectFolder(const std::string& folder);
    std::string folder() const { return folder_; }
    int typeIndex() const;
    bool okEnabled() const;
    std::string statusText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Selected(const std::string& folder);
    // Shows the folder being selected, its parents opened, once the model
    // has read that far; the model reads folders in the background.
    void ShowTarget();

    FolderChoice choice_;
    // The folder being brought into sight, until the user chooses, opens or
    // scrolls to another.
    QString target_;
    QFileSystemModel* model_;
    QTreeView* tree_;
    QComboBox* types_ = nullptr;
    QLabel* status_;
    QPushButton* ok_;
    std::string folder_;
};

// Runs the chooser; false when cancelled.
bool RunFolderChooser(const FolderChoice& choice, std::string& folder, int& typeIndex, QWidget* parent = nullptr);

// ---- file dialogs ------------------------------------------------------------

// A box of choices below the file dialog's own controls: a save dialog's
// depth, which depends on the file type, or an Open dialog's Photo CD
// resolution, which applies to some files only. The items come per file type,
// by the type's index, or as one list that serves every type; a type without
// items shows the box disabled. With appliesTo the box is enabled only while
// the selected file is one it applies to. No items at all: no box.
struct FileDialogChoice {
    std::string label;
    std::vector<std::vector<std::string>> items;
    std::vector<int> selected;  // for each list, the item first selected
    std::function<bool(const std::string& path)> appliesTo;
};

struct FileDialogRequest {
    bool save = false;
    // A save dialog asks before an existing file is replaced; false leaves
    // the question to the caller, which knows the name it will write (a
    // format's extension may change the one chosen).
    bool confirmOverwrite = true;
    std::string title;
    std::string folder;
    std::string fileName;
    std::vector<FileFilter> filters;
    int filterIndex = 0;
    // Per-format options: called once the dialog is built and on every change
    // of the file type, with the type's index (a save dialog shows the options
    // of the chosen format here).
    std::function<void(QFileDialog& dialog, int filterIndex)> onFilter;
    // A save dialog's name as a change of the file type leaves it (the
    // type's extension given); empty: the name stays as typed.
    std::function<std::string(const std::string& name, int filterIndex)> nameForFilter;
    // An Open dialog's preview: once the selection has rested for twice the
    // double-click time, the picture of the selected file (red, green, blue
    // bytes, rows top first) is shown beside the list, fitted into a square;
    // previewNone is shown for a file without one.
    std::function<bool(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb)> preview;
    std::string previewNone;
    // A button under the preview (an empty label: none), enabled while the
    // selected file shows no preview and previewCanMake says its picture can
    // be read; pressed, previewMake reads it and its picture is shown.
    std::string previewLabel;
    std::function<bool(const std::string& path)> previewCanMake;
    std::function<bool(const std::string& path, int* width, int* height, std::vector<std::uint8_t>* rgb)> previewMake;
    // A button that ends the dialog answering `pasted` (empty: none); it is
    // enabled only when the clipboard holds a picture.
    std::string pasteLabel;
    // The box of choices under the file types.
    FileDialogChoice choice;
    // An Open dialog's message for a file named that the system will not
    // open, its first %s the path and its second the system's reason: the
    // dialog shows it and stays open, for the name to be corrected. Empty:
    // the program's own (the resource library's), never the toolkit's, which
    // calls a loop of links or a file the user may not read one that was not
    // found.
    std::string cannotOpen;
};

// The object names of the preview area and the paste button, for tests.
constexpr const char* kFileDialogPreviewName = "fileDialogPreview";
constexpr const char* kFileDialogPasteName = "fileDialogPaste";
constexpr const char* kFileDialogPreviewButtonName = "fileDialogPreviewButton";
// The side of the preview area.
constexpr int kFileDialogPreviewSide = 132;
// The file list's least width: the details (size, type, date) and a name.
constexpr int kFileDialogListMinimumWidth = 460;

// The object name of the choice list, for tests that drive it.
constexpr const char* kFileDialogChoiceName = "fileDialogChoice";

struct FileDialogResult {
    bool accepted = false;
    std::string path;
    int filterIndex = 0;
    int choice = -1;       // the chosen item of the choice box; -1 while it was disabled, or without one
    int choiceShown = -1;  // the box's item when it closed, enabled or not (kept for the next time); -1 without one
    bool pasted = false;   // ended by the paste button
};

// "Name (p1 p2)": the toolkit's form of a filter row, from "p1;p2".
QString FilterText(const FileFilter& filter);
// Builds the dialog (non-native, so it looks and behaves the same everywhere).
QFileDialog* MakeFileDialog(const FileDialogRequest& request, QWidget* parent = nullptr);
FileDialogResult RunFileDialog(const FileDialogRequest& request, QWidget* parent = nullptr);
// Reads the result of a finished dialog.
FileDialogResult FileDialogAnswer(const QFileDialog& dialog, const FileDialogRequest& request, bool accepted);
