/*
 * Copies a toolkit-neutral folder request into the dialog's own structure, runs the dialog with
 * the owner's widget, and returns whether a folder was chosen along with the folder and type it
 * filled in.
 */
#include "platform/folder_chooser.h"

#include "platform/qt/common_dialogs.h"
#include "platform/qt/pwindow.h"

FolderChooserAnswer RunFolderChooserDialog(const FolderChooserRequest& request)
{
    FolderChoice choice;
    choice.title = request.title;
    choice.okText = request.okText;
    choice.initialFolder = request.initialFolder;
    for (const FolderChooserType& t : request.types)
        choice.types.push_back(FileFilter{t.name, t.patterns});
    choice.initialType = request.initialType;
    choice.check = request.check;
    FolderChooserAnswer answer;
    answer.chosen = RunFolderChooser(choice, answer.folder, answer.type, PWindow::FromHwnd(request.owner));
    return answer;
}
