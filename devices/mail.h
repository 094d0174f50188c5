#pragma once
// Sending image files by mail: the files go as attachments of a new message
// of the desktop's mail program, which shows its own compose window. The
// desktop's mail helper "xdg-email" is run for each send with one
// "--attach" argument per file, straight from an argument vector (never
// through a shell), so that no file name can change what is run.
//
// The helper's exit codes become the program's messages (information boxes
// with OK); a send that the user cancels in the mail program shows nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource_table.h"

// The program that hands the files to the mail program, looked up in PATH.
inline constexpr const char* kMailProgram = "xdg-email";

// What the mail path reports.
constexpr std::uint32_t kMsgMailUnavailable = rid::str::kMailUnavailable;      // no mail program
constexpr std::uint32_t kMsgMailAttachFailed = rid::str::kMailAttachFailed;    // a file cannot be attached
constexpr std::uint32_t kMsgMailNoSession = rid::str::kMailNoSession;          // no session or memory
constexpr std::uint32_t kMsgMailDiskFull = rid::str::kMailDiskFull;            // the disk is full
constexpr std::uint32_t kMsgMailFailed = rid::str::kMailFailed;                // anything else

// How one send ended.
enum class MailOutcome : std::uint8_t {
    kSent,            // handed to the mail program (or cancelled there)
    kUnavailable,     // the helper is missing or found no mail program
    kAttachFailed,    // a file does not exist or cannot be read
    kNoResources,     // no process could be started
    kDiskFull,
    kFailed,          // the helper failed otherwise, or was killed
};

// The outcome of the helper's exit status as waitpid gives it.
MailOutcome MailOutcomeOfExit(int waitStatus);
// The message shown for an outcome; 0 for none.
std::uint32_t MailMessageOf(MailOutcome outcome);

// The full paths and the file names (the part after the last '/', '\' or
// ':'), each joined with ";" between entries.
std::string MailPathList(const std::vector<std::string>& paths);
std::string MailNameList(const std::vector<std::string>& paths);

// The argument vector of the helper for the files, program name first.
std::vector<std::string> MailArguments(const std::vector<std::string>& paths);

// Sends the files (full paths): starts the helper and returns at once, since
// with many mail programs the helper lasts as long as the compose window and
// the program's windows must stay alive meanwhile. A helper that cannot be
// started is told at once (kUnavailable, kNoResources, kDiskFull); how a
// started one ends is told by MailCollectFinished. Nothing is sent for an
// empty list.
MailOutcome MailSelectedFiles(const std::vector<std::string>& paths);

// Reaps the helpers that have ended, without waiting, and shows each
// outcome's message; answers how many still run (the caller looks again
// later while any do).
//
// From a send's start until its helper ends the wait cursor is shown: a
// helper that finds no mail program may look for one for seconds before it
// says so. It is taken down before the outcome's message, and at once by
// MailEndWait, which the program calls when another program's window takes
// the keyboard (the mail program's compose window came up, and its helper
// may last as long as that window).
int MailCollectFinished();
void MailEndWait();
