#pragma once
// IPv4 and IPv6 socket addresses for the network code. Records use the
// system's own layout, so they go to bind() and connect() as they are: the
// family, then the port in network byte order at offset 2; the address at
// offset 4 for AF_INET (16 bytes in all), otherwise at offset 8 (28 bytes).

#include <sys/socket.h>

#include "platform/cf/CFString.h"

// Error of a stream operation: a domain and a code.
enum : CFIndex {
    kCFStreamErrorDomainPOSIX = 1,
    kCFStreamErrorDomainMacOSStatus = 2,
};
struct CFStreamError {
    CFIndex domain;
    SInt32 error;
};

// POSIX codes as the network code reports them.
constexpr SInt32 kSockAddrErrBadAddress = 14;
constexpr SInt32 kSockAddrErrIllegalByteSequence = 92;

// Size of the largest record and of the longest address text with its zero.
constexpr size_t kSockAddressBufferSize = 28;
constexpr size_t kSockAddressTextSize = 46;

socklen_t CFNetworkGetSockAddressSize(const sockaddr* addr);
void* CFNetworkGetInAddrP(sockaddr* addr);
const void* CFNetworkGetInAddrP(const sockaddr* addr);
// Zero-fills the record of the family (16 or 28 bytes) and sets family and port
// (given in host order).
void CFNetworkInitSockAddress(sockaddr* addr, int family, UInt16 port);
// +1: the numeric address text; empty for null, null when it has no text form.
CFStringRef CFNetworkCreateNameFromSockAddress(const sockaddr* addr);
// Parses name for the family already stored in addr and writes the address
// bytes. Success is {kCFStreamErrorDomainMacOSStatus, 0}.
CFStreamError CFNetworkGetSockAddressFromName(CFStringRef name, sockaddr* addr);
// True and *address (network byte order) when name is a dotted IPv4 address.
bool CFNetworkGetAddressFromName(CFStringRef name, UInt32* address);
