#pragma once
// Saving files that no document holds: the files are read one at a time and
// written in one format and depth chosen once for them all. One file goes
// under the name the user gives; several go into the chosen folder under
// their own names, each with the format's extension.

#include <vector>

class CImageFileBase;

// Asks for the target and the format (the Save dialog, then the format's
// options) and writes the files in order. The run stops at the first file
// that cannot be read, converted or written, or at Cancel in the progress
// box; the files written so far stay. Answers how many were written.
int RunSaveManyDialog(const std::vector<CImageFileBase*>& files);
