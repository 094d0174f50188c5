#pragma once
// The program's file stream: a named file with open, close, seek, read, write,
// rename, delete and queries, and a 16-bit error word that a failed transfer
// sets to -1 until TakeError reads it. CFileStream is the abstract base with
// the defaults every stream inherits; CMfcFileStream is the one concrete
// stream, over platform/file.h.

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "store/file_spec.h"

// Open modes, as the program has always stored and passed them: the low two
// bits choose the access, the others add to it.
constexpr int kFileModeRead = 0x0000;
constexpr int kFileModeWrite = 0x0001;
constexpr int kFileModeReadWrite = 0x0002;
constexpr int kFileShareDenyWrite = 0x0020;  // advisory only on Linux: not enforced
constexpr int kFileModeCreate = 0x1000;      // create, emptying a file that exists
constexpr int kFileModeNoTruncate = 0x2000;  // with create: keep an existing file's bytes
constexpr int kFileTypeBinary = 0x8000;      // every file is binary here

// The largest transfer the base Read and Write make in one call.
constexpr std::uint32_t kFileStreamBaseMaxTransfer = 0xFFFF;

class CFileStream {
public:
    CFileStream() = default;
    virtual ~CFileStream() = default;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    virtual void SetPath(const CFileSpec& path);
    // True when the file opened (mode: the kFileMode* flags).
    virtual bool Open(int mode) = 0;
    // Closes the handle from GetHandle; 0 without one, else the close result (0 or -1).
    virtual int Close();
    virtual void SeekToStart();
    // The new offset, which is the length; -1 without a handle.
    virtual std::int64_t SeekToEnd();
    // Moves to offset from the start and answers the new offset; -1 without a handle.
    virtual std::int64_t Seek(std::int64_t offset);
    // The file's length in bytes; the position is left at the end.
    virtual std::int64_t Length();
    // Transfers count bytes and answers count; 0 without a handle. A short
    // transfer (or a count above kFileStreamBaseMaxTransfer) sets the error to
    // -1 and answers 0.
    virtual std::uint32_t Read(void* buffer, std::uint32_t count);
    virtual std::uint32_t Write(const void* buffer, std::uint32_t count);
    virtual std::uint32_t ReadHuge(void* buffer, std::uint32_t count);
    virtual std::uint32_t WriteHuge(const void* buffer, std::uint32_t count);
    virtual void Delete();
    virtual void Rename(const CFileSpec& path);
    virtual bool Exists();
    // Renames the file, then takes the new name even when the rename failed
    // (the failure stays in the error word).
    virtual void ChangePath(const CFileSpec& path);
    virtual void GetPath(CFileSpec* out) const;
    virtual void SetPathText(const char* text);
    // The path when it is shorter than n characters, else its short display form.
    virtual std::string GetPathTextShort(int n) const;
    virtual const char* GetPathText() const;
    // The extension as four bytes, first character in the lowest; 0 for none.
    virtual std::uint32_t GetExtension();
    virtual std::int64_t GetSize();
    // Seconds since 1970 (UTC); 0 when unknown.
    virtual std::int64_t GetModifiedTime();
    virtual std::int64_t GetCreatedTime();
    virtual std::int64_t GetAccessedTime();
    // The open file, nullptr when none is open.
    virtual File* GetHandle() = 0;

    // Answers the error word and clears it.
    std::int16_t TakeError()
    {
        std::int16_t e = error_;
        error_ = 0;
        return e;
    }
    void SetError(std::int16_t value) { error_ = value; }
    std::int16_t PeekError() const { return error_; }

protected:
    CFileSpec name_;
    std::int16_t error_ = 0;
};

// The concrete stream. Every operation that it implements leaves 0 in the
// error word when it completed and -1 when the system refused it, so the word
// tells about the last call.
class CMfcFileStream : public CFileStream {
public:
    CMfcFileStream() = default;
    ~CMfcFileStream() override = default;

    // Set the name and the file name that Open and the name queries use.
    void SetPath(const CFileSpec& path) override;
    void SetPathText(const char* text) override;
    bool Open(int mode) override;
    int Close() override;
    void SeekToStart() override;
    std::int64_t SeekToEnd() override;
    std::int64_t Seek(std::int64_t offset) override;
    // Answers the bytes read: fewer at the end of the file is not an error.
    std::uint32_t Read(void* buffer, std::uint32_t count) override;
    std::uint32_t Write(const void* buffer, std::uint32_t count) override;
    std::uint32_t ReadHuge(void* buffer, std::uint32_t count) override;
    std::uint32_t WriteHuge(const void* buffer, std::uint32_t count) override;
    // Closes an open file first; a failed close stops there.
    void Delete() override;
    void Rename(const CFileSpec& path) override;
    bool Exists() override;
    std::uint32_t GetExtension() override;
    std::int64_t GetSize() override;
    std::int64_t GetModifiedTime() override;
    // The creation time where the file system keeps one, else the modification time.
    std::int64_t GetCreatedTime() override;
    // The access time when known, else the modification time.
    std::int64_t GetAccessedTime() override;
    File* GetHandle() override { return file_.IsOpen() ? &file_ : nullptr; }

private:
    // Closes first when open; true when the caller may go on.
    bool CloseBeforeChange();
    bool GetTimes(FileTimes* times);

    File file_;
    // The file name the operations use; SetPath and SetPathText refresh it.
    std::string fileName_;
};
