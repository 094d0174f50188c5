#pragma once
// Entry points kept for an operation recorder and for an outside controller
// of the views. This program has neither: each answers a fixed value, so
// every parameter dialog runs (nothing is being replayed by a recorder),
// nothing is recorded by one, and the views, documents and shell go their
// usual ways.

#include <cstdint>

struct ViewContext;

bool RecorderIsRecording();
bool RecorderIsReplaying();
// The stored parameters of a replayed command: none.
const void* RecorderStoredParams();
int RecorderRecord(std::int16_t operationCode, std::int32_t byteCount, const void* block);
int RecorderCommand5400();
int RecorderCommand5401();
void RecorderCommand5402();
// Commands 5403..5423.
int RecorderSlotCommand(std::int16_t command);
void RecorderNoteUndo();
void RecorderNoteRedo();
void RecorderInit();

int HookViewLink(ViewContext* view);
int HookMouse(ViewContext* view, std::uint32_t message);
int HookCommand(ViewContext* view, std::uint32_t command);
int HookNotify(int code, std::intptr_t a, std::intptr_t b, std::intptr_t c);
void HookStartup1();
void HookStartup2();
void HookShutdown();
// Asked by a view before it redraws a rectangle: 0, the view redraws as usual.
int HookInvalidate(ViewContext* view);
// View commands 5019, 5183, 5185 and 5382..5388: 0, not taken over.
int HookViewCommand(ViewContext* view, std::uint32_t command);
void HookViewCommand5186(ViewContext* view, std::uint32_t command);
void HookDialog(std::uint32_t dialog);
void HookCommand32904();
void HookCommand32961();
void HookCommand32963();
