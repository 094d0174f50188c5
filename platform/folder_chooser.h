#pragma once
// The folder chooser without the toolkit: a tree of folders, an optional list
// of file types, a status line, and OK allowed or not by the caller's check.
// Declared here for the program's dialogs; platform/qt implements it.

#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"

struct FolderChooserType {
    std::string name;
    std::string patterns;  // joined by ";"
};

struct FolderChooserRequest {
    std::string title;
    std::string okText;  // empty: the button keeps its own text
    std::string initialFolder;
    std::vector<FolderChooserType> types;  // empty: no type list
    int initialType = 0;
    Hwnd owner = kNoWindow;
    // Told each selected folder; answers whether OK is allowed and the status
    // line's text.
    std::function<bool(const std::string& folder, std::string& status)> check;
};

struct FolderChooserAnswer {
    bool chosen = false;
    std::string folder;  // absolute, without a trailing "/" (except the root)
    int type = 0;
};

// Runs the chooser modally over owner.
FolderChooserAnswer RunFolderChooserDialog(const FolderChooserRequest& request);
