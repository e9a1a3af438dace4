#pragma once

namespace tolva {

// A piece of the program built as a shared object of its own and loaded the
// first time it is used. The pieces that link a large system library (the OCR
// engine, the PDF reader, the speech recognizer, the desktop's calendars) live
// in one each, so that starting the program does not load and bind libraries
// that most sessions never call, and every program built from these sources
// (the tests too) finds them through its run path: the build's module folder,
// or lib/tolva beside an installed program. A module stays loaded for the
// process. Any thread.
//
// A module exports one C function, kEntry, that returns its interface: an
// object of an abstract class both sides include, which the module keeps for
// the process.
//
//   const Reader* reader = OptionalModule::interfaceOf<Reader>(Reader::kModule);
//   if (!reader) ... the feature is not available ...
namespace OptionalModule {

inline constexpr const char* kEntry = "tolva_module_interface";
using Entry = const void* (*)();

// The interface of the module file `fileName` ("libtolva_<name>.so"), which is
// loaded now unless it was before; null when it cannot be loaded or has no
// entry, which is logged the first time.
const void* load(const char* fileName);

template<typename Interface> const Interface* interfaceOf(const char* fileName) {
    return static_cast<const Interface*>(load(fileName));
}

} // namespace OptionalModule

// Defines the module's entry; its interface object is made at the first call.
#define TOLVA_OPTIONAL_MODULE(Implementation)                                                                \
    extern "C" __attribute__((visibility("default"))) const void* tolva_module_interface() {                 \
        static const Implementation interface;                                                               \
        return &interface;                                                                                   \
    }

} // namespace tolva
