/*
 * Tests the system-information functions against a canned profiler source that replaces the real
 * one for as long as a CannedSource lives, so key lookups, retries, speed and core parsing and
 * buffer copies run on fixed texts. HardwareFactsText is fed kernel-style cpuinfo, meminfo and
 * frequency texts directly, and the address helpers get hand-built interface lists. The tests of
 * this machine and of the external address use the live system and check only that the results
 * agree and have the right shape.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "files/SystemInfo.h"

namespace {

// Answers canned "Key: value" texts per data type and counts the reads.
class CannedSource : public CSystemProfilerSource {
public:
    // The constructor installs this source and keeps the one it replaces; the destructor puts that
    // one back, so sources nest. Copying is deleted because a copy would restore the previous
    // source a second time.
    CannedSource() : i_previous(SetSystemProfilerSource(this)) {}
    ~CannedSource() override { SetSystemProfilerSource(i_previous); }
    CannedSource(const CannedSource&) = delete;
    CannedSource& operator=(const CannedSource&) = delete;

    // operator[] inserts an empty text for a data type that was never set, so an unset type reads
    // as empty output; each call counts as one read.
    QByteArray Read(const SuperString& dataType) override {
        ++i_reads;
        return i_texts[dataType.utf8_cstr()];
    }

    std::map<std::string, QByteArray> i_texts;
    int i_reads = 0;

private:
    CSystemProfilerSource* i_previous;
};

// The readable name defaults to the interface name, and every flag keeps its default, which the
// filter accepts.
SystemNetInterface Interface(const char* name, std::vector<const char*> addresses) {
    SystemNetInterface iface;
    iface.name = QString::fromLatin1(name);
    iface.humanReadable = iface.name;
    for (const char* a : addresses) iface.addresses.emplace_back(QString::fromLatin1(a));
    return iface;
}

} // namespace

// An index counts the occurrences of a key across the whole text, so index 1 of "MAC Address" is
// found in the Wi-Fi section under a lowercase key. In "Serial:  X1 " only the first space after
// the colon is the separator, so the value is " X1 ", and the last Serial line, which has no line
// end, yields nothing.
TEST(SystemProfiler, ValuesByKeyAndIndex) {
    CannedSource source;
    source.i_texts["SPNetworkDataType"] = "Ethernet:\n  MAC Address: 00:11:22:33:44:55\n"
                                          "Wi-Fi:\n  mac address: aa:bb:cc:dd:ee:ff\n";
    source.i_texts["SPHardwareDataType"] = "Serial: \nSerial:  X1 \nSerial: X2";
    struct Case {
        const char* dataType;
        const char* key;
        unsigned long index;
        const char* value;
    };
    const Case cases[] = {
        {"SPNetworkDataType", "MAC Address", 0, "00:11:22:33:44:55"},
        {"SPNetworkDataType", "MAC Address", 1, "aa:bb:cc:dd:ee:ff"}, // keys compare without case
        {"SPNetworkDataType", "MAC Address", 2, ""},
        {"SPNetworkDataType", "Missing", 0, ""},
        // An empty value still counts as an occurrence; values are not trimmed.
        {"SPHardwareDataType", "Serial", 0, ""},
        {"SPHardwareDataType", "Serial", 1, " X1 "},
        {"SPHardwareDataType", "Serial", 2, ""}, // no line end after it
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SystemProfiler_GetValue(c.dataType, c.key, c.index).utf8_cstr(), c.value)
            << c.key << " " << c.index;
    // The second MAC address is the second occurrence of that key in the network text.
    EXPECT_STREQ(Get_MAC_Address(1).utf8_cstr(), "aa:bb:cc:dd:ee:ff");
}

// With no text set, each read is empty; the lookup reads once and then five more times before
// giving up with an empty value, six reads in all.
TEST(SystemProfiler, EmptyOutputIsReadFiveTimesMore) {
    CannedSource source;
    EXPECT_TRUE(SystemProfiler_GetValue("SPHardwareDataType", "Memory", 0).empty());
    EXPECT_EQ(source.i_reads, 6);
}

// GHz values are multiplied by 1000, so 2.6 gives 2600; MHz values are taken as they are, and text
// with no number gives 0. With no "Processor Name" line the name is "Unknown CPU"; the "CPU Type"
// line is not used for it.
TEST(SystemProfiler, SpeedsAndProcessorNames) {
    CannedSource source;
    struct Case {
        const char* speed;
        UInt16 mhz;
    };
    const Case cases[] = {{"2.6 GHz", 2600}, {"2.3 GHz", 2300}, {"2600 MHz", 2600}, {"fast", 0}, {"", 0}};
    for (const Case& c : cases) {
        source.i_texts["SPHardwareDataType"] = QByteArray("Processor Speed: ") + c.speed + "\n";
        EXPECT_EQ(GetSystemSpeed_MHz(), c.mhz) << c.speed;
    }
    source.i_texts["SPHardwareDataType"] = "Processor Speed: 3 GHz\n";
    char buf[64];
    const std::string cores = std::to_string(GetNumCPUCores());
    EXPECT_EQ(std::string(GetProcTypeStr(buf, sizeof buf)), "Unknown CPU, Cores: " + cores);
    source.i_texts["SPHardwareDataType"] = "CPU Type: arm64\nProcessor Name: Ryzen\n";
    EXPECT_EQ(std::string(GetProcTypeStr(buf, sizeof buf)), "Ryzen, Cores: " + cores);
}

// The total core count is used first, even with text after the number; a zero falls back to the
// number of CPUs, and when neither is there, or the total does not fit in 16 bits, as with 99999,
// the count is 4.
TEST(SystemProfiler, CoreCountFallsBack) {
    CannedSource source;
    struct Case {
        const char* text;
        UInt16 cores;
    };
    const Case cases[] = {
        {"Total Number of Cores: 10 (8 performance and 2 efficiency)\nNumber Of CPUs: 1\n", 10},
        {"Total Number of Cores: 0\nNumber Of CPUs: 2\n", 2},
        {"Number Of CPUs: 3\n", 3},
        {"Memory: 8 GB\n", 4},
        {"Total Number of Cores: 99999\n", 4}, // not a 16-bit count
    };
    for (const Case& c : cases) {
        source.i_texts["SPHardwareDataType"] = c.text;
        EXPECT_EQ(CountCPUCores(), c.cores) << c.text;
    }
}

// Four processors on package 0 with core ids 0, 0, 1, 1 make two cores. Speed comes from the
// maximum frequency in kHz, so 2400000 gives 2400 MHz, or else from cpu MHz, so 1199.998 rounds to
// 1200. MemTotal 16318480 kB is about 15.6 GiB and shows as "16 GB", while 524288 kB shows as "512
// MB". In every case, even with empty input, the text reports one CPU.
TEST(SystemProfiler, HardwareFactsFromTheKernel) {
    // One package, two cores of two threads each.
    QByteArray cpuinfo;
    for (int thread = 0; thread < 4; ++thread)
        cpuinfo += "processor\t: " + QByteArray::number(thread) +
                   "\nmodel name\t: Example CPU @ 2.40GHz\ncpu MHz\t\t: 1199.998\n"
                   "physical id\t: 0\ncore id\t\t: " +
                   QByteArray::number(thread / 2) + "\n\n";
    const QByteArray meminfo = "MemTotal:       16318480 kB\nMemFree:         1000 kB\n";
    struct Case {
        const char* label;
        QByteArray cpuinfo;
        QByteArray meminfo;
        QByteArray maxFreq;
        const char* name;
        const char* speed;
        const char* cores;
        const char* memory;
    };
    const Case cases[] = {
        {"threads", cpuinfo, meminfo, "2400000\n", "Example CPU @ 2.40GHz", "2400 MHz", "2", "16 GB"},
        {"no cpufreq", cpuinfo, "MemTotal: 524288 kB\n", "", "Example CPU @ 2.40GHz", "1200 MHz", "2",
         "512 MB"},
        // Processors without names or core numbers count one core each.
        {"bare", "processor : 0\nBogoMIPS : 50\n\nprocessor : 1\n", "", "", "", "", "2", ""},
        {"nothing", "", "", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const SuperString text(HardwareFactsText(c.cpuinfo, c.meminfo, c.maxFreq));
        EXPECT_STREQ(SystemProfiler_ExtractValue(text, "Processor Name", 0).utf8_cstr(), c.name) << c.label;
        EXPECT_STREQ(SystemProfiler_ExtractValue(text, "Processor Speed", 0).utf8_cstr(), c.speed) << c.label;
        EXPECT_STREQ(SystemProfiler_ExtractValue(text, "Total Number of Cores", 0).utf8_cstr(), c.cores)
            << c.label;
        EXPECT_STREQ(SystemProfiler_ExtractValue(text, "Memory", 0).utf8_cstr(), c.memory) << c.label;
        EXPECT_STREQ(SystemProfiler_ExtractValue(text, "Number Of CPUs", 0).utf8_cstr(), "1") << c.label;
    }
}

// Size 3 holds two bytes plus the terminator, but "é" takes two bytes, so the copy stops after "D"
// rather than split it, and buf[3] stays untouched. With 8 bytes, the 7 bytes of "Débian" and the
// terminator fill the buffer exactly, and " 12" is cut.
TEST(SystemProfiler, CopiesNeverOverrunTheBuffer) {
    CannedSource source;
    source.i_texts["SPSoftwareDataType"] = "System Version: D\xC3\xA9"
                                           "bian 12\n";
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_STREQ(GetSystemVersStr(buf, 3), "D"); // not half of the "é"
    EXPECT_EQ(buf[3], 'x');
    EXPECT_STREQ(GetSystemVersStr(buf, sizeof buf), "D\xC3\xA9"
                                                    "bian");
}

TEST(SystemInfo, FactsOfThisMachine) {
    char buf[256];
    EXPECT_GT(std::strlen(GetSystemVersStr(buf, sizeof buf)), 0u);
    // The memory text and the RAM size come from two sources (the kernel's
    // meminfo and sysinfo) and must agree, to the rounding of the text.
    const std::string memory = GetMemoryStr(buf, sizeof buf);
    const bool gigabytes = memory.ends_with(" GB");
    EXPECT_TRUE(gigabytes || memory.ends_with(" MB")) << memory;
    // atof reads the leading number of the text, and the tolerance is half of the unit it is shown
    // in.
    const double textBytes = std::atof(memory.c_str()) * (gigabytes ? 1 << 30 : 1 << 20);
    const long ram = GetFreeRAM();
    EXPECT_GT(ram, 0);
    EXPECT_NEAR(textBytes, double(ram), gigabytes ? 0.5 * (1 << 30) : 0.5 * (1 << 20)) << memory;
    // Cores are counted from cpuinfo; never more than the processors online.
    EXPECT_GE(GetNumCPUCores(), 1);
    // Cores are counted from cpuinfo and may be fewer than the processors online, but never more.
    EXPECT_LE(GetNumCPUCores(), sysconf(_SC_NPROCESSORS_ONLN));
    const std::string proc = GetProcTypeStr(buf, sizeof buf);
    EXPECT_NE(proc.find(", Cores: "), std::string::npos);
    // rfind with position 0 only checks whether the text begins with "Unknown CPU", which it must
    // not on this machine.
    EXPECT_NE(proc.rfind("Unknown CPU", 0), 0u) << proc;
    const SuperString id = Get_Device_ID();
    if (!id.empty()) {
        // When there is a device ID, it must be 36 characters long.
        EXPECT_EQ(id.size(), 36u) << id.utf8_cstr();
    }
    for (const SuperString& address : Get_IPv4_AddressVec())
        EXPECT_FALSE(QHostAddress(address.q_str()).isNull()) << address.utf8_cstr();
    EXPECT_EQ(GetQuickTimeVers(), 0x710u);
    EXPECT_STREQ(GetQuickTimeVersStr(buf, sizeof buf), "QuickTime Version 7.1.0");
}

// Loopback, down, point-to-point and virtual interfaces give no addresses, and neither do the
// three plain interfaces named for bridges, containers and virtual NICs. From the LAN interface
// only its one routable IPv4 address is kept, not the IPv6 or link-local ones.
TEST(SystemInfo, AddressesForSingers) {
    SystemNetInterface loop = Interface("lo", {"127.0.0.1"});
    loop.loopBack = true;
    SystemNetInterface vm = Interface("bridge100", {"192.168.64.1"});
    vm.humanReadable = QStringLiteral("VM Network");
    SystemNetInterface down = Interface("eth1", {"10.0.0.9"});
    down.upAndRunning = false;
    SystemNetInterface tunnel = Interface("tun0", {"10.8.0.2"});
    tunnel.pointToPoint = true;
    SystemNetInterface virt = Interface("vnet0", {"10.1.1.1"});
    virt.isVirtual = true;
    const SystemNetInterface docker = Interface("docker0", {"172.17.0.1"});
    const SystemNetInterface vnic = Interface("vnic0", {"10.2.2.2"});
    const SystemNetInterface lan =
        Interface("eth0", {"fe80::1", "169.254.3.4", "192.168.1.20", "2001:db8::5"});

    EXPECT_TRUE(IPv4_AddressesOf({loop, vm}).empty());
    // With no addresses the server address is empty.
    EXPECT_TRUE(IPv4_ServerAddress(IPv4_AddressesOf({loop, vm}), 0).empty());
    const std::vector<SuperString> found =
        IPv4_AddressesOf({loop, vm, down, tunnel, virt, docker, vnic, lan});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].utf8_cstr(), "192.168.1.20");

    struct Case {
        const char* address;
        long port;
        const char* url;
    };
    // Port 80 is left out of the URL, any other port is appended after a colon, and an
    // interface-name prefix before the address is dropped.
    const Case cases[] = {
        {"192.168.1.20", 80, "http://192.168.1.20"},
        {"192.168.1.20", 8080, "http://192.168.1.20:8080"},
        {"en0: 10.0.0.3", 81, "http://10.0.0.3:81"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(IPv4_ServerAddress({SuperString(c.address)}, c.port).utf8_cstr(), c.url);
}

TEST(SystemInfo, PublicAddressPage) {
    const SuperString page("<html>Your IPv4 Address Is: 203.0.113.9 <br>"
                           "<span class=\"country\">Country: Norway - NO</span></html>");
    EXPECT_STREQ(ExternalAddressOfPage(page).utf8_cstr(), "203.0.113.9");
    EXPECT_STREQ(ExternalCountryOfPage(page).utf8_cstr(), "Norway");
    EXPECT_TRUE(ExternalAddressOfPage("nothing here").empty());

    // Nothing listens on the port: empty, no exception.
    setenv("SONVI_URL_IPCHECK", "http://127.0.0.1:9/", 1);
    // The check URL points at a local port with nothing listening, so both lookups must come back
    // empty without throwing.
    EXPECT_TRUE(Get_IPv4_ExternalAddress().empty());
    EXPECT_TRUE(Get_IPv4_ExternalAddress_Country().empty());
    unsetenv("SONVI_URL_IPCHECK");
}

TEST(SystemInfo, OtherProgramsSettings) {
    // Reads a setting of another program by domain and key; an unknown domain gives an empty
    // value.
    EXPECT_STREQ(Defaults_GetValue("com.rogueamoeba.airfoil", "SpeakerLatency").utf8_cstr(), "-2");
    EXPECT_TRUE(Defaults_GetValue("com.example.other", "speakerLatency").empty());
}
