/*
 * Tests the helpers that fill sockaddr records and convert addresses to and from text, then a
 * range value type. A Record buffer is prefilled with a marker byte, so a test can see exactly
 * which bytes a helper wrote. Parsing reports its result as a CFStreamError, whose domain and code
 * tell success, a bad text, an illegal byte sequence or an unsupported family apart. The range
 * tests cover creation, equality, hashing, reading back from other types and the type ID seen from
 * many threads.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <thread>
#include <vector>

#include "foundation/SocketAddress.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFRangeObj.h"

namespace {

// A record buffer of the largest size, filled with a marker.
struct Record {
    // Forty bytes, more than an IPv6 record's 28, so a write past a record's end shows up as a
    // changed marker byte.
    alignas(sockaddr_in6) unsigned char bytes[40];
    Record() { std::memset(bytes, 0xAB, sizeof bytes); }
    // The buffer seen as the generic record type every helper takes.
    sockaddr* addr() { return reinterpret_cast<sockaddr*>(bytes); }
};

// Turns an address into text; for a null address, the test below shows an empty string.
SuperString NameOf(const sockaddr* addr) {
    return SuperString(CFNetworkCreateNameFromSockAddress(addr), false);
}

} // namespace

// Port 8080 is 0x1F90, stored high byte first at bytes 2 and 3. An IPv4 record is 16 bytes with
// its address at offset 4, and the rest is zeroed.
TEST(SocketAddress, InitSetsFamilyAndPortInNetworkOrder) {
    Record r;
    CFNetworkInitSockAddress(r.addr(), AF_INET, 8080);
    EXPECT_EQ(CFNetworkGetSockAddressSize(r.addr()), 16u);
    EXPECT_EQ(r.addr()->sa_family, AF_INET);
    EXPECT_EQ(r.bytes[2], 0x1F);
    EXPECT_EQ(r.bytes[3], 0x90);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
    EXPECT_EQ(r.bytes[16], 0xAB) << "a 16-byte record is not written past its end";
    EXPECT_EQ(CFNetworkGetInAddrP(r.addr()), r.bytes + 4);
    EXPECT_EQ(reinterpret_cast<sockaddr_in*>(r.addr())->sin_port, htons(8080));

    Record r6;
    // An IPv6 record is 28 bytes with its address at offset 8; port 443 is 0x01BB.
    CFNetworkInitSockAddress(r6.addr(), AF_INET6, 443);
    EXPECT_EQ(CFNetworkGetSockAddressSize(r6.addr()), 28u);
    EXPECT_EQ(r6.bytes[2], 0x01);
    EXPECT_EQ(r6.bytes[3], 0xBB);
    for (int i = 4; i < 28; ++i) EXPECT_EQ(r6.bytes[i], 0) << i;
    EXPECT_EQ(CFNetworkGetInAddrP(r6.addr()), r6.bytes + 8);
    EXPECT_EQ(reinterpret_cast<sockaddr_in6*>(r6.addr())->sin6_port, htons(443));
}

TEST(SocketAddress, NamesOfAddresses) {
    EXPECT_EQ(NameOf(nullptr), SuperString(""));
    // A null address gives a real empty string, not null, so it must be released.
    CFStringRef unnamed = CFNetworkCreateNameFromSockAddress(nullptr);
    EXPECT_NE(unnamed, nullptr);
    if (unnamed) CFRelease(unnamed);

    Record r;
    CFNetworkInitSockAddress(r.addr(), AF_INET, 80);
    const UInt32 loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(CFNetworkGetInAddrP(r.addr()), &loopback, 4);
    EXPECT_EQ(NameOf(r.addr()), SuperString("127.0.0.1"));

    Record r6;
    CFNetworkInitSockAddress(r6.addr(), AF_INET6, 80);
    std::memcpy(CFNetworkGetInAddrP(r6.addr()), &in6addr_loopback, 16);
    EXPECT_EQ(NameOf(r6.addr()), SuperString("::1"));

    // A family with no text form.
    Record bad;
    // AF_UNIX has no text form here, so the name call returns null.
    CFNetworkInitSockAddress(bad.addr(), AF_UNIX, 0);
    EXPECT_EQ(CFNetworkCreateNameFromSockAddress(bad.addr()), nullptr);
}

// Success is reported as domain MacOSStatus with code 0. Text that does not parse for the record's
// family fails with kSockAddrErrBadAddress. Names are never looked up, so "localhost" fails, and
// neither family accepts the other's text.
TEST(SocketAddress, AddressesFromNames) {
    struct Case {
        int family;
        const char* name;
        CFIndex domain;
        SInt32 error;
        const char* text; // the address read back, when parsed
    } cases[] = {
        {AF_INET, "192.168.1.20", kCFStreamErrorDomainMacOSStatus, 0, "192.168.1.20"},
        {AF_INET6, "fe80::1:2", kCFStreamErrorDomainMacOSStatus, 0, "fe80::1:2"},
        {AF_INET6, "::1", kCFStreamErrorDomainMacOSStatus, 0, "::1"},
        {AF_INET, "abc", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_INET, "::1", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_INET, "localhost", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_INET, "256.1.1.1", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_INET6, "10.0.0.1", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_INET, "", kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress, nullptr},
        {AF_UNIX, "10.0.0.1", kCFStreamErrorDomainPOSIX, EAFNOSUPPORT, nullptr}, // the call itself fails
    };
    for (const Case& c : cases) {
        Record r;
        CFNetworkInitSockAddress(r.addr(), c.family, 1234);
        const CFStreamError err = CFNetworkGetSockAddressFromName(SuperString(c.name).ref(), r.addr());
        EXPECT_EQ(err.domain, c.domain) << c.name;
        EXPECT_EQ(err.error, c.error) << c.name;
        if (c.text) {
            EXPECT_EQ(NameOf(r.addr()), SuperString(c.text)) << c.name;
        }
        // 1234 is 0x04D2, and its low byte must still be 0xD2 afterward, so parsing writes only
        // the address.
        EXPECT_EQ(r.bytes[3], 1234 & 0xFF) << "the port stays";
    }

    // Texts that are not ASCII or do not fit 45 characters.
    SuperString accented;
    accented.Set("1\xC3\xA9", kCFStringEncodingUTF8);
    // Forty-six characters, one over the 45 limit.
    const SuperString tooLong("1111:2222:3333:4444:5555:6666:7777:8888:9999:0");
    for (const SuperString* name : {static_cast<const SuperString*>(&accented), &tooLong}) {
        Record r;
        CFNetworkInitSockAddress(r.addr(), AF_INET6, 0);
        const CFStreamError err = CFNetworkGetSockAddressFromName(name->ref(), r.addr());
        EXPECT_EQ(err.domain, kCFStreamErrorDomainPOSIX);
        EXPECT_EQ(err.error, kSockAddrErrIllegalByteSequence);
    }
    // A null name fails the same way as text that cannot be read as ASCII.
    EXPECT_EQ(CFNetworkGetSockAddressFromName(nullptr, Record().addr()).error,
              kSockAddrErrIllegalByteSequence);
}

TEST(SocketAddress, IPv4AddressFromName) {
    UInt32 address = 0xDEADBEEF;
    EXPECT_TRUE(CFNetworkGetAddressFromName(SuperString("10.0.0.1").ref(), &address));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 1);

    // On any failure the output is left untouched. That includes IPv6 text, a three-part address
    // and a trailing space.
    for (const char* name : {"::1", "abc", "10.0.0", "", "10.0.0.1 "}) {
        UInt32 untouched = 0xDEADBEEF;
        EXPECT_FALSE(CFNetworkGetAddressFromName(SuperString(name).ref(), &untouched)) << name;
        EXPECT_EQ(untouched, 0xDEADBEEF) << name;
    }
    EXPECT_FALSE(CFNetworkGetAddressFromName(nullptr, &address));
}

// A new range starts with one retain. Two ranges are equal, with equal hashes, when location and
// length match.
TEST(RangeValue, MadeAndReadBack) {
    CFRangeRef range = CFRangeCreate(5, 7);
    EXPECT_EQ(CFTypeGetRange(range).location, 5);
    EXPECT_EQ(CFTypeGetRange(range).length, 7);
    EXPECT_EQ(CFGetTypeID(range), CFRangeGetTypeID());
    EXPECT_EQ(CFGetRetainCount(range), 1);

    CFRangeRef same = CFRangeCreate(CFRangeMake(5, 7));
    CFRangeRef other = CFRangeCreate(CFRangeMake(5, 8));
    EXPECT_TRUE(CFEqual(range, same));
    EXPECT_EQ(CFHash(range), CFHash(same));
    EXPECT_FALSE(CFEqual(range, other));
    EXPECT_NE(CFGetTypeID(SuperString("x").ref()), CFRangeGetTypeID());

    // Anything that is not a range reads as no range.
    EXPECT_EQ(CFTypeGetRange(SuperString("x").ref()).location, kCFNotFound);
    EXPECT_EQ(CFTypeGetRange(nullptr).location, kCFNotFound);
    CFRelease(range);
    CFRelease(same);
    CFRelease(other);
}

// Eight threads ask for the type ID at once; all must get the same value, and a range made
// afterward must carry it.
TEST(RangeValue, TypeIdIsTheSameFromEveryThread) {
    std::vector<CFTypeID> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&ids, i] { ids[i] = CFRangeGetTypeID(); });
    for (std::thread& t : threads) t.join();
    for (CFTypeID id : ids) EXPECT_EQ(id, ids[0]);
    CFRangeRef range = CFRangeCreate(0, 0);
    EXPECT_EQ(CFGetTypeID(range), ids[0]);
    CFRelease(range);
}
