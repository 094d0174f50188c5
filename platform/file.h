#pragma once
// Files by path and by open handle: what the program uses for its spill files,
// project files and file streams. POSIX underneath, paths are UTF-8.
//
// Every call answers an error value: 0 for success, otherwise the errno the
// system gave (FileErrorText turns it into words). Nothing throws.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// 0 = success, else an errno value.
using FileError = int;

enum class FileMode {
    kRead,             // existing file, reading only
    kWrite,            // existing file, writing only
    kReadWrite,        // existing file, reading and writing
    kCreate,           // created, or emptied when it exists; reading and writing
    kCreateWrite,      // created, or emptied when it exists; writing only
    kCreateExclusive,  // created new, refused when the name exists (even as a link);
                       // readable and writable by the owner only, for private files
};

enum class FileOrigin { kStart, kCurrent, kEnd };

// Seconds since 1970-01-01 UTC, 0 when the system does not know.
struct FileTimes {
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::int64_t created = 0;
};

// An open file. Closes itself when destroyed; moves but does not copy.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Opens path in mode; an open file is closed first.
    FileError Open(const std::string& path, FileMode mode);

    // Closes the file; closing a file that is not open is a success.
    FileError Close();

    // Reads up to buffer.size() bytes, retrying until the buffer is full or the
    // file ends; *done is what was read (fewer only at the end of the file).
    FileError Read(std::span<std::byte> buffer, std::size_t* done);

    // Writes the whole buffer; a partial write that cannot go on is an error
    // (ENOSPC when the system stopped accepting bytes).
    FileError Write(std::span<const std::byte> buffer);

    // Moves the position; *position (may be null) receives the new offset from the start.
    FileError Seek(std::int64_t offset, FileOrigin origin, std::int64_t* position = nullptr);

    // The length in bytes; the position does not move.
    FileError Length(std::int64_t* length) const;

    // Sets the length (shorter cuts, longer adds zeros).
    FileError Truncate(std::int64_t length);

    // Puts what was written on the disk, so that a power cut after a rename
    // over an older file cannot leave an empty one.
    FileError Sync();

    // Gives the file the permission bits (the low 12 bits of a mode).
    FileError SetPermissions(unsigned permissions);

    // Takes an exclusive advisory lock on the file without waiting (EWOULDBLOCK
    // when another open file holds one); it lasts until the file is closed.
    FileError TryLock();

private:
    friend FileError FileMakeTemp(const std::string&, const std::string&, std::string*, File*);
    int fd_ = -1;
};

// Renames from to to. With replace, an existing to is replaced (atomically);
// without it, an existing to makes the call fail with EEXIST and changes nothing.
FileError FileRename(const std::string& from, const std::string& to, bool replace);

// Puts the folder's entries (a rename into it) on the disk.
FileError FileSyncFolder(const std::string& folder);

// Deletes the file (not a folder).
FileError FileDelete(const std::string& path);

// True when something (a file or a folder) exists under the name.
bool FileExists(const std::string& path);

// Size in bytes of the file under the name, without opening it.
FileError FileSizeOf(const std::string& path, std::int64_t* size);

// Modification, access and creation times; creation is 0 where the file
// system does not record it.
FileError FileGetTimes(const std::string& path, FileTimes* times);

// Creates a new empty file with a name no other file has in folder, starting
// with prefix, readable and writable by the owner only, and answers its path.
// With file non-null the new file stays open there for reading and writing.
FileError FileMakeTemp(const std::string& folder, const std::string& prefix, std::string* path,
                       File* file = nullptr);

// Removes what killed runs of the program left in folder: the regular files
// of this user, not links, whose names isLeftOver accepts, last changed before
// this process started, and locked by no process (a run that is alive holds
// its files locked). Answers how many were removed.
int FileRemoveLeftovers(const std::string& folder, const std::function<bool(std::string_view)>& isLeftOver);

// What tells one file from every other on the machine: two paths name the
// same file when both numbers agree (links and different spellings alike).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file a path leads to (links followed).
FileError FileIdentityOf(const std::string& path, FileIdentity* identity);

// The permission bits of the file a path leads to.
FileError FilePermissionsOf(const std::string& path, unsigned* permissions);

// True when the user may write the file (or, for a folder, create files in it).
bool FileWritable(const std::string& path);

// The permission bits a new ordinary file gets: 0666 less the umask.
unsigned FileDefaultPermissions();

// The system's words for an error value.
std::string FileErrorText(FileError error);
