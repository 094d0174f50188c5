#pragma once
// The image template and opening documents by path: a path names a file, the
// file's kind chooses the template, and a document already open under the
// same path is brought forward instead of being opened twice.
//
// Associating file types with the desktop is left to the installed desktop
// entry; the program registers nothing with the system when it runs.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource_table.h"

struct OpenDialogAnswer;
struct OpenDialogRequest;

class CommandTarget;
class DocTemplate;
class Document;
class MainFrame;

// Menu, keys and document strings of the image template.
constexpr std::uint32_t kImageTemplateResource = rid::str::kImageDocumentStrings;
// The file cannot be opened for reading (a format with one %s: the path).
constexpr std::uint32_t kStringCannotReadFile = rid::str::kTextureReadFailed;
// A file named to open that cannot be opened, with the system's reason
// (%s the file, %s the reason); a folder named as a file.
constexpr std::uint32_t kStringCannotOpenFileWhy = rid::str::kOpenFileFailedWhy;
constexpr std::uint32_t kStringFolderNotFile = rid::str::kOpenFolderNotFile;
// The file is of no format the program reads.
constexpr std::uint32_t kMsgUnknownFileFormat = rid::str::kCannotOpenImage;

// Document kinds of file objects: images and projects open as image
// documents; these open as contact sheets or catalogs.
constexpr int kDocumentKindProject = 8;
constexpr int kDocumentKindContactSheet = 6;

// Makes the image template over the main frame (its documents open in child
// frames of it); true when it exists. The image document core's hooks for
// making documents and its project hooks are filled here.
bool CreateImageTemplate(MainFrame* mainFrame);
DocTemplate* ImageTemplate();
// Closes every document without asking and forgets the templates.
void DestroyDocTemplates();

// The document of path in the template of kind: an open one with exactly
// this path is activated; otherwise the path (a bare name is taken from the
// current folder) is opened through the template, and its folder becomes the
// last one used. Null when nothing opened or the kind has no template.
Document* OpenDocumentByType(const std::string& path, int kind);
// Opens a file named by the shell, a dropped file or the recent-file list:
// it must be readable and of a format the program reads; its kind decides
// the template. Null when nothing opened (the user has been told why).
Document* OpenNamedFile(const std::string& path);

struct SaveDialogAnswer;
struct SaveDialogRequest;
// The Save As dialog over the toolkit's file dialog (the formats' port).
void RunSaveFileDialogOverToolkit(const SaveDialogRequest& request, SaveDialogAnswer* answer);

// The document of the main frame's active child window; null when none.
Document* ActiveDocument(MainFrame* mainFrame);

// Fills the application's hooks that open files and give the frames their
// idle turns, and the image document core's own; called once at start-up.
void RegisterDocumentTemplates();

// The Open dialog's request shown in the toolkit's file dialog; fills the
// answer.
void RunOpenFileDialog(const OpenDialogRequest& request, OpenDialogAnswer* answer);

// A project's missing source found again by the user in the Open dialog, at
// *path's folder and name: true and *path set when a file was picked.
bool FindProjectSourceAgain(std::string* path);

// The active document window's view and its document, in the order commands
// are offered to them (empty when no document window is active).
std::vector<CommandTarget*> ActiveDocumentTargets();
