// A name service of the test's own behind net::LookupIPv4 while the object
// lives; the system's is back when it ends, however the test ends.
#pragma once

#include "platform/sockets.h"

class ScopedLookupBackend {
public:
    explicit ScopedLookupBackend(ostrel::net::BlockingLookup lookup) { ostrel::net::LookupBackend = lookup; }
    ~ScopedLookupBackend() { ostrel::net::LookupBackend = &ostrel::net::SystemLookup; }
    ScopedLookupBackend(const ScopedLookupBackend&) = delete;
    ScopedLookupBackend& operator=(const ScopedLookupBackend&) = delete;
};
