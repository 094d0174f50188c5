#pragma once
// A port is the one way a lower layer calls a higher one. Each layer that must
// call upward declares one struct of ports in its own `ports.h`; the wiring file
// of the program (shell/app/wiring.cpp) fills every port, in start-up order, so
// that file is where the program is put together. Calls inside one library are
// plain calls and need no port.
//
// A port left empty answers the value it names (void, or a value-initialised
// result), like a slot that is not there; but every port knows its name and
// registers itself, so the program can list what is unwired, and a debug build
// says on stderr which empty port was called instead of doing nothing quietly.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class PortBase {
public:
    explicit PortBase(const char* name);
    PortBase(const PortBase&) = delete;
    PortBase& operator=(const PortBase&) = delete;
    virtual ~PortBase();

    const char* Name() const { return name_; }
    virtual bool Filled() const = 0;

protected:
    // Reports a call of an empty port (debug builds: one line on stderr).
    void ReportEmptyCall() const;

private:
    const char* name_;
};

template <class Signature>
class Port;

template <class R, class... Args>
class Port<R(Args...)> final : public PortBase {
public:
    using Function = std::function<R(Args...)>;

    explicit Port(const char* name) : PortBase(name) {}

    Port& operator=(Function function)
    {
        function_ = std::move(function);
        return *this;
    }

    // Takes the other port's function only: each port keeps its own name and
    // registration (a test empties a whole struct of ports with `ports = {}`).
    Port& operator=(const Port& other)
    {
        function_ = other.function_;
        return *this;
    }

    bool Filled() const override { return static_cast<bool>(function_); }
    explicit operator bool() const { return Filled(); }

    // Calls the port; an empty one answers R{} (nothing for void).
    R operator()(Args... args) const
    {
        if (!function_) {
            ReportEmptyCall();
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R{};
        }
        return function_(std::forward<Args>(args)...);
    }

    // The function itself, for a caller that chains onto what is there.
    const Function& Get() const { return function_; }

private:
    Function function_;
};

// Every port of the process, by name, and whether it is filled. Ports are
// members of their layer's one ports struct, so they live as long as the
// program.
struct PortState {
    std::string name;
    bool filled;
};
std::vector<PortState> AllPorts();
// The names of the ports that are empty now, sorted.
std::vector<std::string> EmptyPorts();
