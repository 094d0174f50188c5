/*
 * Lists the live ports, which enter and leave by themselves, and answers sorted snapshots of their
 * state.
 */
#include "platform/port.h"

#include <algorithm>
#include <cstdio>

namespace {

// Function-local so that ports constructed during static initialisation of
// other modules find it ready.
std::vector<const PortBase*>& Registry()
{
    // Built inside the first port's constructor, so it outlives the static ports whose destructors
    // erase from it.
    static std::vector<const PortBase*> ports;
    return ports;
}

}  // namespace

// Keeps the pointer only, so the text must outlive the port.
PortBase::PortBase(const char* name) : name_(name)
{
    Registry().push_back(this);
}

PortBase::~PortBase()
{
    auto& ports = Registry();
    ports.erase(std::remove(ports.begin(), ports.end(), this), ports.end());
}

void PortBase::ReportEmptyCall() const
{
#ifndef NDEBUG
    std::fprintf(stderr, "vistrl: empty port called: %s\n", name_);
#endif
}

std::vector<PortState> AllPorts()
{
    std::vector<PortState> states;
    for (const PortBase* port : Registry())
        states.push_back({port->Name(), port->Filled()});
    std::sort(states.begin(), states.end(), [](const PortState& a, const PortState& b) { return a.name < b.name; });
    return states;
}

std::vector<std::string> EmptyPorts()
{
    std::vector<std::string> names;
    // AllPorts() has already sorted by name, so the filtered names stay sorted.
    for (const PortState& state : AllPorts())
        if (!state.filled)
            names.push_back(state.name);
    return names;
}
