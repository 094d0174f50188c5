#pragma once
// Thin memory routines: byte copy, move, fill and compare, and two families of
// small movable blocks (Mem* and Buf*, the second used by the painting engine
// and the image operations) plus fixed blocks, all over the program's memory
// blocks so that accounting and failure injection cover them.
//
// Sizes are unsigned 16-bit: these blocks stay below 64 KB, and a caller with
// more to hold uses the memory blocks directly. Failure is a null handle.

#include <cstddef>
#include <cstdint>

#include "platform/memory_block.h"

// Copies n bytes forwards (the ranges must not overlap); answers destination.
void* MemCopy(void* destination, const void* source, std::size_t n);
// Copies n bytes, overlapping ranges allowed; answers destination.
void* MemMove(void* destination, const void* source, std::size_t n);
// Sets n bytes to value; answers destination.
void* MemFill(void* destination, std::uint8_t value, std::size_t n);
// 0 when the n bytes are equal, else -1 or 1 by the first differing byte (unsigned).
int MemCompare(const void* a, const void* b, std::size_t n);

// A block that never moves: its address is good until MemFreeFixed.
void* MemAllocFixed(std::uint16_t size);
// Frees a fixed block; null or unknown addresses are ignored.
void MemFreeFixed(void* block);

// Movable blocks: lock for the address, unlock when done.
BlockHandle MemAlloc(std::uint16_t size);
void* MemLock(BlockHandle block);
bool MemUnlock(BlockHandle block);
void MemFree(BlockHandle block);

BlockHandle BufAlloc(std::uint16_t size);
void* BufLock(BlockHandle block);
bool BufUnlock(BlockHandle block);
void BufFree(BlockHandle block);

// A callback for places that require one and want no work done: answers 0.
int NullCallbackZero(void* record);

// Frees every fixed block still held and forgets them, for tests.
void MemResetFixed();
