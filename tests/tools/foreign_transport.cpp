// A library that is not this build's network module but exports its entry names, as one built by
// someone else against the project's headers would. When loaded it leaves a mark in the
// environment, so a test can tell whether its code ever ran.

#include <cstdlib>

#define FOREIGN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
[[gnu::constructor]] void markLoaded() {
    ::setenv("ORRILA_FOREIGN_MODULE_RAN", FOREIGN_BUILD, 1);
}
} // namespace

#ifdef FOREIGN_TAGGED
FOREIGN_EXPORT const char* orrila_transport_build() {
    return FOREIGN_BUILD;
}
#endif
FOREIGN_EXPORT void* orrila_transport_open(long) {
    return nullptr;
}
FOREIGN_EXPORT void orrila_transport_wake(void*) {}
FOREIGN_EXPORT void orrila_transport_close(void*) {}
FOREIGN_EXPORT void orrila_transport_run(void*) {}
