#pragma once
// Scope owners of one CoreFoundation reference. The owner releases what it
// holds when destroyed or when given another reference. Copies share the
// reference (one retain each); moves hand it over.

#include <utility>

#include "foundation/CFTypeEnum.h"

template <class T>
class ScCFTypeRef {
public:
    // Adopts ref: the caller's reference becomes the owner's.
    ScCFTypeRef(T ref = nullptr) : i_ref(ref) {}
    // Retains ref when retain is set, else adopts it.
    ScCFTypeRef(T ref, bool retain) : i_ref(ref) {
        if (retain && i_ref) CFRetain(i_ref);
    }
    ScCFTypeRef(const ScCFTypeRef& other) : i_ref(other.i_ref) {
        if (i_ref) CFRetain(i_ref);
    }
    ScCFTypeRef(ScCFTypeRef&& other) noexcept : i_ref(std::exchange(other.i_ref, nullptr)) {}
    ScCFTypeRef& operator=(const ScCFTypeRef& other) {
        if (this != &other) Set(other.i_ref, true);
        return *this;
    }
    ScCFTypeRef& operator=(ScCFTypeRef&& other) noexcept {
        if (this != &other) {
            Release();
            i_ref = std::exchange(other.i_ref, nullptr);
        }
        return *this;
    }
    virtual ~ScCFTypeRef() { Release(); }

    virtual CFTypeEnum GetCFType() const { return CFGetCFType(i_ref); }

    T Get() const { return i_ref; }
    operator T() const { return i_ref; }
    explicit operator bool() const { return i_ref != nullptr; }
    bool IsNull() const { return i_ref == nullptr; }

    // Replaces the held reference, retaining the new one when asked.
    void Set(T ref, bool retain = false) {
        if (ref == i_ref) {
            // Adopting what we hold already: the caller's extra reference goes.
            if (ref && !retain) CFRelease(ref);
            return;
        }
        if (retain && ref) CFRetain(ref);
        Release();
        i_ref = ref;
    }
    void Adopt(T ref) { Set(ref, false); }
    void Retain(T ref) { Set(ref, true); }
    // Releases the held reference and leaves the owner empty.
    void Release() {
        if (i_ref) {
            T old = i_ref;
            i_ref = nullptr;
            CFRelease(old);
        }
    }
    // Hands the held reference to the caller, who now releases it.
    T Detach() { return std::exchange(i_ref, nullptr); }
    // For functions that fill a +1 reference through a pointer.
    T* AddressOf() {
        Release();
        return &i_ref;
    }

protected:
    T i_ref;
};

template <class T>
class ScCFReleaser : public ScCFTypeRef<T> {
public:
    using ScCFTypeRef<T>::ScCFTypeRef;
    ScCFReleaser(const ScCFReleaser&) = default;
    ScCFReleaser(ScCFReleaser&&) noexcept = default;
    ScCFReleaser& operator=(const ScCFReleaser&) = default;
    ScCFReleaser& operator=(ScCFReleaser&&) noexcept = default;
    ~ScCFReleaser() override = default;
};
