#pragma once
// Empties a port when the test leaves its scope, also through a failed
// assertion, so that no test hands a fake on to the next.

template <class P>
class PortReset {
public:
    explicit PortReset(P& port) : port_(port) {}
    ~PortReset() { port_ = nullptr; }
    PortReset(const PortReset&) = delete;
    PortReset& operator=(const PortReset&) = delete;

private:
    P& port_;
};
