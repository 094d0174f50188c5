// Asked for, not made, and on the known-missing list: a note only.
#include <cstdint>
constexpr std::uint32_t kMsgListed = 4247;
