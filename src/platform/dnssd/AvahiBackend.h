#pragma once
// The system's DNS-SD backend over Avahi's compatibility library. Each started
// operation has a thread of its own that waits on the service's socket and
// delivers the callbacks; destroying the operation stops that thread.

#include "platform/dnssd/DNSSDBackend.h"

namespace dnssd {

class AvahiBackend : public Backend {
public:
    std::unique_ptr<Operation> Create(Kind kind, const std::string& domain, const std::string& type,
                                      const std::string& name, uint16_t port) override;
    // Whether the build has the library at all.
    static bool Available();
};

} // namespace dnssd
