#include "platform/strings.h"

#include <utility>

namespace {

struct State {
    StringSource source;
} state;

}  // namespace

void SetStringSource(StringSource source) { state.source = std::move(source); }

std::optional<std::string> FindResString(std::uint32_t id)
{
    if (!state.source)
        return std::nullopt;
    return state.source(id);
}

std::string LoadResString(std::uint32_t id) { return FindResString(id).value_or(std::string()); }
