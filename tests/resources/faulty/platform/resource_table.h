#pragma once
// A small table for the resource id check: one entry of each kind of fault.

namespace rid {

struct IdRange {
    int first;
    int count;
};

namespace str {
inline constexpr int kTitle = 2;       // in the library
inline constexpr int kNotThere = 4243;  // in no library
inline constexpr int kListed = 4247;    // not made yet, and on the list
inline constexpr int kTitle = 2;       // a second time
inline constexpr IdRange kPartly{2, 3};  // 2 and 3 are there, 4 is not
}  // namespace str

namespace dlg {
inline constexpr int kNowhere = 4244;
}  // namespace dlg

}  // namespace rid
