#pragma once
// The process's DNS Service Discovery work: registering (advertising) a
// service, resolving a named service to its addresses and browsing for
// services of a type. Each piece of work is a task that the manager owns
// from a successful start until it is cancelled (a resolve ends itself with
// its first answer). The singers' web server keeps its registration in the
// manager's server slot.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <map>
#include <vector>

#include "foundation/CCFArray.h"
#include "foundation/CCFDictionary.h"
#include "foundation/SocketAddress.h"
#include "foundation/SuperString.h"
#include "platform/dnssd/DNSSDBackend.h"

// The error domains the manager names; ours, beside the POSIX and status
// domains of the socket addresses.
enum : CFIndex {
    kCFStreamErrorDomainCustom = -1,
    kCFStreamErrorDomainSSL = 3,
    kCFStreamErrorDomainHTTP = 4,
    kCFStreamErrorDomainSOCKS = 5,
    kCFStreamErrorDomainFTP = 6,
    kCFStreamErrorDomainNetServices = 10,
    kCFStreamErrorDomainMach = 11,
    kCFStreamErrorDomainNetDB = 12,
    kCFStreamErrorDomainSystemConfiguration = 17,
    kCFStreamErrorDomainWinSock = 18,
};

constexpr CFStreamError kCFStreamErrorNone = {kCFStreamErrorDomainMacOSStatus, 0};

class CFBonjour;

class CFBonjourTask {
public:
    virtual ~CFBonjourTask();
    CFBonjourTask(const CFBonjourTask&) = delete;
    CFBonjourTask& operator=(const CFBonjourTask&) = delete;

    // One record {"address", "port", "type"} per usable socket address; a
    // missing or empty element ends the decoding with *statusP = 1.
    static std::vector<std::map<SuperString, SuperString>>
    CopyAddressArray(const std::vector<std::vector<unsigned char>>& addresses, int* statusP = nullptr);
    // The first record's values; false when there is none.
    static bool GetAddress(const std::vector<std::vector<unsigned char>>& addresses, SuperString* addressStrP,
                           SuperString* portStrP, SuperString* typeStrP);

    CFBonjour* i_bonjourP;
    int i_serviceType;
    CFStreamError i_err = kCFStreamErrorNone;
    std::unique_ptr<dnssd::Operation> i_net;
    bool i_scheduledB = false;
    bool i_clientSetB = false;
    bool i_startedB = false;

private:
    friend class CFBonjour;
    CFBonjourTask(CFBonjour* bonjourP, int kind, const SuperString& domain, const SuperString& type,
                  const SuperString& name, UInt16 port);
    void Dispose();
    void HandleCallback(const dnssd::Reply& reply);
    // {"domain", "type", "name", "target host"} and "txt" when there is one.
    CCFDictionary CopyServiceDict() const;

    // Cleared when the task goes, so that a callback already on its way
    // does nothing.
    std::shared_ptr<std::atomic<bool>> i_aliveP;
};

class CFBonjour {
public:
    enum ServiceType : int {
        kServiceType_REGISTER = 1,
        kServiceType_RESOLVE = 2,
        kServiceType_BROWSE = 3,
    };

    static CFBonjour* Get();

    // slot: the address of a task pointer, or null. A slot that holds a task
    // keeps it and answers no error.
    CFStreamError NewTask(CFBonjourTask** slotP, ServiceType kind, const SuperString& domain,
                          const SuperString& type, const SuperString& name, UInt16 port);
    void CancelTask(CFBonjourTask** slotP);
    void RemoveTask(CFBonjourTask* taskP);

    SuperString GetStreamErrStr(const char* label, const CFStreamError& err) const;
    void LogStreamErr(const char* label, const CFStreamError& err) const;

    // Copies for readers on any thread.
    CCFArray CopyServices() const;
    size_t CountTasks() const;
    bool HasTask(const CFBonjourTask* taskP) const;

    CCFArray i_servicesArray;
    std::map<CFIndex, SuperString> i_domainNames;
    CFBonjourTask* i_serverTaskP = nullptr;
    std::set<CFBonjourTask*> i_taskSet;
    bool i_verboseB = false;

    // Callbacks may come on a thread of the DNS-SD service: the fields are
    // touched under this lock.
    mutable std::recursive_mutex i_mutex;

private:
    friend class CFBonjourTask;
    CFBonjour();
    ~CFBonjour();
    void AppendService(CFDictionaryRef dict);
    void RemoveServicesNamed(const SuperString& name);
};

// A service name cut at a character boundary so that it fits a DNS label
// (63 bytes of UTF-8); longer names cannot be registered.
SuperString FitServiceName(const SuperString& name);
constexpr size_t kMaxServiceNameBytes = 63;
