#pragma once
// DNS Service Discovery: registering, resolving and browsing services. The
// system's service is Avahi's compatibility library; tests install a backend
// of their own. An operation is made, given its callback, started and, when
// destroyed, stopped; its callbacks may arrive on a thread of the backend.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dnssd {

// The statuses of the net-service domain.
constexpr int kErr_Unknown = -72000;     // the object could not be made; other failures
constexpr int kErr_NotRunning = -72002;  // no DNS-SD service (no daemon, or built without one)

enum class Kind { Register = 1, Resolve = 2, Browse = 3 };

// Flags of a browse reply.
enum : unsigned {
    kFlag_MoreComing = 1,
    kFlag_IsDomain = 2,
    kFlag_Remove = 8,
};

struct Reply {
    unsigned flags = 0;
    std::string name;
    std::string type;
    std::string domain;
    std::string host;
    // Socket addresses as the system lays them out (sockaddr_in, sockaddr_in6).
    std::vector<std::vector<unsigned char>> addresses;
    std::vector<unsigned char> txt;
    int error = 0;
};

class Operation {
public:
    virtual ~Operation() = default;
    // Installs the callback: 0, or kErr_NotRunning when no service can deliver one.
    virtual int SetClient(std::function<void(const Reply&)> callback) = 0;
    // Starts the work (a resolve gives up after timeoutSeconds): 0 or a status.
    virtual int Start(double timeoutSeconds) = 0;
    // What the service is: its name, type, domain, target host and TXT record.
    virtual Reply Describe() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Null when the object cannot be made. A browse takes no name and port.
    virtual std::unique_ptr<Operation> Create(Kind kind, const std::string& domain, const std::string& type,
                                              const std::string& name, uint16_t port) = 0;

    // The installed backend, else the system's.
    static Backend* Get();
    // Installs a backend (null: the system's again); answers the one before.
    static Backend* Install(Backend* backend);
};

// The system's backend: Avahi's DNS-SD library where the build has it, else
// one whose operations all answer kErr_NotRunning.
Backend* SystemBackend();

} // namespace dnssd
