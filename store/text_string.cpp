/*
 * Keeps a growable text in one buffer framed by zero bytes: one ahead of the text and one after
 * it. stored_ counts text plus both zeros, so "abc" stores 5 bytes, and capacity_ decides whether
 * they live in inline_ or in a heap block. Constructors and Assign size the buffer through
 * AllocBuffer, while InsertChar and Delete change capacity_ and move the text through Grow. A
 * failed allocation sets error_, after which Append, Insert, InsertChar and Delete do nothing.
 */
#include "store/text_string.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <new>

namespace {

const char kNoText[1] = {0};

// An exact multiple stays as it is, while kStep + 1 becomes 2 * kStep.
std::int32_t RoundUpToStep(std::int32_t n)
{
    return (n + CTextString::kStep - 1) / CTextString::kStep * CTextString::kStep;
}

}  // namespace

CTextString::CTextString(const char* text)
{
    std::int32_t length = text ? static_cast<std::int32_t>(std::strlen(text)) : 0;
    stored_ = length + 2;
    capacity_ = RoundUpToStep(stored_);
    if (!AllocBuffer())
        return;
    buffer_[0] = 0;
    if (length > 0)
        std::memcpy(buffer_ + 1, text, static_cast<std::size_t>(length));
    buffer_[1 + length] = 0;
}

CTextString::CTextString(char ch, std::int32_t n)
{
    if (n < 0)
        n = 0;
    stored_ = n + 2;
    capacity_ = (n + 17) / kStep * kStep;
    if (!AllocBuffer())
        return;
    buffer_[0] = 0;
    std::memset(buffer_ + 1, static_cast<unsigned char>(ch), static_cast<std::size_t>(n));
    buffer_[1 + n] = 0;
}

CTextString::CTextString(const CTextString& other)
{
    if (!other.buffer_) {
        // Nothing to copy from: an empty string that says so through its flag.
        error_ = 1;
        AllocBuffer();
        buffer_[0] = 0;
        buffer_[1] = 0;
        return;
    }
    capacity_ = other.capacity_;
    stored_ = other.stored_;
    if (AllocBuffer())
        std::memcpy(buffer_, other.buffer_, static_cast<std::size_t>(stored_));
}

CTextString::~CTextString()
{
    FreeBuffer();
}

// Picks storage from capacity_ alone, so callers set that first. The previous buffer_ is
// overwritten without being freed; releasing it is the caller's job. On failure buffer_ is left
// null, the state that Text and Length read as empty.
bool CTextString::AllocBuffer()
{
    if (capacity_ <= kStep) {
        buffer_ = inline_;
        return true;
    }
    buffer_ = NewBlock(capacity_);
    if (!buffer_) {
        error_ = 1;
        return false;
    }
    return true;
}

void CTextString::FreeBuffer()
{
    if (buffer_ && buffer_ != inline_)
        DeleteBlock(buffer_);
    buffer_ = inline_;
}

// Moves the text to a buffer of the current capacity_, which the caller has just raised or
// lowered. The old pointer is kept until the copy is done, then its block is freed even when
// allocation failed, so a failure loses the text.
bool CTextString::Grow()
{
    char* old = buffer_;
    bool ok = AllocBuffer();
    if (ok && old && buffer_ != old)
        std::memcpy(buffer_ + 1, old + 1, static_cast<std::size_t>(stored_ - 1));
    if (old && old != inline_)
        DeleteBlock(old);
    return ok;
}

char* CTextString::NewBlock(std::int32_t size)
{
    return new (std::nothrow) char[static_cast<std::size_t>(size)];
}

void CTextString::DeleteBlock(char* block)
{
    delete[] block;
}

const char* CTextString::Text() const
{
    return buffer_ ? buffer_ + 1 : kNoText;
}

// Without a buffer this points at a shared constant, so check HasBuffer before writing through it.
char* CTextString::Text()
{
    return buffer_ ? buffer_ + 1 : const_cast<char*>(kNoText);
}

std::int32_t CTextString::Length() const
{
    return buffer_ ? stored_ - 2 : 0;
}

bool CTextString::IsValid() const
{
    return buffer_ != nullptr && capacity_ >= stored_;
}

void CTextString::Assign(const CTextString& other)
{
    if (&other == this)
        return;
    if (!other.buffer_) {
        // The other lost its text; copying from it would read nothing valid.
        error_ = 1;
        return;
    }
    capacity_ = other.capacity_;
    stored_ = other.stored_;
    // The old block has to go before AllocBuffer replaces the pointer to it.
    FreeBuffer();
    if (AllocBuffer())
        std::memcpy(buffer_, other.buffer_, static_cast<std::size_t>(stored_));
}

CTextString CTextStringConcat(const CTextString& a, const CTextString& b)
{
    std::int32_t la = a.Length();
    std::int32_t lb = b.Length();
    CTextString result(' ', la + lb);
    if (!result.HasBuffer())
        return result;
    std::memcpy(result.Text(), a.Text(), static_cast<std::size_t>(la));
    // The extra byte brings over the terminator of b, which kNoText supplies when b has no buffer.
    std::memcpy(result.Text() + la, b.Text(), static_cast<std::size_t>(lb) + 1);
    return result;
}

void CTextString::Append(const CTextString& other)
{
    if (error_)
        return;
    // Joining into a separate object first makes appending a string to itself work.
    CTextString joined = CTextStringConcat(*this, other);
    if (joined.Error()) {
        error_ = 1;
        return;
    }
    Assign(joined);
}

void CTextString::Delete(std::int32_t position, std::int32_t count)
{
    std::int32_t length = stored_ - 2;
    // Negative positions and counts would move bytes from before the buffer.
    if (error_ || !buffer_ || position < 0 || count < 0 || position >= length)
        return;
    // Comparing with the remainder avoids overflow in position + count. For "abcdef", position 2
    // and count 10, count becomes 4 and only the terminator moves, leaving "ab".
    if (count > length - position)
        count = length - position;
    char* text = buffer_ + 1;
    std::memmove(text + position, text + position + count, static_cast<std::size_t>(length - position - count + 1));
    stored_ -= count;
    Shrink();
}

void CTextString::InsertChar(std::int32_t position, char ch)
{
    std::int32_t length = stored_ - 2;
    if (error_ || !buffer_ || position < 0 || position > length)
        return;
    // A full buffer doubles before anything shifts, so the move below has room for one more byte.
    // Position may equal the length, which appends.
    if (stored_ == capacity_) {
        capacity_ *= 2;
        if (!Grow())
            return;
    }
    char* text = buffer_ + 1;
    std::memmove(text + position + 1, text + position, static_cast<std::size_t>(length - position + 1));
    text[position] = ch;
    ++stored_;
}

void CTextString::Insert(std::int32_t position, const CTextString& other)
{
    if (error_)
        return;
    // Inserting a string into itself reads from a copy, since each insertion
    // moves the text being read.
    if (&other == this) {
        CTextString copy(other);
        Insert(position, copy);
        return;
    }
    const char* text = other.Text();
    std::int32_t length = other.Length();
    for (std::int32_t i = 0; i < length; ++i)
        InsertChar(position + i, text[i]);
}

void CTextString::Shrink()
{
    if (error_ || !buffer_ || buffer_ == inline_)
        return;
    // Half the capacity still holds stored_ bytes here, so Grow can copy everything; at kStep or
    // less the text returns to inline_.
    if (capacity_ >= 2 * stored_) {
        capacity_ /= 2;
        Grow();
    }
}

void CTextString::Print() const
{
    std::cout << Text() << '\n';
    std::cout.flush();
}

// Returns -1, 0 or 1, and also 0 when this string is not valid. Folded bytes compare as signed, so
// those from 0x80 up sort before ASCII; exact comparison is unsigned and puts them after it.
int CTextString::CompareText(const char* text, bool ignoreCase) const
{
    if (!IsValid())
        return 0;
    if (!text)
        text = kNoText;
    const char* mine = Text();
    for (std::size_t i = 0;; ++i) {
        if (ignoreCase) {
            auto a = static_cast<signed char>(std::toupper(static_cast<unsigned char>(mine[i])));
            auto b = static_cast<signed char>(std::toupper(static_cast<unsigned char>(text[i])));
            if (a != b)
                return a < b ? -1 : 1;
        } else {
            auto a = static_cast<unsigned char>(mine[i]);
            auto b = static_cast<unsigned char>(text[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        // Both bytes matched, so a zero here means both texts ended together.
        if (mine[i] == 0)
            return 0;
    }
}

int CTextString::Compare(const CTextString& other, bool ignoreCase) const
{
    return CompareText(other.Text(), ignoreCase);
}

// Knuth-Morris-Pratt search for the first match. Only an ignoreCase of exactly 1 folds case, an
// empty pattern matches at 0, and position is left untouched when nothing is found. A failed table
// allocation sets error_ although the text is intact.
bool CTextString::Find(const char* pattern, std::int32_t* position, int ignoreCase)
{
    if (!pattern)
        pattern = kNoText;
    auto fold = [ignoreCase](char c) {
        auto u = static_cast<unsigned char>(c);
        if (ignoreCase == 1 && std::islower(u))
            return static_cast<char>(std::toupper(u));
        return c;
    };
    auto m = static_cast<std::int32_t>(std::strlen(pattern));
    // The failure table: entry i + 1 is where matching resumes in the pattern
    // after a mismatch at i + 1, so the text is never scanned backwards.
    char* block = NewBlock((m + 1) * static_cast<std::int32_t>(sizeof(std::int32_t)));
    if (!block) {
        error_ = 1;
        return false;
    }
    auto* fail = reinterpret_cast<std::int32_t*>(block);
    // The -1 stops the fallback loops: no prefix is left, and adding 1 restarts at pattern index
    // 0. Pattern "aab" gives -1, 0, 1, 0.
    fail[0] = -1;
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t k = fail[i];
        while (k >= 0 && fold(pattern[k]) != fold(pattern[i]))
            k = fail[k];
        fail[i + 1] = k + 1;
    }

    bool found = false;
    if (m == 0) {
        found = true;
        if (position)
            *position = 0;
    } else {
        const char* text = Text();
        std::int32_t n = Length();
        std::int32_t k = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            // Searching "aaab" for "aab", the third 'a' mismatches at k = 2, falls back to 1 and
            // matches there; the 'b' at i = 3 then completes the pattern, giving position 3 - 3 +
            // 1 = 1.
            while (k >= 0 && fold(pattern[k]) != fold(text[i]))
                k = fail[k];
            ++k;
            if (k == m) {
                found = true;
                if (position)
                    *position = i - m + 1;
                break;
            }
        }
    }
    DeleteBlock(block);
    return found;
}

// Unlike Print, adds no newline and does not flush.
std::ostream& CTextStringPrint(std::ostream& out, const CTextString& s)
{
    return out << s.Text();
}
