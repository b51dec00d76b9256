#pragma once

#include <cstddef>
#include <cstdint>

/// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

/// `wanted` threads, fewer when `bytesPerThread` each would not fit in a quarter of the
/// physical memory; at least 1.
unsigned threadsWithinMemory(double bytesPerThread, unsigned wanted);

/// Bytes that one strip of `width` x `rows` pixels takes while it is drawn and encoded:
/// the strip itself and its encoding, taken as large as the strip.
std::uint64_t stripNeedBytes(std::uint32_t width, std::uint32_t rows);

/// Ends the run before anything is drawn when one strip of `width` x `rows` pixels cannot
/// fit in half of the physical memory: the system would kill the run part way instead.
void refuseStripBeyondMemory(std::uint32_t width, std::uint32_t rows);
