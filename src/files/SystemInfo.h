#pragma once
// Facts about the machine: for the log header, device identification by the
// stores and the singers' web server, and the web-server address shown to
// singers. Every reader answers text or a number and never fails loudly: a
// fact that cannot be had is empty or 0. No shell and no child tool is run:
// the facts come from /proc, /sys, sysinfo(2), QSysInfo and QNetworkInterface,
// written as "Key: value" lines per data type and read back by key.

#include <cstddef>
#include <vector>

#include <QHostAddress>
#include <QString>

#include "foundation/SuperString.h"

// Where the "Key: value" text of a data type ("SPHardwareDataType",
// "SPSoftwareDataType", "SPNetworkDataType") comes from. Tests replace it.
class CSystemProfilerSource {
public:
    virtual ~CSystemProfilerSource() = default;
    // At most 524,287 bytes of UTF-8 text; empty when nothing is known.
    virtual QByteArray Read(const SuperString& dataType);
};
// The source in use; never null.
CSystemProfilerSource* GetSystemProfilerSource();
// Installs a source (null restores the default) and answers the previous
// one. The caller keeps ownership.
CSystemProfilerSource* SetSystemProfilerSource(CSystemProfilerSource* source);

// The processor, speed, core and memory lines of the hardware text, from the
// kernel's cpuinfo and meminfo texts and cpufreq's maximum (kHz).
QByteArray HardwareFactsText(const QByteArray& cpuinfo, const QByteArray& meminfo,
                             const QByteArray& maxFreqKHz);

// The value after "key: " of the (index+1)-th line holding it (the key
// compared without regard to case), up to the line end, untrimmed; empty
// when there are fewer.
SuperString SystemProfiler_GetValue(const SuperString& dataType, SuperString key, unsigned long index);
// The value of key in a text of "Key: value" lines, as above.
SuperString SystemProfiler_ExtractValue(SuperString output, const SuperString& key, unsigned long index);
// Another program's settings have no store here: empty, and for the Airfoil
// speaker latency "-2" (no latency known).
SuperString Defaults_GetValue(const SuperString& domain, SuperString key);

// The char forms write at most size bytes, always ending in a zero byte, and
// answer buf.
char* GetSystemVersStr(char* buf, size_t size);
char* GetMemoryStr(char* buf, size_t size);
// "<processor name>, Cores: <n>".
char* GetProcTypeStr(char* buf, size_t size);
// Read once per run; 4 when nothing tells.
UInt16 GetNumCPUCores();
// The same, read anew: "Total Number of Cores", else "Number Of CPUs", else 4.
UInt16 CountCPUCores();
UInt16 GetSystemSpeed_MHz();
SuperString Get_Device_ID();
// The index-th network hardware address (0 = the first).
SuperString Get_MAC_Address(unsigned long index);

// One network interface as the address filter sees it.
struct SystemNetInterface {
    QString name;          // the system's name ("eth0")
    QString humanReadable; // the display name
    bool valid = true;
    bool upAndRunning = true;
    bool loopBack = false;
    bool pointToPoint = false;
    bool isVirtual = false;
    std::vector<QHostAddress> addresses;
};
// The local IPv4 addresses of the interfaces that serve singers' phones:
// valid, up and running, not loop-back, point-to-point, virtual or a
// container or virtual-machine bridge; no link-local addresses.
std::vector<SuperString> IPv4_AddressesOf(const std::vector<SystemNetInterface>& interfaces);
std::vector<SuperString> Get_IPv4_AddressVec();
// "http://<address>[:port]" from the first local address of the list; empty
// when there is none; port 80 is not shown. Get_IPv4_Address of
// prefs/WebServerAddress.h reads the local addresses.
SuperString IPv4_ServerAddress(const std::vector<SuperString>& addresses, long port);

// The public address and its country, from the page at $SONVI_URL_IPCHECK (by
// default the product site's address page); empty when it cannot be read.
SuperString Get_IPv4_ExternalAddress();
SuperString Get_IPv4_ExternalAddress_Country();
// The two marked texts of such a page.
SuperString ExternalAddressOfPage(SuperString page);
SuperString ExternalCountryOfPage(SuperString page);

// The machine's memory in bytes; 0 when unknown.
long GetFreeRAM();
// The media-framework version the program reports (7.1.0).
UInt32 GetQuickTimeVers();
char* GetQuickTimeVersStr(char* buf, size_t size);
