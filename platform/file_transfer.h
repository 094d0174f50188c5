#pragma once
// Copying and moving a user's files without ever losing one: a copy is
// written whole to a temporary file beside the target and only then renamed
// into place, so a failure leaves the target as it was; a move is a rename
// where the two names share a file system and a copy followed by deleting
// the source elsewhere, so a failure leaves the source in place.

#include <string>

#include "platform/file.h"

// Copies from to to. With replace an existing to is replaced (atomically);
// without it an existing to fails with EEXIST and nothing changes. The copy
// keeps the source's permission bits and modification time.
FileError FileCopyTo(const std::string& from, const std::string& to, bool replace);

// Moves from to to, on the same rules for an existing to. The source is
// deleted only once the target is complete.
FileError FileMoveTo(const std::string& from, const std::string& to, bool replace);
