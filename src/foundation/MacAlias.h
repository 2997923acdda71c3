#pragma once
// Classic Mac alias records: only the path they carry is read, never the
// system's alias resolution.

#include <string>
#include <vector>

#include "platform/cf/CFBase.h"

// The fixed part of a record; integers big-endian in the record itself.
#pragma pack(push, 1)
struct MacAliasRec {
    UInt32 userType;
    UInt16 recordSize;
    UInt16 version;
    UInt16 aliasKind;
    union {
        struct {
            UInt8 volumeName[28];
            UInt32 volumeCreated;
            UInt16 volumeSignature;
            UInt16 volumeType;
            UInt32 parentDirID;
            UInt8 fileName[64];
            UInt32 fileNumber;
            UInt32 fileCreated;
            UInt32 fileType;
            UInt32 fileCreator;
            UInt16 levelsUp;
            UInt16 levelsDown;
            UInt32 volumeAttributes;
            UInt16 volumeFSID;
            UInt8 reserved[10];
        } v2;
        UInt8 v3[140];
    };
};
#pragma pack(pop)
static_assert(sizeof(MacAliasRec) == 150, "the fixed part of a version 2 record is 150 bytes");

// The POSIX path a version 2 record carries (volume mount point, then the
// path inside the volume); empty when there is none or the record is
// malformed. Never reads past length.
std::string MacAlias_Resolve(const char* bytes, unsigned long length);
// The fixed part from record order to host order.
void SwapAliasRec(MacAliasRec& rec);
std::string MA_ConvertUTF16_BE_to8(const std::vector<UInt16>& units);
void MA_LogString(const char* utf8);
int math_gcd(int a, int b);
// Both 0 are left as they are.
void math_reduce(int& a, int& b);
