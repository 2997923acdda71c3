/*
 * Reads and writes the family, port and address fields of raw sockaddr records at fixed byte
 * offsets, and converts those addresses to and from numeric text with inet_ntop and inet_pton. The
 * size, offset and init functions use the 16-byte layout for AF_INET and the 28-byte one for any
 * other family. Set the family first, with CFNetworkInitSockAddress, because
 * CFNetworkGetSockAddressFromName reads it from the record.
 */
#include "foundation/SocketAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>

namespace {

constexpr size_t kInetRecordSize = 16;
constexpr size_t kInetAddressOffset = 4;
constexpr size_t kInet6AddressOffset = 8;

// The name as ASCII text in a buffer of kSockAddressTextSize bytes.
bool nameToAscii(CFStringRef name, char (&buffer)[kSockAddressTextSize]) {
    // CFStringGetCString fails on a non-ASCII character or on text longer than 45 bytes plus its
    // zero, so such names are rejected rather than cut short.
    return name && CFStringGetCString(name, buffer, sizeof buffer, kCFStringEncodingASCII);
}

} // namespace

socklen_t CFNetworkGetSockAddressSize(const sockaddr* addr) {
    return addr->sa_family == AF_INET ? kInetRecordSize : kSockAddressBufferSize;
}

void* CFNetworkGetInAddrP(sockaddr* addr) {
    const size_t offset = addr->sa_family == AF_INET ? kInetAddressOffset : kInet6AddressOffset;
    return reinterpret_cast<unsigned char*>(addr) + offset;
}

const void* CFNetworkGetInAddrP(const sockaddr* addr) {
    return CFNetworkGetInAddrP(const_cast<sockaddr*>(addr));
}

void CFNetworkInitSockAddress(sockaddr* addr, int family, UInt16 port) {
    // An AF_INET caller may hand a 16-byte record: clear only what the family uses.
    const size_t size = family == AF_INET ? kInetRecordSize : kSockAddressBufferSize;
    std::memset(addr, 0, size);
    addr->sa_family = static_cast<sa_family_t>(family);
    const UInt16 netPort = htons(port);
    // The port goes to offset 2, where both layouts keep it, converted to network order: port 80
    // is stored as bytes 0x00 0x50.
    std::memcpy(reinterpret_cast<unsigned char*>(addr) + 2, &netPort, sizeof netPort);
}

CFStringRef CFNetworkCreateNameFromSockAddress(const sockaddr* addr) {
    if (!addr) return CFStringCreateWithCString("", kCFStringEncodingASCII);
    char text[kSockAddressTextSize] = {};
    if (!inet_ntop(addr->sa_family, CFNetworkGetInAddrP(addr), text, sizeof text)) return nullptr;
    return CFStringCreateWithCString(text, kCFStringEncodingASCII);
}

CFStreamError CFNetworkGetSockAddressFromName(CFStringRef name, sockaddr* addr) {
    if (!addr) return {kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress};
    char text[kSockAddressTextSize];
    if (!nameToAscii(name, text)) return {kCFStreamErrorDomainPOSIX, kSockAddrErrIllegalByteSequence};
    // Parse into a scratch buffer first so that a failure leaves the record alone.
    unsigned char bytes[16];
    // inet_pton answers 1 on success, 0 for text that is not an address of the family, and -1 with
    // errno set when the family is not supported.
    const int result = inet_pton(addr->sa_family, text, bytes);
    if (result == 0) return {kCFStreamErrorDomainPOSIX, kSockAddrErrBadAddress};
    if (result < 0) return {kCFStreamErrorDomainPOSIX, errno};
    std::memcpy(CFNetworkGetInAddrP(addr), bytes, addr->sa_family == AF_INET ? 4 : 16);
    return {kCFStreamErrorDomainMacOSStatus, 0};
}

bool CFNetworkGetAddressFromName(CFStringRef name, UInt32* address) {
    char text[kSockAddressTextSize];
    if (!nameToAscii(name, text)) return false;
    in_addr parsed;
    if (inet_pton(AF_INET, text, &parsed) != 1) return false;
    if (address) *address = parsed.s_addr;
    return true;
}
