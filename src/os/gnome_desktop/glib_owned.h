#pragma once

#include <memory>

namespace tolva {

// A GLib object or value owned here and given back with its own unref function
// when the owner goes; null owns nothing.
template<typename T, auto Unref> struct GlibUnref {
    void operator()(T* owned) const { Unref(owned); }
};
template<typename T, auto Unref> using GlibOwned = std::unique_ptr<T, GlibUnref<T, Unref>>;

} // namespace tolva
