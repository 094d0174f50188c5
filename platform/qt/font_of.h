#pragma once
// The toolkit font a font description draws with: the face through the face
// table, the height, weight, italic, underline and strike-out. Text drawn
// through a device context and text shown in an edit window use this one
// translation, so both show a description alike.

#include <QFont>

#include "platform/dc.h"

QFont FontOf(const LogFont& font);
