// The fault seam of the file streams (KpByteStream.h), for tests.
#pragma once
#include <cstdint>

// The test seam of the file streams: counts every open and every read of a file
// stream in this process and makes the Nth of them fail. Tests that link the
// libraries statically arm it; nothing else reaches it.
namespace KpIoFaults {
enum class Fault { kNone, kOpen, kRead, kShortRead };
// From now on the nth open (kOpen) or the nth read (kRead: an I/O error; kShortRead:
// fewer bytes than the file holds there), counted from 1, fails. Resets the counts.
void Arm(Fault fault, uint64_t nth);
// No fault; the counts go on.
void Disarm();
void ResetCounts();
uint64_t Opens();
uint64_t Reads();
// Whether the armed fault has been given (a short read needs bytes to withhold).
bool Fired();
}  // namespace KpIoFaults
