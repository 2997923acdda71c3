/*
 * Declares the byte-block value: a CFDataObj owns a vector of bytes and a mutability flag fixed at
 * construction. The C-style functions below create, read and edit it. The flag is enforced by
 * those functions, not by the class, so the non-const bytes() accessor can still change an
 * immutable block. Create functions return a new object with count 1, or null on bad arguments.
 */
#pragma once
// Byte blocks, immutable and mutable.

#include <vector>

#include "platform/cf/CFBase.h"

class CFDataObj final : public CFObject {
public:
    // Lets CFCast recognise a reference as a block by comparing type ids.
    static constexpr CFTypeID kTypeID = kCFTypeIDData;
    CFDataObj(std::vector<UInt8> bytes, bool isMutable)
        : CFObject(kTypeID), i_bytes(std::move(bytes)), i_mutable(isMutable) {}

    const std::vector<UInt8>& bytes() const { return i_bytes; }
    // Gives write access whatever the flag says; the mutating functions check isMutable before
    // using it.
    std::vector<UInt8>& bytes() { return i_bytes; }
    bool isMutable() const { return i_mutable; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    std::vector<UInt8> i_bytes;
    bool i_mutable;
};
using CFDataRef = const CFDataObj*;
using CFMutableDataRef = CFDataObj*;

CFTypeID CFDataGetTypeID();
CFDataRef CFDataCreate(const UInt8* bytes, CFIndex length);
CFDataRef CFDataCreateCopy(CFDataRef data);
CFMutableDataRef CFDataCreateMutable(CFIndex capacity);
CFMutableDataRef CFDataCreateMutableCopy(CFIndex capacity, CFDataRef data);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
// Null for an immutable block; the pointer becomes invalid once the length changes.
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
void CFDataSetLength(CFMutableDataRef data, CFIndex length);
void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);
void CFDataReplaceBytes(CFMutableDataRef data, CFRange range, const UInt8* newBytes, CFIndex newLength);
void CFDataDeleteBytes(CFMutableDataRef data, CFRange range);
