#pragma once

#include <string>

namespace tolva::bench {

// The checkout's tests/peers folder, where the npm reference servers are
// installed. Only one object is compiled with the folder in it, so the other
// benchmark objects are the same in any clone.
std::string peersDir();

} // namespace tolva::bench
