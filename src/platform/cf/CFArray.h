/*
 * Declares the array object and its functions. CFArrayRef and CFMutableArrayRef point to the same
 * class, const and not, so whether an array may change is decided by its mutable flag, which the
 * mutating functions check.
 */
#pragma once
// Arrays of retained values.

#include <vector>

#include "platform/cf/CFBase.h"

class CFArrayObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDArray;
    explicit CFArrayObj(bool isMutable) : CFObject(kTypeID), i_mutable(isMutable) {}
    ~CFArrayObj() override;

    const std::vector<CFTypeRef>& values() const { return i_values; }
    // Gives direct access that bypasses both the mutable flag and retain and release; callers must
    // keep one reference per slot themselves.
    std::vector<CFTypeRef>& values() { return i_values; }
    bool isMutable() const { return i_mutable; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    std::vector<CFTypeRef> i_values;
    // Set at construction and never changed.
    bool i_mutable;
};
using CFArrayRef = const CFArrayObj*;
using CFMutableArrayRef = CFArrayObj*;

CFTypeID CFArrayGetTypeID();
CFArrayRef CFArrayCreate(const CFTypeRef* values, CFIndex count);
CFArrayRef CFArrayCreateCopy(CFArrayRef array);
// The capacity is not used.
CFMutableArrayRef CFArrayCreateMutable(CFIndex capacity);
CFMutableArrayRef CFArrayCreateMutableCopy(CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
CFTypeRef CFArrayGetValueAtIndex(CFArrayRef array, CFIndex idx);
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, CFTypeRef value);
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, CFTypeRef value);
void CFArrayAppendValue(CFMutableArrayRef array, CFTypeRef value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value);
void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex idx, CFTypeRef value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex idx);
void CFArrayRemoveAllValues(CFMutableArrayRef array);
void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange range);
