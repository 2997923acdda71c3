/*
 * Gathers machine facts as "Key: value" text and reads them back by key.
 * CSystemProfilerSource::Read builds the text of one data type. SystemProfiler_GetValue fetches it
 * through the swappable source in s_source, retrying while it is empty, and picks a value with
 * SystemProfiler_ExtractValue; most getters below are that call with a fixed data type and key.
 * The char forms copy through CopyOut, the core count is cached after its first read, and the
 * public address comes from a blocking web request.
 */
#include "files/SystemInfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "files/ModifierKeys.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "foundation/ServiceURL.h"
#include "threads/CSemaphore.h"

namespace {

// As much of a tool's output as one read ever took.
constexpr qint64 kMaxOutput = 524287;

// The default source lives for the whole run, so SetSystemProfilerSource(nullptr) can always go
// back to it; the atomic pointer lets a test swap sources while other threads read.
CSystemProfilerSource s_defaultSource;
std::atomic<CSystemProfilerSource*> s_source{&s_defaultSource};
// 0 means not counted yet; CountCPUCores never answers 0, so any stored value is final. Two first
// calls at once may each count and each store.
std::atomic<UInt16> s_cores{0};

// Empty when the file cannot be opened, which the fact builders read as an unknown fact; reading
// stops at kMaxOutput bytes.
QByteArray ReadSmallFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(kMaxOutput);
}

// "key<blanks>: value" lines of /proc/cpuinfo and /proc/meminfo.
QByteArray FieldOf(const QByteArray& line, const char* key) {
    // The key must equal the trimmed text before the first colon, case included: "cpu MHz\t\t:
    // 2400.000" for "cpu MHz" gives "2400.000". A line without a colon, another key or an empty
    // value all give empty.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed() != key) return QByteArray();
    return line.mid(colon + 1).trimmed();
}

void AddLine(QByteArray& out, const char* key, const QByteArray& value) {
    // Empty values are never written, so a key that is present always has text after it.
    if (value.isEmpty()) return;
    out.append(key).append(": ").append(value).append('\n');
}

QByteArray HardwareText() {
    QByteArray out =
        HardwareFactsText(ReadSmallFile("/proc/cpuinfo"), ReadSmallFile("/proc/meminfo"),
                          ReadSmallFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"));
    // Only when cpuinfo named neither cores nor processors; then the count of processors online is
    // used.
    if (!out.contains("Total Number of Cores: "))
        AddLine(out, "Total Number of Cores", QByteArray::number(qlonglong(sysconf(_SC_NPROCESSORS_ONLN))));
    AddLine(out, "CPU Type", QSysInfo::currentCpuArchitecture().toUtf8());
    // A 32-character id is cut into groups of 8-4-4-4-12 joined by dashes; any other length stays
    // as it is, and an empty one is left out.
    QByteArray id = QSysInfo::machineUniqueId().toUpper();
    if (id.size() == 32)
        id = id.left(8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' + id.mid(16, 4) + '-' + id.mid(20);
    AddLine(out, "Hardware UUID", id);
    return out;
}

QByteArray SoftwareText() {
    QByteArray out;
    AddLine(out, "System Version", QSysInfo::prettyProductName().toUtf8());
    AddLine(out, "Kernel Version", (QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion()).toUtf8());
    AddLine(out, "Computer Name", QSysInfo::machineHostName().toUtf8());
    return out;
}

QByteArray NetworkText() {
    QByteArray out;
    // One name line and one address line per interface that has a hardware address, loop-back
    // skipped, in the order Qt lists them; Get_MAC_Address's index counts these interfaces.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack) continue;
        const QString mac = iface.hardwareAddress().toLower();
        if (mac.isEmpty()) continue;
        AddLine(out, "BSD Device Name", iface.name().toUtf8());
        AddLine(out, "MAC Address", mac.toUtf8());
    }
    return out;
}

// The text after the first ": " when there is one.
SuperString AfterColon(SuperString text) {
    SuperString before;
    text.rSplit(": ", &before);
    return text;
}

// A null or zero-size buffer is left untouched. A copy is cut when it fills the buffer while the
// text is longer; if the cut falls inside a character, its continuation bytes and lead byte are
// dropped: "Café" into 5 bytes first holds "Caf" plus the lead byte 0xC3, which is then removed,
// leaving "Caf".
void CopyOut(const SuperString& text, char* buf, size_t size) {
    if (!buf || size == 0) return;
    std::snprintf(buf, size, "%s", text.utf8_cstr());
    // Never leave half a UTF-8 character at the end of a cut copy.
    size_t n = std::strlen(buf);
    if (n + 1 == size && n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(buf[n - 1]) & 0xC0) == 0x80) --n;
        if (n > 0 && (static_cast<unsigned char>(buf[n - 1]) & 0xC0) == 0xC0) --n;
        buf[n] = 0;
    }
}

SuperString ExternalAddressPageURL() {
    // A non-empty SONVI_URL_IPCHECK wins; otherwise the web service base gets exactly one trailing
    // slash and "myip", and an empty base gives an empty URL, so no request is made.
    const char* env = std::getenv("SONVI_URL_IPCHECK");
    if (env && *env) return SuperString(env);
    SuperString base = GetServiceBaseURL(kService_Web);
    if (base.empty()) return base;
    if (!base.EndsWith("/")) base.append_cstr("/");
    return base + "myip";
}

// The address page, or empty when it cannot be read within 15 s.
SuperString DownloadExternalAddressPage() {
    const SuperString url = ExternalAddressPageURL();
    if (url.empty()) return SuperString();
    // The manager, reply and event loop are local: the nested loop runs the calling thread's
    // events until the reply finishes. A transfer that sends no data for 15000 ms is aborted with
    // an error, which gives an empty page.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url.q_str())};
    request.setTransferTimeout(15000);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    SuperString page;
    if (reply->error() == QNetworkReply::NoError) page = SuperString(reply->read(kMaxOutput));
    reply->deleteLater();
    return page;
}

} // namespace

QByteArray HardwareFactsText(const QByteArray& cpuinfo, const QByteArray& meminfo,
                             const QByteArray& maxFreqKHz) {
    QByteArray name;
    QByteArray mhz;
    std::set<std::pair<QByteArray, QByteArray>> cores; // (physical id, core id)
    std::set<QByteArray> packages;
    int processors = 0;
    QByteArray physicalId;
    // One pass over cpuinfo. The first model name and cpu MHz are kept; each processor line counts
    // one logical processor and clears the physical id; physical ids give the packages; core ids
    // pair with the latest physical id. Four processor blocks on physical id 0 with core ids 0, 1,
    // 0, 1 give 1 CPU and 2 cores.
    for (const QByteArray& line : cpuinfo.split('\n')) {
        QByteArray v;
        if (!(v = FieldOf(line, "processor")).isEmpty()) {
            ++processors;
            physicalId.clear();
        } else if (name.isEmpty() && !(v = FieldOf(line, "model name")).isEmpty()) {
            name = v;
        } else if (mhz.isEmpty() && !(v = FieldOf(line, "cpu MHz")).isEmpty()) {
            mhz = v;
        } else if (!(v = FieldOf(line, "physical id")).isEmpty()) {
            physicalId = v;
            packages.insert(v);
        } else if (!(v = FieldOf(line, "core id")).isEmpty()) {
            cores.insert({physicalId, v});
        }
    }

    QByteArray out;
    AddLine(out, "Processor Name", name);
    // The fastest the processor runs, else what it runs at now.
    long speed = std::atol(maxFreqKHz.constData());
    // A cpufreq maximum of "3600000" kHz gives 3600 MHz; an empty or zero maximum falls back to
    // cpu MHz, "2400.000" giving 2400.
    speed = speed > 0 ? speed / 1000 : std::lround(std::atof(mhz.constData()));
    if (speed > 0) AddLine(out, "Processor Speed", QByteArray::number(qlonglong(speed)) + " MHz");
    // Without physical id lines one CPU is reported.
    AddLine(out, "Number Of CPUs", QByteArray::number(packages.empty() ? 1 : qsizetype(packages.size())));
    // Hyper-threads share a core: count (package, core) pairs where the
    // kernel names them.
    const qsizetype coreCount = cores.empty() ? qsizetype(processors) : qsizetype(cores.size());
    if (coreCount > 0) AddLine(out, "Total Number of Cores", QByteArray::number(coreCount));

    for (const QByteArray& line : meminfo.split('\n')) {
        const QByteArray kb = FieldOf(line, "MemTotal");
        if (kb.isEmpty()) continue;
        // atof stops at " kB": 16318876 kB is 15936.4 MB, at least 1024, so 15.56 GB rounds to "16
        // GB". Only the first MemTotal line is used.
        const double megabytes = std::atof(kb.constData()) / 1024.0;
        if (megabytes >= 1024.0)
            AddLine(out, "Memory", QByteArray::number(qlonglong(std::lround(megabytes / 1024.0))) + " GB");
        else if (megabytes > 0)
            AddLine(out, "Memory", QByteArray::number(qlonglong(std::lround(megabytes))) + " MB");
        break;
    }
    return out;
}

QByteArray CSystemProfilerSource::Read(const SuperString& dataType) {
    QByteArray out;
    if (dataType == SuperString("SPHardwareDataType"))
        out = HardwareText();
    else if (dataType == SuperString("SPSoftwareDataType"))
        out = SoftwareText();
    else if (dataType == SuperString("SPNetworkDataType"))
        out = NetworkText();
    // An unknown data type answers empty; any text is capped at kMaxOutput bytes.
    return out.left(kMaxOutput);
}

CSystemProfilerSource* GetSystemProfilerSource() {
    return s_source.load();
}

CSystemProfilerSource* SetSystemProfilerSource(CSystemProfilerSource* source) {
    // The previous source answered may be the built-in default, a static object.
    return s_source.exchange(source ? source : &s_defaultSource);
}

SuperString SystemProfiler_ExtractValue(SuperString output, const SuperString& key, unsigned long index) {
    // output is a copy, so the repeated extracti calls change only it. The ": " suffix keeps
    // "Memory" from matching a "Memory Slots: " line.
    SuperString marker = key;
    marker.append_cstr(": ");
    const std::string markerText = marker.utf8_cstr();
    // An occurrence with an empty value still counts.
    SuperString value = output.extracti(markerText.c_str(), "\n", true);
    for (unsigned long i = 0; i < index; ++i) value = output.extracti(markerText.c_str(), "\n", true);
    return value;
}

SuperString SystemProfiler_GetValue(const SuperString& dataType, SuperString key, unsigned long index) {
    CSystemProfilerSource* source = GetSystemProfilerSource();
    // The first read and up to five more, each after a log line and a 0.1 s wait, so an empty
    // source costs about half a second. A replaced source's text is capped again here.
    QByteArray bytes = source->Read(dataType).left(kMaxOutput);
    for (int retry = 0; bytes.isEmpty() && retry < 5; ++retry) {
        Logf("system profiler delay: %s\n", key.utf8_cstr());
        MPDelay(0.1);
        bytes = source->Read(dataType).left(kMaxOutput);
    }
    if (bytes.isEmpty()) {
        Log("fail to Got cmd");
        return SuperString();
    }
    SuperString output;
    output.Set(reinterpret_cast<const unsigned char*>(bytes.constData()), kCFStringEncodingUTF8);
    return SystemProfiler_ExtractValue(output, key, index);
}

SuperString Defaults_GetValue(const SuperString& domain, SuperString key) {
    // No other program's settings are readable here, so the answer is always
    // empty; empty output is what the Airfoil latency reads as "-2".
    if (CFStringEqual(domain.ref(), CFSTR("com.rogueamoeba.Airfoil"), false) &&
        CFStringEqual(key.ref(), CFSTR("speakerLatency"), false))
        return SuperString("-2");
    return SuperString();
}

char* GetSystemVersStr(char* buf, size_t size) {
    CopyOut(SystemProfiler_GetValue("SPSoftwareDataType", "System Version", 0), buf, size);
    return buf;
}

char* GetMemoryStr(char* buf, size_t size) {
    CopyOut(SystemProfiler_GetValue("SPHardwareDataType", "Memory", 0), buf, size);
    return buf;
}

UInt16 CountCPUCores() {
    int count =
        std::atoi(SystemProfiler_GetValue("SPHardwareDataType", "Total Number of Cores", 0).utf8_cstr());
    // atoi of an empty value is 0, which moves on to "Number Of CPUs" and then to 4; a count above
    // 0xFFFF also gives 4, as it would not fit UInt16.
    if (count <= 0)
        count = std::atoi(SystemProfiler_GetValue("SPHardwareDataType", "Number Of CPUs", 0).utf8_cstr());
    if (count <= 0 || count > 0xFFFF) count = 4;
    return UInt16(count);
}

UInt16 GetNumCPUCores() {
    UInt16 cores = s_cores.load();
    if (cores != 0) return cores;
    cores = CountCPUCores();
    s_cores.store(cores);
    return cores;
}

char* GetProcTypeStr(char* buf, size_t size) {
    SuperString name;
    // The built-in source writes no "Chip" line, so there the name is the model name or, without
    // one, the processor architecture; when every key is empty the name is "Unknown CPU".
    for (const char* key : {"Chip", "Processor Name", "CPU Type"}) {
        name = SystemProfiler_GetValue("SPHardwareDataType", key, 0);
        if (!name.empty()) break;
    }
    if (name.empty()) name = "Unknown CPU";
    SuperString text;
    text.ssprintf("%s, Cores: %d", name.utf8_cstr(), int(GetNumCPUCores()));
    CopyOut(text, buf, size);
    return buf;
}

UInt16 GetSystemSpeed_MHz() {
    const SuperString speed = SystemProfiler_GetValue("SPHardwareDataType", "Processor Speed", 0);
    double value = 0;
    // Text that does not start with a number answers 0. "3600 MHz" gives 3600, and a "3.6 GHz"
    // from another source also gives 3600; the value is rounded to the nearest MHz.
    if (std::sscanf(speed.utf8_cstr(), "%lf", &value) != 1) return 0;
    if (speed.Contains("GHz")) value *= 1000;
    if (!(value > 0)) return 0;
    return UInt16(long(value + 0.5));
}

SuperString Get_Device_ID() {
    return SystemProfiler_GetValue("SPHardwareDataType", "Hardware UUID", 0);
}

SuperString Get_MAC_Address(unsigned long index) {
    return SystemProfiler_GetValue("SPNetworkDataType", "MAC Address", index);
}

std::vector<SuperString> IPv4_AddressesOf(const std::vector<SystemNetInterface>& interfaces) {
    std::vector<SuperString> addresses;
    for (const SystemNetInterface& iface : interfaces) {
        // Any of these flags drops the interface, as do a "vnic" system name or a display name
        // holding "VM" (case included).
        if (!iface.valid || !iface.upAndRunning || iface.loopBack || iface.pointToPoint || iface.isVirtual)
            continue;
        if (iface.name.contains(QLatin1String("vnic")) || iface.humanReadable.contains(QLatin1String("VM")))
            continue;
        // Container and virtual-machine bridges that do not call themselves virtual.
        if (iface.name.startsWith(QLatin1String("docker")) || iface.name.startsWith(QLatin1String("virbr")) ||
            iface.name.startsWith(QLatin1String("veth")) || iface.name.startsWith(QLatin1String("br-")))
            continue;
        // Addresses keep interface order and then entry order, so the first surviving interface
        // decides IPv4_ServerAddress.
        for (const QHostAddress& address : iface.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isNull() ||
                address.isLinkLocal())
                continue;
            addresses.emplace_back(address.toString());
        }
    }
    return addresses;
}

std::vector<SuperString> Get_IPv4_AddressVec() {
    std::vector<SystemNetInterface> interfaces;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        SystemNetInterface rec;
        rec.name = iface.name();
        rec.humanReadable = iface.humanReadableName();
        rec.valid = iface.isValid();
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        // Up and running needs both flags; the virtual mark comes only from the interface type.
        rec.upAndRunning = (flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning);
        rec.loopBack = flags & QNetworkInterface::IsLoopBack;
        rec.pointToPoint = flags & QNetworkInterface::IsPointToPoint;
        rec.isVirtual = iface.type() == QNetworkInterface::Virtual;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) rec.addresses.push_back(entry.ip());
        interfaces.push_back(std::move(rec));
    }
    std::vector<SuperString> addresses = IPv4_AddressesOf(interfaces);
    // The addresses are logged only when StartupOptionKey answers true.
    if (StartupOptionKey())
        for (const SuperString& address : addresses) Logf("IPv4 address: %s\n", address.utf8_cstr());
    return addresses;
}

SuperString IPv4_ServerAddress(const std::vector<SuperString>& addresses, long port) {
    if (addresses.empty()) return SuperString();
    SuperString address = AfterColon(addresses.front());
    address.prepend_cstr("http://");
    if (port != 80) {
        address.append_cstr(":");
        address.append_long(port);
    }
    return address;
}

SuperString ExternalAddressOfPage(SuperString page) {
    return page.extract("IPv4 Address Is: ", " <br>");
}

SuperString ExternalCountryOfPage(SuperString page) {
    return page.extract("country\">Country: ", " - ");
}

SuperString Get_IPv4_ExternalAddress() {
    // Each call downloads the page again, so the address and the country together cost two
    // requests.
    return ExternalAddressOfPage(DownloadExternalAddressPage());
}

SuperString Get_IPv4_ExternalAddress_Country() {
    return ExternalCountryOfPage(DownloadExternalAddressPage());
}

long GetFreeRAM() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return 0;
    // Total memory, not free memory: totalram counts units of mem_unit bytes, so the product is in
    // bytes.
    return long(info.totalram) * long(info.mem_unit);
}

UInt32 GetQuickTimeVers() {
    return 0x710;
}

char* GetQuickTimeVersStr(char* buf, size_t size) {
    SuperString text;
    // The numbers are fixed to match GetQuickTimeVers; only the word for Version is translated.
    text.ssprintf("%s %s %d.%d.%d", "QuickTime", SSLocalize("Version").utf8_cstr(), 7, 1, 0);
    CopyOut(text, buf, size);
    return buf;
}
