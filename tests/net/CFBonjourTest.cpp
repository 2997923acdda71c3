// Service advertising: registrations kept in their slots, failures with the
// net-service statuses and their log line, resolves gathered without
// repeats and removed by name, over a backend the test drives; and a
// registration through the system's own service.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCFDictionary.h"
#include "net/CFBonjour.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/dnssd/AvahiBackend.h"
#include "support/TestHelpers.h"

namespace {

// FakeBackend's methods name FakeOp before FakeOp is defined.
struct FakeOp;

// Records what the manager makes and lets the test answer for the service.
struct FakeBackend : dnssd::Backend {
    // failCreate makes Create answer null, clientErr is what SetClient answers, and startErr is
    // what Start answers; zero means success.
    bool failCreate = false;
    int clientErr = 0;
    int startErr = 0;
    // live holds every FakeOp not yet destroyed. made counts only the creations that succeeded.
    std::vector<FakeOp*> live;
    int made = 0;
    std::unique_ptr<dnssd::Operation> Create(dnssd::Kind kind, const std::string& domain, const std::string& type,
                                             const std::string& name, uint16_t port) override;
    FakeOp* Last(dnssd::Kind kind);
};

struct FakeOp : dnssd::Operation {
    FakeBackend* backend;
    dnssd::Kind kind;
    std::string domain, type, name;
    uint16_t port;
    std::function<void(const dnssd::Reply&)> callback;
    bool started = false;
    FakeOp(FakeBackend* b, dnssd::Kind k, std::string d, std::string t, std::string n, uint16_t p)
        : backend(b), kind(k), domain(std::move(d)), type(std::move(t)), name(std::move(n)), port(p) {
        backend->live.push_back(this);
    }
    // Removing itself on destruction keeps live equal to the operations that still exist, so
    // live.empty() shows that a cancel freed its operation.
    ~FakeOp() override { std::erase(backend->live, this); }
    int SetClient(std::function<void(const dnssd::Reply&)> cb) override {
        if (backend->clientErr) return backend->clientErr;
        callback = std::move(cb);
        return 0;
    }
    int Start(double) override {
        // The operation counts as started only when no start error is set, and the set error is
        // answered either way.
        started = backend->startErr == 0;
        return backend->startErr;
    }
    dnssd::Reply Describe() const override {
        dnssd::Reply r;
        r.name = name;
        r.type = type;
        // An empty domain is described as "local.", while the stored domain stays empty.
        r.domain = domain.empty() ? "local." : domain;
        return r;
    }
    // This runs the callback that the manager handed to SetClient, just as the service would
    // answer.
    void Answer(const dnssd::Reply& r) { callback(r); }
};

std::unique_ptr<dnssd::Operation> FakeBackend::Create(dnssd::Kind kind, const std::string& domain,
                                                      const std::string& type, const std::string& name,
                                                      uint16_t port) {
    if (failCreate) return nullptr;
    ++made;
    return std::make_unique<FakeOp>(this, kind, domain, type, name, port);
}

FakeOp* FakeBackend::Last(dnssd::Kind kind) {
    // The search runs from the newest live operation to the oldest, so after several resolves it
    // gives the latest one, and null if none of that kind is live.
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if ((*it)->kind == kind) return *it;
    return nullptr;
}

// This returns the raw bytes of a sockaddr_in with the port in network order, for example 8080 for
// 192.168.1.5. These are the address bytes that a resolve answer carries.
std::vector<unsigned char> V4(const char* text, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, text, &a.sin_addr);
    const auto* p = reinterpret_cast<const unsigned char*>(&a);
    return {p, p + sizeof a};
}

std::vector<unsigned char> V6(const char* text, uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a.sin6_addr);
    const auto* p = reinterpret_cast<const unsigned char*>(&a);
    return {p, p + sizeof a};
}

class Bonjour : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake is installed for the manager to use, and the previous backend is kept so
        // TearDown can put it back.
        i_previous = dnssd::Backend::Install(&i_fake);
        // Get returns the shared manager, so TearDown must empty its tasks and services before the
        // next test.
        i_mgr = CFBonjour::Get();
        i_mgr->i_verboseB = false;
    }
    void TearDown() override {
        i_mgr->CancelTask(&i_mgr->i_serverTaskP);
        std::lock_guard<std::recursive_mutex> lock(i_mgr->i_mutex);
        // Each pass cancels the first task in the set, so the loop ends only because CancelTask
        // removes the task from the set.
        while (!i_mgr->i_taskSet.empty()) {
            CFBonjourTask* t = *i_mgr->i_taskSet.begin();
            i_mgr->CancelTask(&t);
        }
        // The services gathered by a test's resolves are cleared so the next test starts with
        // none.
        CFArrayRemoveAllValues(i_mgr->i_servicesArray.Get());
        dnssd::Backend::Install(i_previous);
    }
    CFStreamError Register(const std::string& name, uint16_t port = 8080) {
        // This registers into the manager's server slot with an empty domain, so a second call
        // finds the slot already held.
        return i_mgr->NewTask(&i_mgr->i_serverTaskP, CFBonjour::kServiceType_REGISTER, "", "_http._tcp",
                              FromUTF8(name), port);
    }
    std::vector<std::string> ServiceNames() {
        std::vector<std::string> names;
        CCFArray services = i_mgr->CopyServices();
        for (CFIndex i = 0; i < services.GetCount(); ++i) {
            CFDictionaryRef d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(services.Get(), i));
            names.push_back(SuperString(static_cast<CFStringRef>(CFDictionaryGetValue(d, CFSTR("name")))).c_str());
        }
        return names;
    }
    void Resolve(FakeOp* browse, const char* name, std::vector<std::vector<unsigned char>> addresses) {
        dnssd::Reply found;
        found.name = name;
        found.type = "_http._tcp.";
        found.domain = "local.";
        // The browse's answer makes the manager create a resolve operation for the name. That
        // operation is then answered with a host and the given addresses.
        browse->Answer(found);
        FakeOp* resolve = i_fake.Last(dnssd::Kind::Resolve);
        ASSERT_NE(resolve, nullptr);
        EXPECT_EQ(resolve->name, name);
        dnssd::Reply answer;
        answer.name = name;
        answer.host = "phone.local.";
        answer.addresses = std::move(addresses);
        resolve->Answer(answer);
    }

    FakeBackend i_fake;
    dnssd::Backend* i_previous = nullptr;
    CFBonjour* i_mgr = nullptr;
};

TEST_F(Bonjour, ARegistrationAdvertisesTheNameTypeAndPortAndCutsLongNamesAtACharacter) {
    // "Sonvi: " is 7 bytes. The 70-byte name is cut to 63 bytes. The name of 7 + 53 bytes plus a
    // 2-byte é is 62 bytes and stays whole.
    const std::string long70 = "Sonvi: " + std::string(63, 'a');
    // 56 bytes, then a 3-byte character across byte 63: the cut keeps 62.
    const std::string across = "Sonvi: " + std::string(55, 'b') + "\xE2\x82\xAC" + "tail";
    struct Case {
        std::string name;
        std::string advertised;
    } cases[] = {
        {"Sonvi: The Rusty Anchor", "Sonvi: The Rusty Anchor"},
        {long70, "Sonvi: " + std::string(56, 'a')},
        {across, "Sonvi: " + std::string(55, 'b')},
        {"Sonvi: " + std::string(53, 'c') + "\xC3\xA9", "Sonvi: " + std::string(53, 'c') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFStreamError err = Register(c.name, 8080);
        EXPECT_EQ(err.error, 0);
        ASSERT_NE(i_mgr->i_serverTaskP, nullptr);
        FakeOp* op = i_fake.Last(dnssd::Kind::Register);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->name, c.advertised);
        EXPECT_LE(op->name.size(), 63u);
        EXPECT_EQ(op->type, "_http._tcp");
        EXPECT_EQ(op->domain, "");
        EXPECT_EQ(op->port, 8080);
        EXPECT_TRUE(op->started);
        EXPECT_TRUE(i_mgr->HasTask(i_mgr->i_serverTaskP));
        // Cancelling empties the slot and destroys the operation, so nothing is left live for the
        // next case.
        i_mgr->CancelTask(&i_mgr->i_serverTaskP);
        EXPECT_EQ(i_mgr->i_serverTaskP, nullptr);
        EXPECT_TRUE(i_fake.live.empty());
    }
}

TEST_F(Bonjour, AHeldSlotKeepsItsTaskAndAnswersNoError) {
    ASSERT_EQ(Register("Sonvi: One").error, 0);
    CFBonjourTask* held = i_mgr->i_serverTaskP;
    // The held slot gets no new task: the call answers 0, only one operation was ever made, and
    // the first name stays advertised.
    const CFStreamError again = Register("Sonvi: Two");
    EXPECT_EQ(again.error, 0);
    EXPECT_EQ(i_mgr->i_serverTaskP, held);
    EXPECT_EQ(i_fake.made, 1);
    EXPECT_EQ(i_fake.Last(dnssd::Kind::Register)->name, "Sonvi: One");
}

TEST_F(Bonjour, CancellingAnEmptySlotDoesNothing) {
    CFBonjourTask* empty = nullptr;
    const size_t before = i_mgr->CountTasks();
    i_mgr->CancelTask(&empty);
    // Both a slot that holds no task and no slot at all are accepted, and neither changes the task
    // count.
    i_mgr->CancelTask(nullptr);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(i_mgr->CountTasks(), before);
}

TEST_F(Bonjour, FailuresAnswerTheirStatusEmptyTheSlotAndLogOneLine) {
    struct Case {
        const char* what;
        bool failCreate;
        int clientErr;
        int startErr;
        SInt32 code;
    } cases[] = {
        {"no object", true, 0, 0, -72000},
        {"no service to call back", false, dnssd::kErr_NotRunning, 0, -72002},
        {"refused start", false, 0, -72000, -72000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_fake.failCreate = c.failCreate;
        i_fake.clientErr = c.clientErr;
        i_fake.startErr = c.startErr;
        // A slot holding null, so a failure must leave it null.
        CFBonjourTask* slot = reinterpret_cast<CFBonjourTask*>(0);
        CFStreamError err{};
        const std::string out = Capture([&] {
            err = i_mgr->NewTask(&slot, CFBonjour::kServiceType_REGISTER, "", "_http._tcp", "Sonvi: X", 8080);
        });
        EXPECT_EQ(err.domain, kCFStreamErrorDomainNetServices);
        EXPECT_EQ(err.error, c.code);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(i_mgr->CountTasks(), 0u);
        EXPECT_TRUE(i_fake.live.empty());
        const std::string line = "FAIL: (-1) <Bonjour: start server> Error: Domain = kCFStreamErrorDomainNetServices, "
                                 "Code = " + std::to_string(c.code) + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        // The first and last positions of "FAIL:" are equal, so with the check above the output
        // holds exactly one such line.
        EXPECT_EQ(out.find("FAIL:"), out.rfind("FAIL:")) << out;
    }
}

TEST_F(Bonjour, ATaskStartedWithoutASlotBelongsToTheManager) {
    // With no slot, the task lives only in the manager's set: it counts as one task and does not
    // touch the server slot.
    const CFStreamError err =
        i_mgr->NewTask(nullptr, CFBonjour::kServiceType_BROWSE, "", "_http._tcp", "", 0);
    EXPECT_EQ(err.error, 0);
    EXPECT_EQ(i_mgr->CountTasks(), 1u);
    EXPECT_EQ(i_mgr->i_serverTaskP, nullptr);
    EXPECT_NE(i_fake.Last(dnssd::Kind::Browse), nullptr);
}

TEST_F(Bonjour, BrowsingResolvesEachServiceOnceKeepsNoRepeatsAndIgnoresDomains) {
    ASSERT_EQ(i_mgr->NewTask(nullptr, CFBonjour::kServiceType_BROWSE, "", "_http._tcp", "", 0).error, 0);
    FakeOp* browse = i_fake.Last(dnssd::Kind::Browse);
    ASSERT_NE(browse, nullptr);

    dnssd::Reply domain;
    // An answer flagged as a domain is ignored and starts no resolve, so made stays at 1.
    domain.flags = dnssd::kFlag_IsDomain;
    domain.name = "local.";
    browse->Answer(domain);
    EXPECT_EQ(i_fake.made, 1); // nothing resolved

    Resolve(browse, "Sonvi: Bar", {V4("192.168.1.5", 8080), V6("fe80::1", 8080)});
    // The resolve ended with its answer: only the browse is left.
    EXPECT_EQ(i_mgr->CountTasks(), 1u);
    EXPECT_EQ(i_fake.live.size(), 1u);
    // Resolving the same name again adds no repeat entry.
    Resolve(browse, "Sonvi: Bar", {V4("192.168.1.5", 8080)});
    ASSERT_EQ(ServiceNames(), std::vector<std::string>{"Sonvi: Bar"});

    CCFArray services = i_mgr->CopyServices();
    CCFDictionary entry(CFDictionaryCreateMutableCopy(
                            0, static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(services.Get(), 0))),
                        false);
    // The entry holds the first address the resolve gave, the IPv4 one, with its port, family and
    // host as text.
    EXPECT_EQ(SuperString(entry.GetAs_String("address")), "192.168.1.5");
    EXPECT_EQ(SuperString(entry.GetAs_String("port")), "8080");
    EXPECT_EQ(SuperString(entry.GetAs_String("type")), "IPv4");
    EXPECT_EQ(SuperString(entry.GetAs_String("host")), "phone.local.");

    // A resolve without addresses adds nothing and still ends.
    Resolve(browse, "Sonvi: Empty", {});
    EXPECT_EQ(ServiceNames(), std::vector<std::string>{"Sonvi: Bar"});
    EXPECT_EQ(i_mgr->CountTasks(), 1u);
}

TEST_F(Bonjour, ARemovalMatchesNamesWithoutRegardToCaseAndTakesEveryMatch) {
    ASSERT_EQ(i_mgr->NewTask(nullptr, CFBonjour::kServiceType_BROWSE, "", "_http._tcp", "", 0).error, 0);
    FakeOp* browse = i_fake.Last(dnssd::Kind::Browse);
    Resolve(browse, "Sonvi: Bar", {V4("192.168.1.5", 8080)});
    Resolve(browse, "SONVI: BAR", {V4("192.168.1.6", 8080)});
    Resolve(browse, "Sonvi: Pub", {V4("192.168.1.7", 80)});
    ASSERT_EQ(ServiceNames().size(), 3u);

    dnssd::Reply gone;
    gone.flags = dnssd::kFlag_Remove;
    gone.name = "sonvi: bar";
    // The removal name matches both "Sonvi: Bar" and "SONVI: BAR" without regard to case, and both
    // entries go.
    browse->Answer(gone);
    EXPECT_EQ(ServiceNames(), std::vector<std::string>{"Sonvi: Pub"});
}

TEST(BonjourAddresses, SocketAddressesDecodeToTextPortAndFamily) {
    int status = -5;
    // status starts at -5 so that the 0 answered is known to come from the call.
    const auto records = CFBonjourTask::CopyAddressArray({V6("fe80::1", 80), V4("10.0.0.2", 65535)}, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("address"), "fe80::1");
    EXPECT_EQ(records[0].at("port"), "80");
    EXPECT_EQ(records[0].at("type"), "IPv6");
    EXPECT_EQ(records[1].at("address"), "10.0.0.2");
    EXPECT_EQ(records[1].at("port"), "65535");
    EXPECT_EQ(records[1].at("type"), "IPv4");

    // An element without bytes ends the decoding.
    const auto cut = CFBonjourTask::CopyAddressArray({V4("10.0.0.2", 1), {}, V4("10.0.0.3", 1)}, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cut.size(), 1u);
}

// The system's service: on a machine without an Avahi daemon a registration
// answers that no service runs and leaves nothing behind; with one it
// registers.
TEST(BonjourSystem, ARegistrationThroughTheSystemServiceAnswersWhetherItRuns) {
    // Installing null leaves the manager without the fake backend. The previous backend is
    // returned and put back at the end.
    dnssd::Backend* previous = dnssd::Backend::Install(nullptr);
    CFBonjour* mgr = CFBonjour::Get();
    CFBonjourTask* slot = nullptr;
    const CFStreamError err =
        mgr->NewTask(&slot, CFBonjour::kServiceType_REGISTER, "", "_http._tcp", "Sonvi: Test Venue", 18080);
    struct stat st{};
    // The registration is expected to succeed only when the daemon's socket exists and the Avahi
    // backend reports itself available; otherwise -72002 with an empty slot is expected.
    const bool daemon = stat("/run/avahi-daemon/socket", &st) == 0;
    if (daemon && dnssd::AvahiBackend::Available()) {
        EXPECT_EQ(err.error, 0);
        EXPECT_NE(slot, nullptr);
    } else {
        EXPECT_EQ(err.domain, kCFStreamErrorDomainNetServices);
        EXPECT_EQ(err.error, -72002);
        EXPECT_EQ(slot, nullptr);
    }
    // The cancel works in both outcomes, since cancelling an empty slot does nothing, and it must
    // leave the shared manager without tasks.
    mgr->CancelTask(&slot);
    EXPECT_EQ(mgr->CountTasks(), 0u);
    dnssd::Backend::Install(previous);
}

} // namespace
