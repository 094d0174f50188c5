#include "core/window_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

Rect16 CenterRectOn(const Rect16& window, const Rect16& main, int screenWidth, int screenHeight)
{
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int left = (main.left + main.right) / 2 - width / 2;
    int top = (main.top + main.bottom) / 2 - height / 2;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (left + width > screenWidth)
        left = screenWidth - width;
    if (top + height > screenHeight)
        top = screenHeight - height;
    Rect16 out;
    out.left = static_cast<std::int16_t>(left);
    out.top = static_cast<std::int16_t>(top);
    out.right = static_cast<std::int16_t>(left + width);
    out.bottom = static_cast<std::int16_t>(top + height);
    return out;
}

std::int64_t SpillFileExtend(int fd, std::int64_t offset)
{
    if (offset < 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return -1;
    // A byte written past the end leaves a hole that holds no disk space on
    // most file systems here, so the space is reserved first; a full disk
    // then shows now rather than when a page is paged out.
    const int reserve = ::posix_fallocate(fd, 0, static_cast<off_t>(offset) + 1);
    const bool reserved = reserve == 0;
    if (!reserved && reserve != EOPNOTSUPP && reserve != EINVAL)
        return -1;
    const char zero = 0;
    ssize_t written;
    do {
        written = ::write(fd, &zero, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1)
        return -1;
    // Where nothing could be reserved, committing the file is the only way
    // to learn now that the space is not there.
    if (!reserved && ::fsync(fd) != 0)
        return -1;
    return offset;
}

int DlgStubTrue() { return 1; }
void DlgStubNoop() {}
void ProgressStubNoop() {}
void PreviewStubNoop(int) {}
