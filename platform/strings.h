#pragma once
// User-visible texts by number. The resource library installs itself as the
// source when it is loaded; tests install a table of their own. Engine code
// only ever asks by number.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using StringSource = std::function<std::optional<std::string>(std::uint32_t id)>;

// Installs the source of texts (an empty function removes it).
void SetStringSource(StringSource source);

// The text with this number; nullopt when there is no source or no such text.
std::optional<std::string> FindResString(std::uint32_t id);

// The text with this number, or an empty string when it is missing.
std::string LoadResString(std::uint32_t id);
