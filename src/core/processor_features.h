#pragma once

namespace tolva {

// Whether the processor runs AVX2 instructions, asked of it once; false off
// x86-64. For the few loops that take a wider path where it is there.
bool processorHasAvx2();

} // namespace tolva
