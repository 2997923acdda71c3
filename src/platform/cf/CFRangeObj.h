#pragma once
// A range (location and length) as an object, so that it can travel inside
// dictionaries and arrays. All range values share one type id.

#include "platform/cf/CFBase.h"

class CFRangeObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDRange;
    explicit CFRangeObj(CFRange range) : CFObject(kTypeID), i_range(range) {}

    CFRange range() const { return i_range; }

    bool equals(const CFObject* other) const override;
    CFHashCode hash() const override;
    QString description() const override;

private:
    CFRange i_range;
};
using CFRangeRef = const CFRangeObj*;

// +1 references.
CFRangeRef CFRangeCreate(long long location, long long length);
CFRangeRef CFRangeCreate(const CFRange& range);
// The range of a range value; {kCFNotFound, 0} for null or any other kind of value.
CFRange CFTypeGetRange(const void* value);
CFTypeID CFRangeGetTypeID();
