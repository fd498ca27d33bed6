#pragma once
// Copying a byte range from one stream to another: inside the kernel between two files
// where it can, and keeping the holes of a sparse source file where asked.
#include "base/Stream.h"

#include <cstdint>

namespace sonimage::base {

// Copies [From, From + Count) of Source to Target's position; Target's position ends after
// the copied bytes. A range that runs past the end of Source raises EReadError. With
// KeepHoles, holes of a sparse Source file stay holes in Target (which must then be a file
// that may be extended by seeking).
void CopyRange(TStream& Source, int64_t From, TStream& Target, int64_t Count, bool KeepHoles = false);

} // namespace sonimage::base
