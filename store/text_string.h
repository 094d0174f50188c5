#pragma once
// The program's own 8-bit string: paths, names, captions and list entries.
//
// The buffer holds one reserved leading byte (never written here, but copied
// with the rest), then the text, then a NUL; the stored length counts all of
// it (text length + 2). Short texts (up to 14 characters) live in a 16-byte
// buffer inside the object; longer ones in a heap block whose capacity is a
// multiple of 16, doubled on insertion and halved once per deletion.
//
// When a block is refused the string raises a sticky error flag and loses its
// buffer; from then on the editing operations do nothing and Text() reads as
// empty. Only SetError clears the flag. Text objects of the drawing tools
// derive from this class and reuse its buffer management.

#include <cstdint>
#include <iosfwd>

class CTextString {
public:
    static constexpr std::int32_t kStep = 16;  // capacity granule and inline buffer size

    // A null text gives the empty string.
    explicit CTextString(const char* text = nullptr);
    // n copies of ch (a negative n counts as 0).
    CTextString(char ch, std::int32_t n);
    CTextString(const CTextString& other);
    CTextString& operator=(const CTextString& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~CTextString();

    // Removes count characters from position; see the .cpp for the limits.
    virtual void Delete(std::int32_t position, std::int32_t count);
    // Inserts the text of other at position, one character at a time.
    virtual void Insert(std::int32_t position, const CTextString& other);
    // Inserts ch at position (position = length appends).
    virtual void InsertChar(std::int32_t position, char ch);
    // Writes the text and a line feed to standard output and flushes it.
    virtual void Print() const;
    // A buffer is present and the capacity holds the stored length.
    virtual bool IsValid() const;
    // Gives back buffer space: halves the capacity once when it is at least
    // twice the stored length.
    virtual void Shrink();
    // A heap block of size bytes, nullptr when there is none. A derived class
    // that replaces this and DeleteBlock must call FreeBuffer in its own
    // destructor, since the base destructor no longer reaches the override.
    virtual char* NewBlock(std::int32_t size);
    virtual void DeleteBlock(char* block);

    // Takes the other's text, capacity and reserved byte; the error flag is
    // neither copied nor cleared. Nothing happens when other is this string.
    void Assign(const CTextString& other);
    // Appends the other's text; nothing when the error flag is set.
    void Append(const CTextString& other);

    // -1, 0 or 1 (-1 when this string sorts first); 0 when this string is not
    // valid. Case-sensitive comparison is by unsigned bytes; ignoring case,
    // both sides are upper-cased and compared as signed characters.
    int Compare(const CTextString& other, bool ignoreCase) const;
    int CompareText(const char* text, bool ignoreCase) const;

    // Finds pattern in the text; ignoreCase must be exactly 1 to ignore case.
    // An empty pattern is found at 0. When the search table cannot be
    // allocated the error flag is set and the answer is false.
    bool Find(const char* pattern, std::int32_t* position, int ignoreCase);

    // The text (byte 1 of the buffer); an empty text when there is no buffer.
    const char* Text() const;
    char* Text();
    // Text length (stored length - 2); 0 without a buffer.
    std::int32_t Length() const;
    bool IsEmpty() const { return Length() <= 0; }

    std::int32_t Capacity() const { return capacity_; }
    std::int32_t StoredLength() const { return stored_; }
    bool UsesInlineBuffer() const { return buffer_ == inline_; }
    bool HasBuffer() const { return buffer_ != nullptr; }
    std::int32_t Error() const { return error_; }
    void SetError(std::int32_t value) { error_ = value; }

    // The reserved leading byte, for the derived classes that keep a value there.
    std::uint8_t ReservedByte() const { return buffer_ ? static_cast<std::uint8_t>(buffer_[0]) : 0; }

protected:
    // Selects the inline buffer for a capacity up to 16, else a heap block of
    // capacity bytes; on refusal sets the error flag and answers false.
    bool AllocBuffer();
    // Returns a heap block in use and selects the inline buffer again.
    void FreeBuffer();
    // Re-obtains the buffer for the current capacity, moves the text over and
    // returns the old heap block in every case.
    bool Grow();

    std::int32_t capacity_ = kStep;
    std::int32_t stored_ = 2;
    char* buffer_ = nullptr;
    char inline_[kStep] = {};
    std::int32_t error_ = 0;
};

// The text of a followed by the text of b.
CTextString CTextStringConcat(const CTextString& a, const CTextString& b);

// Writes the text to out.
std::ostream& CTextStringPrint(std::ostream& out, const CTextString& s);
