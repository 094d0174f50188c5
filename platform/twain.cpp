/*
 * Builds and reads capability containers as little-endian byte blocks, and fills the fixed-size
 * string fields of the records. The Make functions allocate a zero-filled block, write the item
 * type first and then the fields at fixed offsets; TwainOneValueRead reverses this for the
 * one-value form. TwainItemSize decides the width of an item for both writing and reading, so the
 * two sides agree on the layout.
 */
#include "platform/twain.h"

#include <cstring>
#include <new>

std::uint8_t* TwainContainerAlloc(std::size_t size)
{
    // The trailing parentheses zero the bytes, so a one-value container holding a narrow item has
    // zeros in its unused bytes.
    return new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]();
}

void TwainContainerFree(std::uint8_t* container) { delete[] container; }

std::size_t TwainItemSize(TW_UINT16 itemType)
{
    switch (itemType) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    default:
        return 2;
    }
}

TW_UINT16 TwainGet16(const std::uint8_t* p) { return static_cast<TW_UINT16>(p[0] | (p[1] << 8)); }

TW_UINT32 TwainGet32(const std::uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return TW_UINT32{p[0]} | (TW_UINT32{p[1]} << 8) | (TW_UINT32{p[2]} << 16) | (TW_UINT32{p[3]} << 24);
}

void TwainPut16(std::uint8_t* p, TW_UINT16 value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void TwainPut32(std::uint8_t* p, TW_UINT32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

namespace {

void PutItem(std::uint8_t* p, TW_UINT16 itemType, TW_UINT32 item)
{
    // Keeps only the low bytes that fit the type: 0x12345 stored as a 16-bit item becomes 0x2345.
    switch (TwainItemSize(itemType)) {
    case 1:
        p[0] = static_cast<std::uint8_t>(item);
        break;
    case 2:
        TwainPut16(p, static_cast<TW_UINT16>(item));
        break;
    default:
        TwainPut32(p, item);
        break;
    }
}

}  // namespace

std::uint8_t* TwainOneValueMake(TW_UINT16 itemType, TW_UINT32 item)
{
    std::uint8_t* c = TwainContainerAlloc(kTwainOneValueBytes);
    if (c) {
        TwainPut16(c, itemType);
        PutItem(c + 2, itemType, item);
    }
    return c;
}

std::uint8_t* TwainEnumerationMake(TW_UINT16 itemType, const TW_UINT32* items, TW_UINT32 count,
                                   TW_UINT32 currentIndex, TW_UINT32 defaultIndex)
{
    const std::size_t width = TwainItemSize(itemType);
    // The header takes 14 bytes: a 2-byte type and three 4-byte fields. Three 16-bit items make 20
    // bytes, the last one at offset 18.
    std::uint8_t* c = TwainContainerAlloc(14 + width * count);
    if (!c)
        return nullptr;
    TwainPut16(c, itemType);
    TwainPut32(c + 2, count);
    TwainPut32(c + 6, currentIndex);
    TwainPut32(c + 10, defaultIndex);
    for (TW_UINT32 i = 0; i < count; ++i)
        PutItem(c + 14 + width * i, itemType, items[i]);
    return c;
}

std::uint8_t* TwainRangeMake(TW_UINT16 itemType, TW_UINT32 minimum, TW_UINT32 maximum, TW_UINT32 step,
                             TW_UINT32 defaultValue, TW_UINT32 current)
{
    std::uint8_t* c = TwainContainerAlloc(22);
    if (!c)
        return nullptr;
    TwainPut16(c, itemType);
    const TW_UINT32 values[] = {minimum, maximum, step, defaultValue, current};
    // Range fields take 4 bytes whatever the item type, which gives 2 + 5 * 4 = 22 bytes.
    for (int i = 0; i < 5; ++i)
        TwainPut32(c + 2 + 4 * i, values[i]);
    return c;
}

bool TwainOneValueRead(const std::uint8_t* container, TW_UINT16* itemType, TW_UINT32* item)
{
    if (!container)
        return false;
    *itemType = TwainGet16(container);
    // Narrow items come back zero-extended: a 16-bit -1 reads as 65535, so the caller must convert
    // signed types.
    switch (TwainItemSize(*itemType)) {
    case 1:
        *item = container[2];
        break;
    case 2:
        *item = TwainGet16(container + 2);
        break;
    default:
        *item = TwainGet32(container + 2);
        break;
    }
    return true;
}

void TwainSetString(TW_STR32& target, const char* text)
{
    target.fill('\0');
    if (text)
        std::strncpy(target.data(), text, target.size() - 1);
}

bool TwainSetFileName(TW_STR255& target, const std::string& path)
{
    target.fill('\0');
    // A length of 255 is the longest accepted, which leaves the last byte as terminator. An
    // embedded NUL would end the name early for a reader of C strings.
    if (path.size() >= target.size() || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(target.data(), path.data(), path.size());
    return true;
}
