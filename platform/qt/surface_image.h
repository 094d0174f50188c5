#pragma once
// The Qt side of a surface, for the window that shows it: its paint event
// copies the picture with QPainter::drawImage, and nothing else should keep a
// copy (a shared QImage would make the next drawing call copy the pixels).

#include <QImage>

#include "platform/qt/draw_internal.h"

inline const QImage& SurfaceImage(const Surface& surface) { return surface.impl().image; }
