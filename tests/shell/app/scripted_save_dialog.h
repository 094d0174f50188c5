#pragma once
// The toolkit's Save dialog answered from a script: a name and a row of the
// type list, and what the dialog was asked to show.

#include <cstdint>
#include <string>

#include "formats/format_codes.h"
#include "formats/ports.h"
#include "formats/save_dialog.h"

namespace scripted_save_dialog {

struct DialogScript {
    bool accept = true;
    std::string path;
    std::int16_t code = kFormatTiff;
    std::size_t depthItem = 0;
    int runs = 0;
    SaveDialogRequest seen;
};

inline DialogScript*& Current()
{
    static DialogScript* script = nullptr;
    return script;
}

inline void ScriptedSaveDialog(const SaveDialogRequest& request, SaveDialogAnswer* answer)
{
    DialogScript* script = Current();
    ++script->runs;
    script->seen = request;
    answer->accepted = script->accept;
    answer->path = script->path;
    answer->depthItem = script->depthItem;
    for (std::size_t i = 0; i < request.types.size(); ++i)
        if (request.types[i].code == script->code)
            answer->typeRow = i;
}

// The script answers while the scope lasts; the dialog wired before comes back.
class ScriptScope {
public:
    explicit ScriptScope(DialogScript& script) : wired_(Formats().runSaveDialog.Get())
    {
        Current() = &script;
        Formats().runSaveDialog = &ScriptedSaveDialog;
    }
    ~ScriptScope()
    {
        Formats().runSaveDialog = wired_;
        Current() = nullptr;
    }
    ScriptScope(const ScriptScope&) = delete;
    ScriptScope& operator=(const ScriptScope&) = delete;

private:
    std::function<void(const SaveDialogRequest&, SaveDialogAnswer*)> wired_;
};

}  // namespace scripted_save_dialog
