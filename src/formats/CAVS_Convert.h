#pragma once
// Graphics stored as compact record streams, one 16-byte record per CD+G
// instruction stamped with the CD sector (1/75 s) it is due in, converted to
// the standard stream of 24-byte CD+G packets (300 a second, four a sector).
// CAVS record streams come in ".cdg" files that end in a "CAVS" trailer, MCG
// record streams in ".mcg" files and MP3s, NCG files hold either or plain
// packets.
//
// Nothing reports an error: input that fits no format converts to nothing
// or to packets the player ignores, and an empty output tells the caller
// there was nothing to play. Every conversion is exactly as long as its size
// function says.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cf/CFBase.h"
#include "platform/files/FSRef.h"

using CAVS_Bytes = std::vector<uint8_t>;

// The type codes of the dispatching functions.
constexpr OSType kCAVS_TypeCDG = 0x2E636467; // '.cdg': a CAVS record stream
constexpr OSType kCAVS_TypeMCG = 0x2E6D6367; // '.mcg': an MCG record stream
constexpr OSType kCAVS_TypeNCG = 0x2E6E6367; // '.ncg': an NCG file
constexpr OSType kCAVS_TypeRaw = 0x2E726177; // '.raw': plain packets

uint32_t CDG_GetSize(const CAVS_Bytes& in);
// out should come empty: it is resized to the converted size.
void CDG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out);
uint32_t MCG_GetSize(const CAVS_Bytes& in);
void MCG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out);

// The body's type (".cdg", ".mcg" or ".raw") with the body (the bytes from
// 32 on) in body; 0, and body untouched, when the file does not start with
// "C".
OSType NCG_ConvertFormat(const CAVS_Bytes& in, CAVS_Bytes& body);
void NCG_Convert(const CAVS_Bytes& in, CAVS_Bytes& out);
uint32_t NCG_GetSize(const CAVS_Bytes& in);

// By type code; another type leaves out untouched and has size 0.
void CAVS_Convert(OSType type, const CAVS_Bytes& in, CAVS_Bytes& out);
uint32_t CAVS_GetSize(OSType type, const CAVS_Bytes& in);

// Whether the file ends in a CAVS trailer; false when it is shorter than the
// trailer or cannot be read.
bool CAVS_IsCDG(const FSRef& file);
