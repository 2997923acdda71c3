/*
 * Wraps a mutable CF array. Index reads check bounds and throw -20002, path reads walk backslash
 * key paths through the shared dictionary helpers, and appends skip null values. CArrayIterator
 * retains every element before handing them one by one to the per-item operation.
 */
#include "foundation/CCFArray.h"

#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"

namespace {

constexpr OSStatus kBadArrayIndex = -20002;

[[noreturn]] void ThrowBadIndex() {
    // The status passes the filter hook before it is thrown.
    FilterErr(kBadArrayIndex, true);
    throw kBadArrayIndex;
}

} // namespace

CCFArray::CCFArray(CFMutableArrayRef ref, bool retain) {
    if (ref) {
        Set(ref, retain);
    } else if (!retain) {
        // Only the case with no ref and no retain builds a new array; failing to create it throws
        // 1.
        i_ref = CFArrayCreateMutable(0);
        if (!i_ref) {
            FilterErr(1, true);
            throw static_cast<OSStatus>(1);
        }
    }
}

CCFArray::~CCFArray() = default;

CFTypeRef CCFArray::GetIndValAs_CFType(long long index) const {
    CFIndex count = GetCount();
    // -2 names the last element: with 3 elements it becomes 2, while on an empty array it becomes
    // -1 and throws.
    if (index == -2) index = count - 1;
    if (index < 0 || index >= count) ThrowBadIndex();
    CFTypeRef value = CFArrayGetValueAtIndex(i_ref, static_cast<CFIndex>(index));
    if (!value) ThrowBadIndex();
    return value;
}

CFDictionaryRef CCFArray::GetIndValAs_Dict(long long index) const {
    CFTypeRef typeRef = GetIndValAs_CFType(index);
    // A wrong kind is reported, not thrown; the cast then decides the answer.
    SS_ASSERT(CFGetTypeID(typeRef) == CFDictionaryGetTypeID());
    return CFCast<CFDictionaryObj>(typeRef);
}

CFArrayRef CCFArray::GetIndValAs_Array(long long index) const {
    CFTypeRef typeRef = GetIndValAs_CFType(index);
    SS_ASSERT(CFGetTypeID(typeRef) == CFArrayGetTypeID());
    return CFCast<CFArrayObj>(typeRef);
}

CFDictionaryRef CCFArray::GetIndValAs_Dict(const char* path) const {
    if (!path) return nullptr;
    // The path starts at this array, so its first step must be a number for the walk to go
    // anywhere.
    return CFCast<CFDictionaryObj>(CFType_GetValFromPathKey(i_ref, FromUTF8(path)));
}

CFArrayRef CCFArray::GetIndValAs_Array(const char* path) const {
    if (!path) return nullptr;
    return CFCast<CFArrayObj>(CFType_GetValFromPathKey(i_ref, FromUTF8(path)));
}

void CCFArray::push_back(const SuperString& text) {
    push_back(static_cast<CFTypeRef>(text.ref()));
}

void CCFArray::push_back(CFTypeRef value) {
    if (i_ref && value) CFArrayAppendValue(i_ref, value);
}

// ---- Iteration

CArrayIterator::~CArrayIterator() = default;

// The context is the iterator itself, as Walk passes it.
void CArrayIterator::CB_S_Operator(const void* value, void* context) {
    (*static_cast<CArrayIterator*>(context))(static_cast<CFTypeRef>(value));
}

void CArrayIterator::Walk(CFArrayRef array) {
    if (!array) return;
    // Held for the walk: the operation may remove what it is given.
    std::vector<ScCFReleaser<CFTypeRef>> held;
    // The count is taken once; elements added during the walk are not visited.
    CFIndex count = CFArrayGetCount(array);
    held.reserve(static_cast<size_t>(count));
    for (CFIndex i = 0; i < count; ++i) held.emplace_back(CFArrayGetValueAtIndex(array, i), true);
    for (auto& value : held) CB_S_Operator(value.Get(), this);
}
