#pragma once

namespace tolva::bench {

// Points the application at the build's own confinement helper: a benchmark
// program lies far from where an installed one finds it.
void useBuildConfineHelper();

} // namespace tolva::bench
