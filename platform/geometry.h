#pragma once
// The 16-bit rectangle and point of the whole program. Header-only so that the
// platform layer below the store can use them too.
//
// Rectangles are half-open: right and bottom are outside. Arithmetic is on
// 16-bit values without overflow checks, as every caller expects.

#include <algorithm>
#include <cstdint>
#include <utility>

struct Point16 {
    std::int16_t x = 0;
    std::int16_t y = 0;

    void Clear() { x = y = 0; }
    void Assign(const Point16& other) { *this = other; }
    void AssignCopy(const Point16& other) { *this = other; }
    friend bool operator==(const Point16&, const Point16&) = default;
};

struct Rect16 {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;

    void Assign(const Rect16& other) { *this = other; }
    void AssignCopy(const Rect16& other) { *this = other; }

    void Offset(int dx, int dy)
    {
        left = static_cast<std::int16_t>(left + dx);
        right = static_cast<std::int16_t>(right + dx);
        top = static_cast<std::int16_t>(top + dy);
        bottom = static_cast<std::int16_t>(bottom + dy);
    }
    void Inflate(int dx, int dy)
    {
        left = static_cast<std::int16_t>(left - dx);
        top = static_cast<std::int16_t>(top - dy);
        right = static_cast<std::int16_t>(right + dx);
        bottom = static_cast<std::int16_t>(bottom + dy);
    }
    void Deflate(int dx, int dy) { Inflate(-dx, -dy); }

    bool Contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool ContainsPoint(const Point16& p) const { return Contains(p.x, p.y); }
    bool IsEmpty() const { return !(left < right && top < bottom); }
    bool Equals(const Rect16& other) const { return *this == other; }

    // A missing or empty other changes nothing; always answers true.
    bool Union(const Rect16* other)
    {
        if (!other || other->IsEmpty())
            return true;
        if (IsEmpty()) {
            *this = *other;
            return true;
        }
        left = std::min(left, other->left);
        top = std::min(top, other->top);
        right = std::max(right, other->right);
        bottom = std::max(bottom, other->bottom);
        return true;
    }
    bool Union(const Rect16& other) { return Union(&other); }
    bool SetUnion(const Rect16& a, const Rect16& b)
    {
        *this = a;
        return Union(&b);
    }

    // Answers true when the result is not empty.
    bool Intersect(const Rect16& other)
    {
        left = std::max(left, other.left);
        top = std::max(top, other.top);
        right = std::min(right, other.right);
        bottom = std::min(bottom, other.bottom);
        return !IsEmpty();
    }
    bool SetIntersection(const Rect16& a, const Rect16& b)
    {
        *this = a;
        return Intersect(b);
    }

    void Normalize()
    {
        if (right < left)
            std::swap(left, right);
        if (bottom < top)
            std::swap(top, bottom);
    }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }

    friend bool operator==(const Rect16&, const Rect16&) = default;
};
