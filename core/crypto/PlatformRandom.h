#pragma once

// Stands in for the C runtime's rand_s on Linux: one 32-bit value from the
// kernel's random source (getrandom(2), /dev/urandom where that call is missing).
namespace PlatformRandom {

// 0 on success with the value written; an errno value otherwise.
int randS(unsigned int* pValue);

} // namespace PlatformRandom
