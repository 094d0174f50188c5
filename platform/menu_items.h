#pragma once
// Menus and accelerator tables as records. The resource library produces them
// from its menu and accelerator resources; the toolkit side builds the menu bar
// and the key translation from them.

#include <cstdint>
#include <string>
#include <vector>

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    // "&File", "&New...\tCtrl+N": "&" marks the mnemonic, a tab starts the key text.
    std::string text;
    std::uint32_t id = 0;
    bool grayed = false;
    bool checked = false;
    // Starts a new column of its menu (the toolkit lays long menus out in
    // columns of its own, so the mark is kept for the record only).
    bool columnBreak = false;
    std::vector<MenuItem> children;  // of a popup

    static MenuItem Command(std::string text, std::uint32_t id, bool grayed = false, bool checked = false)
    {
        MenuItem m;
        m.text = std::move(text);
        m.id = id;
        m.grayed = grayed;
        m.checked = checked;
        return m;
    }
    static MenuItem Separator()
    {
        MenuItem m;
        m.kind = Kind::Separator;
        return m;
    }
    static MenuItem Popup(std::string text, std::vector<MenuItem> children)
    {
        MenuItem m;
        m.kind = Kind::Popup;
        m.text = std::move(text);
        m.children = std::move(children);
        return m;
    }
};

// Accelerator flags.
constexpr std::uint8_t FVIRTKEY = 0x01;
constexpr std::uint8_t FSHIFT = 0x04;
constexpr std::uint8_t FCONTROL = 0x08;
constexpr std::uint8_t FALT = 0x10;

struct AccelEntry {
    // With FVIRTKEY a virtual-key code matched with exactly the given Shift,
    // Ctrl and Alt; without it a character matched as typed.
    std::uint32_t key = 0;
    std::uint32_t id = 0;
    std::uint8_t flags = FVIRTKEY;
};
