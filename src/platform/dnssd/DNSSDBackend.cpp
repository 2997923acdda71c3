/*
 * Picks the backend operations are made from: one installed atomically, else the system's.
 */
#include "platform/dnssd/DNSSDBackend.h"

#include <atomic>

namespace dnssd {

namespace {
std::atomic<Backend*> s_installed{nullptr};
}

Backend* Backend::Get() {
    if (Backend* b = s_installed.load()) return b;
    return SystemBackend();
}

Backend* Backend::Install(Backend* backend) { return s_installed.exchange(backend); }

} // namespace dnssd
