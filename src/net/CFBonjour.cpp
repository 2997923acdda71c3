/*
 * Runs DNS-SD register, resolve and browse operations through the dnssd backend and keeps a list
 * of resolved services. CFBonjour is one manager whose recursive mutex guards its task set, its
 * server-task slot and the services array. Each CFBonjourTask is made by NewTask and ends through
 * Dispose, which deletes it and so takes it out of the set. Replies reach HandleCallback only
 * under the manager's lock and only while the task's shared alive flag is set. A browse reply for
 * a new service starts a resolve task, whose answer is appended to the services before it disposes
 * of itself; a removal reply drops entries by name.
 */
#include "net/CFBonjour.h"

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/Log.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"

#include <cstring>

namespace {

// The verb for the verbose start log; any other kind reads "Starting".
const char* VerbOf(int kind) {
    switch (kind) {
    case CFBonjour::kServiceType_REGISTER: return "Registering";
    case CFBonjour::kServiceType_RESOLVE: return "Resolving";
    case CFBonjour::kServiceType_BROWSE: return "Browsing";
    }
    return "Starting";
}

std::string Utf8(const SuperString& s) { return std::string(s.utf8_cstr()); }

// The TXT record's "key=value" strings, each behind its length byte.
CCFDictionary TxtDictionary(const std::vector<unsigned char>& txt) {
    CCFDictionary dict;
    size_t i = 0;
    while (i < txt.size()) {
        // Each entry is a length byte followed by that many bytes: {3,'a','=','b'} gives key "a"
        // with value "b".
        const size_t n = txt[i++];
        // A zero length, or an entry running past the end, stops the parse; the entries before it
        // are kept.
        if (n == 0 || i + n > txt.size()) break;
        const std::string entry(reinterpret_cast<const char*>(&txt[i]), n);
        i += n;
        const size_t eq = entry.find('=');
        // An entry with no '=' becomes a key with an empty value; one starting with '=' has no key
        // and is skipped.
        const std::string key = entry.substr(0, eq);
        if (key.empty()) continue;
        dict.SetValue(key.c_str(), FromUTF8(eq == std::string::npos ? std::string() : entry.substr(eq + 1)));
    }
    return dict;
}

// Takes the manager's lock for a callback unless the task goes first: the
// task's end waits for the service's thread while holding the lock.
template <class F>
void WithLockWhileAlive(std::recursive_mutex& mutex, const std::shared_ptr<std::atomic<bool>>& alive, F body) {
    for (;;) {
        if (!alive->load()) return;
        // try_lock with 1 ms sleeps is used instead of lock, because a blocking wait could
        // deadlock against a thread that holds the lock while waiting for this callback's thread.
        if (mutex.try_lock()) {
            // alive is checked again under the lock, because the task may have been disposed while
            // this thread waited.
            if (alive->load()) body();
            mutex.unlock();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

SuperString FitServiceName(const SuperString& name) {
    std::string bytes = Utf8(name);
    if (bytes.size() <= kMaxServiceNameBytes) return name;
    // cut indexes the first byte dropped. If a two-byte character takes the last kept byte and the
    // first dropped one, cut moves back by one and the whole character is dropped.
    size_t cut = kMaxServiceNameBytes;
    // Back over continuation bytes to the start of the character cut through.
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    return FromUTF8(bytes.substr(0, cut));
}

// ---- CFBonjourTask

CFBonjourTask::CFBonjourTask(CFBonjour* bonjourP, int kind, const SuperString& domain, const SuperString& type,
                             const SuperString& name, UInt16 port)
    : i_bonjourP(bonjourP), i_serviceType(kind), i_aliveP(std::make_shared<std::atomic<bool>>(true)) {
    if (!bonjourP) AssertAlert("bonjourP", __FILE__, __LINE__, true);
    dnssd::Backend* backend = dnssd::Backend::Get();
    const auto dkind = static_cast<dnssd::Kind>(kind);
    // A browse is made with an empty name; the other kinds use the name given.
    i_net = backend->Create(dkind, Utf8(domain), Utf8(type), kind == CFBonjour::kServiceType_BROWSE ? "" : Utf8(name),
                            port);
    if (!i_net) {
        // When the backend makes no operation, this is reported as kErr_Unknown and nothing is
        // started.
        i_err = {kCFStreamErrorDomainNetServices, dnssd::kErr_Unknown};
    } else {
        // The callback finds the task through its manager while the task lives.
        auto alive = i_aliveP;
        // The lambda holds its own reference to the alive flag, so it can still read it after the
        // task is gone; it uses this only after seeing the flag set under the lock.
        auto callback = [this, alive, bonjourP](const dnssd::Reply& reply) {
            WithLockWhileAlive(bonjourP->i_mutex, alive, [&] { HandleCallback(reply); });
        };
        if (kind != CFBonjour::kServiceType_BROWSE) {
            // A callback refused by a register or resolve is recorded as kErr_NotRunning.
            if (i_net->SetClient(callback) != 0) {
                i_err = {kCFStreamErrorDomainNetServices, dnssd::kErr_NotRunning};
            } else {
                // i_clientSetB is set only for tasks that are not browses, which Dispose asserts.
                i_clientSetB = true;
                i_scheduledB = true;
            }
        } else {
            // A browser takes its callback when it is made; only a missing
            // service refuses it.
            const int err = i_net->SetClient(callback);
            if (err != 0)
                i_err = {kCFStreamErrorDomainNetServices, dnssd::kErr_Unknown};
            else
                i_scheduledB = true;
        }
    }
    // Start is tried only when setup succeeded, and its own error code is kept in the NetServices
    // domain.
    if (i_err.error == 0) {
        const int err = i_net->Start(60.0);
        i_startedB = err == 0;
        if (err != 0) i_err = {kCFStreamErrorDomainNetServices, err};
    }
    // Verbose logging records each attempt, with "FAILED: " before the verb when it did not start.
    if (bonjourP && bonjourP->i_verboseB) {
        SuperString format("Bonjour Attempt %s%s: <%s> on \"%s\"\n");
        format.Smarten();
        SuperString line;
        line.ssprintf(format.utf8_cstr(), i_startedB ? "" : "FAILED: ", VerbOf(kind), name.utf8_cstr(),
                      type.utf8_cstr());
        Log(line, false);
    }
    // A failed start is reported whether or not logging is verbose.
    if (!i_startedB && bonjourP) bonjourP->LogStreamErr("Bonjour: start server", i_err);
}

CFBonjourTask::~CFBonjourTask() {
    // Clearing the flag first turns away any callbacks still waiting for the lock.
    i_aliveP->store(false);
    // Erases the task from the manager's set, and clears the server slot if it points here.
    if (i_bonjourP) i_bonjourP->RemoveTask(this);
}

void CFBonjourTask::Dispose() {
    // Set before the operation is destroyed, so that a callback spinning in WithLockWhileAlive
    // gives up instead of running against a task being deleted.
    i_aliveP->store(false);
    if (i_net) {
        i_startedB = false;
        if (i_scheduledB) {
            i_scheduledB = false;
            if (i_clientSetB) {
                i_clientSetB = false;
                if (i_serviceType == CFBonjour::kServiceType_BROWSE)
                    AssertAlert("i_serviceType != CFBonjour::kServiceType_BROWSE", __FILE__, __LINE__, true);
            }
        }
        // Destroying the operation stops it and waits for its thread.
        i_net.reset();
    }
    // The task deletes itself last, so callers must not touch it afterwards; this is why
    // HandleCallback copies what it needs before calling Dispose.
    delete this;
}

CCFDictionary CFBonjourTask::CopyServiceDict() const {
    CCFDictionary dict;
    if (!i_net) return dict;
    // Reads the operation's current description; with no operation the dictionary stays empty.
    const dnssd::Reply d = i_net->Describe();
    dict.SetValue("domain", FromUTF8(d.domain));
    dict.SetValue("type", FromUTF8(d.type));
    dict.SetValue("name", FromUTF8(d.name));
    dict.SetValue("target host", FromUTF8(d.host));
    // "txt" is set only when the record has bytes.
    if (!d.txt.empty()) {
        CCFDictionary txt = TxtDictionary(d.txt);
        dict.SetValue("txt", static_cast<CFTypeRef>(txt.Get()));
    }
    return dict;
}

std::vector<std::map<SuperString, SuperString>>
CFBonjourTask::CopyAddressArray(const std::vector<std::vector<unsigned char>>& addresses, int* statusP) {
    std::vector<std::map<SuperString, SuperString>> out;
    if (statusP) *statusP = 0;
    for (const auto& bytes : addresses) {
        // An address shorter than this ends the walk with status 1, and the records already made
        // are still returned.
        if (bytes.size() < sizeof(sockaddr_in) - 8) {
            if (statusP) *statusP = 1;
            break;
        }
        sockaddr_storage ss{};
        // The bytes are copied into a sockaddr_storage so they are aligned, and any tail beyond
        // its size is cut off.
        std::memcpy(&ss, bytes.data(), std::min(bytes.size(), sizeof ss));
        const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
        char host[NI_MAXHOST] = "";
        const socklen_t len = static_cast<socklen_t>(std::min(bytes.size(), sizeof ss));
        // An entry that getnameinfo cannot turn into numeric host text is skipped, and the status
        // is not changed.
        if (getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0 || !host[0]) continue;
        // Bytes 2 and 3 hold the port in network order in both IPv4 and IPv6 socket addresses:
        // 0x1F and 0x90 give 8080.
        const UInt16 port = static_cast<UInt16>(bytes[2] << 8 | bytes[3]);
        const char* family = "IPv6";
        // Any family other than IPv4 and IPv6 is asserted and is still labelled IPv6.
        if (sa->sa_family == AF_INET)
            family = "IPv4";
        else if (sa->sa_family != AF_INET6)
            AssertAlert("sockAddrP->header.sa_family == AF_INET6", __FILE__, __LINE__, true);
        SuperString portText;
        portText.append_long(port);
        out.push_back({{"address", FromUTF8(host)}, {"port", portText}, {"type", family}});
    }
    return out;
}

bool CFBonjourTask::GetAddress(const std::vector<std::vector<unsigned char>>& addresses, SuperString* addressStrP,
                               SuperString* portStrP, SuperString* typeStrP) {
    if (!addressStrP) AssertAlert("addressStrP != NULL", __FILE__, __LINE__, true);
    if (!portStrP) AssertAlert("portStrP != NULL", __FILE__, __LINE__, true);
    if (addresses.empty()) {
        AssertAlert("!addressArray.empty()", __FILE__, __LINE__, true);
        return false;
    }
    int status = 0;
    const auto records = CopyAddressArray(addresses, &status);
    // A short address anywhere fails the call even when records were made before it; otherwise
    // only the first record is returned.
    if (status != 0 || records.empty()) return false;
    const auto& first = records.front();
    if (addressStrP) *addressStrP = first.at("address");
    if (portStrP) *portStrP = first.at("port");
    if (typeStrP) *typeStrP = first.at("type");
    return true;
}

void CFBonjourTask::HandleCallback(const dnssd::Reply& reply) {
    CFBonjour* mgr = i_bonjourP;
    SuperString verb, name, host, address, port;
    switch (i_serviceType) {
    case CFBonjour::kServiceType_REGISTER: {
        // Registration replies are logged, and only when logging is verbose.
        if (!mgr->i_verboseB) return;
        CCFDictionary dict = CopyServiceDict();
        CCFLog()(static_cast<CFTypeRef>(dict.Get()));
        verb = "Registering";
        name = SuperString(dict.GetAs_String("name"));
        host = SuperString(dict.GetAs_String("domain"));
        break;
    }
    case CFBonjour::kServiceType_RESOLVE: {
        const dnssd::Reply d = i_net ? i_net->Describe() : dnssd::Reply();
        // An empty name in the reply falls back to the operation's own name.
        name = FromUTF8(reply.name.empty() ? d.name : reply.name);
        host = FromUTF8(reply.host);
        SuperString family;
        // Only a resolved address is appended to the services, and AppendService skips an equal
        // entry that is already there.
        if (!reply.addresses.empty() && GetAddress(reply.addresses, &address, &port, &family)) {
            CCFDictionary dict;
            dict.SetValue("name", name);
            dict.SetValue("address", address);
            dict.SetValue("port", port);
            dict.SetValue("host", host);
            dict.SetValue("type", family);
            mgr->AppendService(dict.Get());
            verb = "Resolving";
        } else {
            verb = "FAIL: Unknown";
        }
        // Read before Dispose deletes the task; after that point only locals are used.
        const bool verbose = mgr->i_verboseB;
        // A resolve ends with its first answer.
        Dispose();
        if (!verbose) return;
        break;
    }
    case CFBonjour::kServiceType_BROWSE: {
        // Domain replies are ignored.
        if (reply.flags & dnssd::kFlag_IsDomain) return;
        name = FromUTF8(reply.name);
        if (!(reply.flags & dnssd::kFlag_Remove)) {
            // Each service seen gets its own resolve task, held only in the manager's set; NewTask
            // can take the lock because the mutex is recursive and already held here.
            mgr->NewTask(nullptr, CFBonjour::kServiceType_RESOLVE, FromUTF8(reply.domain), FromUTF8(reply.type), name,
                         0);
        } else {
            if (mgr->i_verboseB) Log("Bonjour removing a service\n", false);
            // Removal is by name, so every resolved entry with that name goes.
            mgr->RemoveServicesNamed(name);
        }
        return;
    }
    default: return;
    }
    SuperString format("Bonjour Success: %s: \"%s\" to \"%s\" (%s) on port <%s>\n");
    format.Smarten();
    SuperString line;
    line.ssprintf(format.utf8_cstr(), verb.utf8_cstr(), name.utf8_cstr(), host.utf8_cstr(), address.utf8_cstr(),
                  port.utf8_cstr());
    Log(line, false);
}

// ---- CFBonjour

CFBonjour* CFBonjour::Get() {
    // Made on first use and never deleted.
    static CFBonjour* s_selfP = new CFBonjour;
    return s_selfP;
}

CFBonjour::CFBonjour() {
    // These names are used by GetStreamErrStr; any other domain is printed as "unknown domain".
    i_domainNames = {
        {kCFStreamErrorDomainCustom, "kCFStreamErrorDomainCustom"},
        {kCFStreamErrorDomainPOSIX, "kCFStreamErrorDomainPOSIX"},
        {kCFStreamErrorDomainMacOSStatus, "kCFStreamErrorDomainMacOSStatus"},
        {kCFStreamErrorDomainSSL, "kCFStreamErrorDomainSSL"},
        {kCFStreamErrorDomainHTTP, "kCFStreamErrorDomainHTTP"},
        {kCFStreamErrorDomainSOCKS, "kCFStreamErrorDomainSOCKS"},
        {kCFStreamErrorDomainFTP, "kCFStreamErrorDomainFTP"},
        {kCFStreamErrorDomainNetServices, "kCFStreamErrorDomainNetServices"},
        {kCFStreamErrorDomainMach, "kCFStreamErrorDomainMach"},
        {kCFStreamErrorDomainNetDB, "kCFStreamErrorDomainNetDB"},
        {kCFStreamErrorDomainSystemConfiguration, "kCFStreamErrorDomainSystemConfiguration"},
        {kCFStreamErrorDomainWinSock, "kCFStreamErrorDomainWinSock"},
    };
}

CFBonjour::~CFBonjour() {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    // The server slot is emptied first. Then each Dispose removes its task from the set through
    // the task's destructor, so i_taskSet shrinks until the loop ends; the recursive mutex lets
    // RemoveTask lock again.
    CancelTask(&i_serverTaskP);
    while (!i_taskSet.empty()) (*i_taskSet.begin())->Dispose();
}

CFStreamError CFBonjour::NewTask(CFBonjourTask** slotP, ServiceType kind, const SuperString& domain,
                                 const SuperString& type, const SuperString& name, UInt16 port) {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    // A slot that already holds a task keeps it: no second task is made and no error is returned.
    if (slotP && *slotP) return kCFStreamErrorNone;
    // Only names to register are fitted to the byte limit; browse and resolve names are passed as
    // given.
    const SuperString fitted = kind == kServiceType_REGISTER ? FitServiceName(name) : name;
    auto* task = new CFBonjourTask(this, kind, domain, type, fitted, port);
    const CFStreamError err = task->i_err;
    if (err.error != 0) {
        // A failed task is disposed before it was ever in the set; the slot is cleared and the
        // task's error is returned.
        task->Dispose();
        if (slotP) *slotP = nullptr;
        return err;
    }
    i_taskSet.insert(task);
    if (slotP) *slotP = task;
    return err;
}

void CFBonjour::CancelTask(CFBonjourTask** slotP) {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    if (!slotP || !*slotP) return;
    CFBonjourTask* task = *slotP;
    *slotP = nullptr;
    // The slot is emptied before Dispose, so it never points at a deleted task.
    task->Dispose();
}

void CFBonjour::RemoveTask(CFBonjourTask* taskP) {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    i_taskSet.erase(taskP);
    // Keeps i_serverTaskP from dangling when the server task ends by itself.
    if (i_serverTaskP == taskP) i_serverTaskP = nullptr;
}

SuperString CFBonjour::GetStreamErrStr(const char* label, const CFStreamError& err) const {
    const auto it = i_domainNames.find(err.domain);
    const SuperString domain = it != i_domainNames.end() ? it->second : SuperString("unknown domain");
    SuperString text;
    // A null label prints as "<>".
    text.ssprintf("<%s> Error: Domain = %s, Code = %ld", label ? label : "", domain.utf8_cstr(),
                  static_cast<long>(err.error));
    return text;
}

void CFBonjour::LogStreamErr(const char* label, const CFStreamError& err) const {
    const SuperString text = GetStreamErrStr(label, err);
    CFReportUnitTest(text.utf8_cstr(), -1);
}

CCFArray CFBonjour::CopyServices() const {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    // The copy is made under the lock, so the caller can read it while replies keep changing the
    // original.
    return CCFArray(CFArrayCreateMutableCopy(0, i_servicesArray.Get()), false);
}

size_t CFBonjour::CountTasks() const {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    return i_taskSet.size();
}

bool CFBonjour::HasTask(const CFBonjourTask* taskP) const {
    std::lock_guard<std::recursive_mutex> lock(i_mutex);
    // The const_cast is only for the lookup, because the set holds non-const pointers.
    return i_taskSet.count(const_cast<CFBonjourTask*>(taskP)) != 0;
}

void CFBonjour::AppendService(CFDictionaryRef dict) {
    // Takes no lock itself; HandleCallback calls it while holding the manager's lock. An entry
    // equal by CFEqual to one already present is not added again.
    const CFIndex n = i_servicesArray.GetCount();
    for (CFIndex i = 0; i < n; ++i)
        if (CFEqual(CFArrayGetValueAtIndex(i_servicesArray.Get(), i), dict)) return;
    i_servicesArray.push_back(static_cast<CFTypeRef>(dict));
}

namespace {
// The walk over a copy of the services, removing the entries of a name.
class CBonjour_Array_Remove {
public:
    CBonjour_Array_Remove(CFBonjour* mgr, const SuperString& name) : i_mgrP(mgr), i_name(name) {}
    void operator()(CFTypeRef value) {
        const auto dict = static_cast<CFDictionaryRef>(value);
        const SuperString entryName(
            static_cast<CFStringRef>(CFDictionaryGetValue(dict, static_cast<CFTypeRef>(CFSTR("name")))));
        if (i_mgrP->i_verboseB) Logf("Bonjour checking %s against %s\n", entryName.utf8_cstr(), i_name.utf8_cstr());
        if (!CFStringEqual(entryName.ref(), i_name.ref(), false)) return;
        CFMutableArrayRef array = i_mgrP->i_servicesArray.Get();
        // Removes by identity from the live array, walking back to front so indices stay valid
        // after each removal.
        for (CFIndex i = CFArrayGetCount(array) - 1; i >= 0; --i)
            if (CFArrayGetValueAtIndex(array, i) == value) CFArrayRemoveValueAtIndex(array, i);
        if (i_mgrP->i_verboseB) Logf("Bonjour removing: %s\n", i_name.utf8_cstr());
    }

private:
    CFBonjour* i_mgrP;
    SuperString i_name;
};
} // namespace

void CFBonjour::RemoveServicesNamed(const SuperString& name) {
    // The walk runs over a copy because entries are removed from the live array during it.
    ScCFReleaser<CFArrayRef> copy(CFArrayCreateCopy(i_servicesArray.Get()));
    CArray_ForEach<CBonjour_Array_Remove> walk(copy.Get(), CBonjour_Array_Remove(this, name));
    walk.Run();
}
