#pragma once
// The mouse event code word that the image views hand to the tools and to
// the floating piece: the event in the low ten bits, Shift and Ctrl in bits
// 10 and 12.

constexpr int kMouseMove = 512;
constexpr int kMousePress = 513;
constexpr int kMouseRelease = 514;
constexpr int kMouseDouble = 515;
constexpr int kMouseAltPress = 516;
constexpr int kMouseAltRelease = 517;
constexpr int kMouseAltDouble = 518;
constexpr int kMouseTimer = 768;
constexpr int kMouseFlagShift = 1024;
constexpr int kMouseFlagCtrl = 4096;
