#pragma once
// A file stream over bytes in memory, for tests and fuzzing of the readers and
// writers that take a CFileStream: reads stop at the end of the bytes, writes
// grow them, and a write limit makes writes fail like a full disk.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "store/file_stream.h"

class MemoryFileStream final : public CFileStream {
public:
    MemoryFileStream() = default;
    explicit MemoryFileStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Reads the caller's bytes where they are, without a copy (the fuzzers'
    // inputs run to hundreds of kilobytes); the first write copies them.
    MemoryFileStream(const std::uint8_t* data, std::size_t size) : view_(data), viewSize_(size) {}

    bool Open(int /*mode*/) override { return true; }
    int Close() override { return 0; }
    File* GetHandle() override { return nullptr; }
    void SeekToStart() override { position_ = 0; }
    std::int64_t SeekToEnd() override { return position_ = static_cast<std::int64_t>(size()); }
    std::int64_t Seek(std::int64_t offset) override
    {
        if (offset < 0)
            return -1;
        return position_ = offset;
    }
    std::int64_t Length() override { return SeekToEnd(); }
    std::uint32_t Read(void* buffer, std::uint32_t count) override
    {
        ++reads;
        std::int64_t available = std::max<std::int64_t>(0, static_cast<std::int64_t>(size()) - position_);
        auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, available));
        if (n)
            std::memcpy(buffer, (view_ ? view_ : bytes_.data()) + position_, n);
        position_ += n;
        return n;
    }
    std::uint32_t Write(const void* buffer, std::uint32_t count) override
    {
        if (view_) {
            bytes_.assign(view_, view_ + viewSize_);
            view_ = nullptr;
        }
        std::int64_t limit = writeLimit > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(writeLimit);
        std::int64_t room = limit - position_;
        auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(room, 0, count));
        if (static_cast<std::size_t>(position_) + n > bytes_.size())
            bytes_.resize(static_cast<std::size_t>(position_) + n);
        if (n)
            std::memcpy(bytes_.data() + position_, buffer, n);
        position_ += n;
        if (n < count)
            SetError(-1);
        return n;
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }  // not of a view
    std::int64_t position() const { return position_; }

    std::size_t writeLimit = std::numeric_limits<std::size_t>::max();
    int reads = 0;

private:
    std::size_t size() const { return view_ ? viewSize_ : bytes_.size(); }

    std::vector<std::uint8_t> bytes_;
    const std::uint8_t* view_ = nullptr;
    std::size_t viewSize_ = 0;
    std::int64_t position_ = 0;
};
