#pragma once
// The pen of a pressure tablet. Its contacts and moves reach a window as the
// mouse messages they stand for; while such a message is being delivered,
// the pen's pressure can be asked for here. Messages from a mouse have none.

#include <cstdint>

constexpr int kPenNoPressure = -1;
constexpr int kPenPressureFull = 255;

// The pressure (0..255) of the pen message being delivered, or
// kPenNoPressure for a message that did not come from a pen.
int PenPressure();

// Marks the messages delivered while it lives as the pen's, at a pressure.
class PenMessageScope {
public:
    explicit PenMessageScope(int pressure);
    ~PenMessageScope();
    PenMessageScope(const PenMessageScope&) = delete;
    PenMessageScope& operator=(const PenMessageScope&) = delete;

private:
    int previous_;
};
