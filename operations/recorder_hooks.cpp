/*
 * Gives the recorder and controller entry points empty bodies, so callers need no branch for their
 * absence; nothing here reads an argument, touches a view or keeps state, so calls may come in
 * whatever order.
 */
#include "operations/recorder_hooks.h"

bool RecorderIsRecording() { return false; }
bool RecorderIsReplaying() { return false; }
const void* RecorderStoredParams() { return nullptr; }
int RecorderRecord(std::int16_t, std::int32_t, const void*) { return 0; }
int RecorderCommand5400() { return 0; }
int RecorderCommand5401() { return 0; }
void RecorderCommand5402() {}
int RecorderSlotCommand(std::int16_t) { return 0; }
void RecorderNoteUndo() {}
void RecorderNoteRedo() {}
void RecorderInit() {}

int HookViewLink(ViewContext*) { return 0; }
int HookMouse(ViewContext*, std::uint32_t) { return 0; }
int HookCommand(ViewContext*, std::uint32_t) { return 0; }
// The neutral answer is -1 here, where the other int functions answer 0.
int HookNotify(int, std::intptr_t, std::intptr_t, std::intptr_t) { return -1; }
void HookStartup1() {}
void HookStartup2() {}
void HookShutdown() {}
int HookInvalidate(ViewContext*) { return 0; }
int HookViewCommand(ViewContext*, std::uint32_t) { return 0; }
void HookViewCommand5186(ViewContext*, std::uint32_t) {}
void HookDialog(std::uint32_t) {}
void HookCommand32904() {}
void HookCommand32961() {}
void HookCommand32963() {}
