/*
 * Provides the system's DNS-SD backend. Built without the library, every operation refuses both
 * its client and its start with kErr_NotRunning. Built with it, each operation keeps a State
 * shared with its own socket thread. Start asks the library for a register, browse or resolve,
 * then starts a thread that polls the service socket and an eventfd and lets the library call the
 * reply functions, which build a Reply and deliver it through State. Destroying the operation
 * marks the state stopped and signals the eventfd so the thread ends.
 */
#include "platform/dnssd/AvahiBackend.h"

#include <mutex>
#include <thread>
#include <utility>

#ifdef SONVI_HAVE_DNSSD
#include <arpa/inet.h>
#include <dns_sd.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#endif

namespace dnssd {

// One backend object, made on first use, serves the whole program.
Backend* SystemBackend() {
    static AvahiBackend backend;
    return &backend;
}

#ifndef SONVI_HAVE_DNSSD

namespace {
// Built without the library: every operation is made and refuses its client,
// as a system without the service does.
class AbsentOperation : public Operation {
public:
    AbsentOperation(std::string domain, std::string type, std::string name)
        : i_domain(std::move(domain)), i_type(std::move(type)), i_name(std::move(name)) {}
    int SetClient(std::function<void(const Reply&)>) override { return kErr_NotRunning; }
    int Start(double) override { return kErr_NotRunning; }
    // Describes what was asked for, since nothing ever comes back from the service.
    Reply Describe() const override {
        Reply r;
        r.name = i_name;
        r.type = i_type;
        r.domain = i_domain;
        return r;
    }

private:
    std::string i_domain, i_type, i_name;
};
} // namespace

bool AvahiBackend::Available() { return false; }

std::unique_ptr<Operation> AvahiBackend::Create(Kind, const std::string& domain, const std::string& type,
                                                const std::string& name, uint16_t) {
    return std::make_unique<AbsentOperation>(domain, type, name);
}

#else

namespace {

// The Apple codes the library answers when no daemon runs.
constexpr int kDNSSD_Unsupported = -65544;
constexpr int kDNSSD_ServiceNotRunning = -65563;
// A resolve that timed out.
constexpr int kErr_Timeout = -72007;

// The Avahi daemon's socket is there while it runs.
bool DaemonListening() {
    // Either of the two usual socket paths counts as a running daemon.
    return ::access("/run/avahi-daemon/socket", F_OK) == 0 || ::access("/var/run/avahi-daemon/socket", F_OK) == 0;
}

// Zero stays zero, the two no-daemon codes become kErr_NotRunning, and every other code becomes
// kErr_Unknown.
int MapError(int err) {
    if (err == 0) return 0;
    if (err == kDNSSD_Unsupported || err == kDNSSD_ServiceNotRunning) return kErr_NotRunning;
    return kErr_Unknown;
}

// What the socket thread and the callbacks share; it outlives the operation
// when the operation is destroyed from its own callback.
struct State {
    std::mutex mutex;
    std::function<void(const Reply&)> callback;
    DNSServiceRef ref = nullptr;
    int stopFd = -1;
    Reply described;
    bool stopped = false;
    ~State() {
        if (ref) DNSServiceRefDeallocate(ref);
        if (stopFd >= 0) ::close(stopFd);
    }
    // The callback is copied under the lock and called outside it, so a callback may destroy its
    // own operation, whose destructor takes the same lock, without deadlock. Once stopped is set,
    // no Deliver that starts afterwards reaches the callback.
    void Deliver(const Reply& reply) {
        std::function<void(const Reply&)> cb;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopped) return;
            cb = callback;
        }
        if (cb) cb(reply);
    }
};

std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

// The name and domain the daemon reports are stored in described, so Describe and any later reply
// see what was actually registered.
void RegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType err, const char* name, const char* type,
                   const char* domain, void* context) {
    auto* state = static_cast<State*>(context);
    Reply r;
    r.error = MapError(err);
    r.name = Str(name);
    r.type = Str(type);
    r.domain = Str(domain);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->described.name = r.name;
        state->described.domain = r.domain;
    }
    state->Deliver(r);
}

void BrowseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t, DNSServiceErrorType err, const char* name,
                 const char* type, const char* domain, void* context) {
    Reply r;
    r.error = MapError(err);
    r.name = Str(name);
    r.type = Str(type);
    r.domain = Str(domain);
    if (flags & kDNSServiceFlagsMoreComing) r.flags |= kFlag_MoreComing;
    // A reply without the Add flag reports a service that went away.
    if (!(flags & kDNSServiceFlagsAdd)) r.flags |= kFlag_Remove;
    static_cast<State*>(context)->Deliver(r);
}

void ResolveReply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType err, const char*,
                  const char* hosttarget, uint16_t port, uint16_t txtLen, const unsigned char* txt, void* context) {
    auto* state = static_cast<State*>(context);
    Reply r;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // A resolve starts from what was asked for (name, type, domain) and adds the host, TXT
        // record and addresses to it.
        r = state->described;
    }
    r.error = MapError(err);
    r.host = Str(hosttarget);
    if (txt && txtLen) r.txt.assign(txt, txt + txtLen);
    if (err == 0 && hosttarget) {
        // The library has no address look-up of its own: the host's addresses
        // come from the name service (nss-mdns for ".local" names).
        addrinfo hints{};
        // SOCK_STREAM keeps getaddrinfo from returning one entry per socket type for the same
        // address.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // The library gives the port in network order; ntohs turns it back, so a service on port
        // 8080 is looked up with the text "8080" and every returned sockaddr carries that port.
        const std::string portText = std::to_string(ntohs(port));
        if (getaddrinfo(hosttarget, portText.c_str(), &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
                // Each address is copied as raw sockaddr bytes, ai_addrlen long.
                r.addresses.emplace_back(bytes, bytes + a->ai_addrlen);
            }
            freeaddrinfo(found);
        }
    }
    state->Deliver(r);
}

class AvahiOperation : public Operation {
public:
    AvahiOperation(Kind kind, std::string domain, std::string type, std::string name, uint16_t port)
        : i_kind(kind), i_port(port), i_state(std::make_shared<State>()) {
        i_state->described.domain = std::move(domain);
        i_state->described.type = std::move(type);
        i_state->described.name = std::move(name);
    }

    // Marking the state stopped first means no Deliver call that starts after this point reaches
    // the callback.
    ~AvahiOperation() override {
        {
            std::lock_guard<std::mutex> lock(i_state->mutex);
            i_state->stopped = true;
        }
        if (i_state->stopFd >= 0) {
            // Writing to the eventfd wakes the thread out of poll, so it sees the stop at once
            // rather than at the next service event.
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(i_state->stopFd, &one, sizeof one);
        }
        if (i_thread.joinable()) {
            // A resolve ends from its own callback: its thread lets go of the
            // state when the callback returns.
            if (i_thread.get_id() == std::this_thread::get_id())
                i_thread.detach();
            else
                i_thread.join();
        }
    }

    int SetClient(std::function<void(const Reply&)> callback) override {
        // No daemon, no service to call back: asked anyway, the library
        // would also print its warnings on standard error.
        if (!DaemonListening()) return kErr_NotRunning;
        std::lock_guard<std::mutex> lock(i_state->mutex);
        i_state->callback = std::move(callback);
        return 0;
    }

    int Start(double timeoutSeconds) override {
        const Reply& d = i_state->described;
        // An empty domain is passed as null for register and browse, so the library chooses one; a
        // resolve always passes the text it was given.
        const char* domain = d.domain.empty() ? nullptr : d.domain.c_str();
        DNSServiceRef ref = nullptr;
        int err = 0;
        switch (i_kind) {
        case Kind::Register:
            // kDNSServiceFlagsNoAutoRename asks the daemon not to choose another name on a
            // conflict. The result of the registration comes back through RegisterReply.
            err = DNSServiceRegister(&ref, kDNSServiceFlagsNoAutoRename, 0, d.name.c_str(), d.type.c_str(), domain,
                                     nullptr, htons(i_port), 0, nullptr, RegisterReply, i_state.get());
            break;
        case Kind::Browse:
            err = DNSServiceBrowse(&ref, 0, 0, d.type.c_str(), domain, BrowseReply, i_state.get());
            break;
        case Kind::Resolve:
            err = DNSServiceResolve(&ref, 0, 0, d.name.c_str(), d.type.c_str(), d.domain.c_str(), ResolveReply,
                                    i_state.get());
            break;
        }
        // A zero status that still yields no reference is treated as no service running.
        if (err != 0 || !ref) return MapError(err ? err : kDNSSD_ServiceNotRunning);
        i_state->ref = ref;
        // The reference is stored before the eventfd is made, so if eventfd fails, State's
        // destructor still deallocates the reference.
        i_state->stopFd = eventfd(0, EFD_CLOEXEC);
        if (i_state->stopFd < 0) return kErr_Unknown;
        const bool resolve = i_kind == Kind::Resolve;
        // Only a resolve with a finite timeout gets a deadline. Everything else runs until
        // stopped, which the value -1 marks.
        const double limit = resolve && std::isfinite(timeoutSeconds) ? timeoutSeconds : -1;
        // The thread holds its own shared pointer to State, so State lives until both the
        // operation and the thread have let go of it.
        i_thread = std::thread([state = i_state, limit] { Run(state, limit); });
        return 0;
    }

    Reply Describe() const override {
        std::lock_guard<std::mutex> lock(i_state->mutex);
        return i_state->described;
    }

private:
    static void Run(std::shared_ptr<State> state, double limit) {
        using Clock = std::chrono::steady_clock;
        // Without a limit the deadline is never read. With a limit of 2.5 seconds, 1.2 seconds in,
        // the wait is about 1300 ms. Once nothing is left, the described service is delivered with
        // kErr_Timeout and the thread ends.
        const auto deadline = Clock::now() + std::chrono::duration<double>(limit < 0 ? 0 : limit);
        const int fd = DNSServiceRefSockFD(state->ref);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->stopped) return;
            }
            // A wait of -1 makes poll block with no timeout.
            int waitMs = -1;
            if (limit >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    Reply r = [&] {
                        std::lock_guard<std::mutex> lock(state->mutex);
                        return state->described;
                    }();
                    r.error = kErr_Timeout;
                    state->Deliver(r);
                    return;
                }
                waitMs = static_cast<int>(left.count());
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {state->stopFd, POLLIN, 0}};
            const int n = ::poll(fds, 2, waitMs);
            // EINTR does not end the thread. Any other poll failure ends it without a reply.
            if (n < 0 && errno != EINTR) return;
            // Any event on the eventfd means the operation was destroyed.
            if (fds[1].revents) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            if (fds[0].revents & POLLIN) {
                // The library calls the matching reply function from here, on this thread. A
                // failed processing ends the thread silently.
                if (DNSServiceProcessResult(state->ref) != 0) return;
            }
        }
    }

    Kind i_kind;
    uint16_t i_port;
    std::shared_ptr<State> i_state;
    std::thread i_thread;
};

} // namespace

bool AvahiBackend::Available() { return true; }

std::unique_ptr<Operation> AvahiBackend::Create(Kind kind, const std::string& domain, const std::string& type,
                                                const std::string& name, uint16_t port) {
    return std::make_unique<AvahiOperation>(kind, domain, type, name, port);
}

#endif

} // namespace dnssd
