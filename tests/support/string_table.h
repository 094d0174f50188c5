#pragma once
// Installs a table of texts by number as the program's text source for one
// test, and removes it again.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/strings.h"

class StringTable {
public:
    explicit StringTable(std::map<std::uint32_t, std::string> texts) { set(std::move(texts)); }
    ~StringTable() { SetStringSource(nullptr); }
    // Replaces the table for the rest of the test.
    void set(std::map<std::uint32_t, std::string> texts)
    {
        SetStringSource([texts = std::move(texts)](std::uint32_t id) -> std::optional<std::string> {
            const auto it = texts.find(id);
            if (it == texts.end())
                return std::nullopt;
            return it->second;
        });
    }
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;
};
