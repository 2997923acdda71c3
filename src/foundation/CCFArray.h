#pragma once
// CCFArray: the owned mutable array of property-list values.

#include "foundation/CCFJSON.h"
#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"

class CCFArray : public ScCFReleaser<CFMutableArrayRef> {
public:
    // Retains ref when retain is set, else adopts it. Without ref a new empty
    // array is made, unless retain is set: then the wrapper stays empty.
    explicit CCFArray(CFMutableArrayRef ref = nullptr, bool retain = false);
    CCFArray(const CCFArray&) = default;
    CCFArray(CCFArray&&) noexcept = default;
    CCFArray& operator=(const CCFArray&) = default;
    CCFArray& operator=(CCFArray&&) noexcept = default;
    ~CCFArray() override;

    CFIndex GetCount() const { return i_ref ? CFArrayGetCount(i_ref) : 0; }

    // The element at index, borrowed; -2 is the last one. A bad index or a
    // null element throws -20002.
    CFTypeRef GetIndValAs_CFType(long long index) const;
    CFDictionaryRef GetIndValAs_Dict(long long index) const;
    CFArrayRef GetIndValAs_Array(long long index) const;
    // Plain int literals (0 above all) would be ambiguous with the path forms.
    CFTypeRef GetIndValAs_CFType(int index) const {
        return GetIndValAs_CFType(static_cast<long long>(index));
    }
    CFDictionaryRef GetIndValAs_Dict(int index) const {
        return GetIndValAs_Dict(static_cast<long long>(index));
    }
    CFArrayRef GetIndValAs_Array(int index) const { return GetIndValAs_Array(static_cast<long long>(index)); }

    // The value at a backslash key path starting at this array; null when the
    // path leads elsewhere or to a value of another kind.
    CFDictionaryRef GetIndValAs_Dict(const char* path) const;
    CFArrayRef GetIndValAs_Array(const char* path) const;

    void push_back(const SuperString& text);
    // A null value is ignored.
    void push_back(CFTypeRef value);

    // JSON text: indent -1 gives one line, 0 or more one item per line.
    SuperString GetJSON(int indent, JSON_DateFormatType dates) const;
    // Reads one array from the front of text, appending; text keeps the rest.
    void SetJSON_p(SuperString& text, CFParseProgress* progress = nullptr);
};

// Walks an array in order. The walk holds the elements for its duration, so
// the per-item operation may change the array.
class CArrayIterator {
public:
    virtual ~CArrayIterator();
    virtual void operator()(CFTypeRef value) = 0;

    static void CB_S_Operator(const void* value, void* context);
    void Walk(CFArrayRef array);
};

template <class T>
class CArray_ForEach : public CArrayIterator {
public:
    CArray_ForEach(CFArrayRef array, const T& functor) : i_array(array, true), i_functor(functor) {}
    void operator()(CFTypeRef value) override { i_functor(value); }
    void Run() { Walk(i_array.Get()); }
    T& functor() { return i_functor; }

private:
    ScCFReleaser<CFArrayRef> i_array;
    T i_functor;
};

// Runs functor(value) over every element of array.
template <class T>
T CArray_Walk(CFArrayRef array, const T& functor) {
    CArray_ForEach<T> walk(array, functor);
    walk.Run();
    return walk.functor();
}
