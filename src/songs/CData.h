#pragma once
// Metadata values: one reference-counted, typed value for one four-character
// key, knowing the container that owns it. Changing a value goes through Set,
// which tells the owner, or asks it to drop the key when the new value is the
// key's default: a default is never kept in a container.
//
// Lock order: the owner's map mutex, then the value's own mutex. A value
// releases its own mutex before it calls its owner.

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>

#include "foundation/AssertAlert.h"
#include "foundation/SuperString.h"
#include "platform/cf/CoreFoundation.h"
#include "threads/CMutex.h"

class CMeta;
class CDataTraits;

// The state of a check box that may stand for several items.
enum BoolValueType : int {
    kBoolValue_False = 0,
    kBoolValue_True = 1,
    kBoolValue_Mixed = 2,
};

// A value's text form, made when first asked after a change: most values
// of a library are never shown as text, so none carries a text until then
// (a pointer in place of a whole SuperString in each of a library's
// millions of values). Guarded by the value's own mutex.
class CachedText {
public:
    bool empty() const { return !i_textP || i_textP->empty(); }
    SuperString get() const { return i_textP ? *i_textP : SuperString(); }
    void clear() { i_textP.reset(); }
    CachedText& operator=(const SuperString& text) {
        if (text.empty())
            i_textP.reset();
        else if (i_textP)
            *i_textP = text;
        else
            i_textP = std::make_unique<SuperString>(text);
        return *this;
    }

private:
    std::unique_ptr<SuperString> i_textP;
};

// The key that stands for no key.
constexpr UInt32 CM_Key_NONE = 0x78787878; // 'xxxx'

class CData {
public:
    // Stored in dialog descriptions: the numbers never change. There is no 6.
    enum ValType : SInt32 {
        ValType_NONE = 0,
        ValType_STRING = 1,
        ValType_BOOL = 2,
        ValType_INTEGER = 3,
        ValType_FLOAT = 4,
        ValType_DATE = 5,
        ValType_FILE = 7,
        ValType_DICT = 8,
        ValType_DATA = 9,
    };

    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    static ValType StringToValType(const SuperString& text);
    static SuperString ValTypeToString(ValType type);
    // The traits of any key, made on demand; FindTraits never makes them.
    static CDataTraits* GetTraits(UInt32 key);
    static bool FindTraits(UInt32 key);

    CData* Retain();
    // The last release of an owned value takes its key out of the owner.
    void Release();
    SInt64 GetRetainCount();

    void SetOwner(CMeta* ownerP, bool = false);
    CMeta* GetOwner();
    // Made for one reader: carries the owner only so that changes reach it.
    void SetEphemeral(CMeta* ownerP, bool = false);
    bool IsEphemeral();
    void SetQuiet(bool quiet);
    bool IsQuiet();

    UInt32 GetKey();
    SuperString GetKeyString();
    CDataTraits* GetTraits() { return GetTraits(GetKey()); }

    // Tells the owner that the value changed (which clears the text form), or
    // only clears the text form when there is no owner.
    void ValueWasSet();
    // The text form, built when first asked after a change.
    SuperString GetCachedStr();
    void ClearCachedStr();

    // Ordering and equality with a value of the same class; false otherwise.
    virtual bool operator<(CData& other) = 0;
    virtual bool operator==(CData& other) = 0;
    // -1 when this value orders before the other, 1 when after, else 0: the
    // answer of the two operator< tests, which a class may give in one step.
    virtual int CompareTo(CData& other);
    // Takes the other's value through Set; the other must hold the same type.
    virtual void CopyValueFrom(CData* otherP) = 0;
    virtual void RetainValue() = 0;
    virtual void ReleaseValue() = 0;
    virtual void UpdateStr() = 0;
    // +1: the dictionary form of a file value (the reference's form, as a
    // path when asked, and its status); null for every other value.
    virtual CFDictionaryRef CopyAsDict(bool) { return nullptr; }

protected:
    explicit CData(UInt32 key);
    // Deleted only through Release.
    virtual ~CData();

    // The end of every Set: drop the key when the value is now the default,
    // else report the change.
    void DidSet();

    // The flags, the owner and the count are atomic so that lookups and
    // comparisons (sorting reads them millions of times) need no lock; the
    // key never changes. i_mutex guards the held value and the text form.
    std::atomic<bool> i_ephemeralB{false};
    std::atomic<bool> i_quietB{true};
    const UInt32 i_key;
    std::atomic<CMeta*> i_ownerP{nullptr};
    CMutex i_mutex;
    std::atomic<SInt64> i_retainCountL{1};
    CachedText i_str;
};

// Holds a container's map mutex for a scope; a null container holds nothing.
class CMetaMapCritical {
public:
    explicit CMetaMapCritical(CMeta* metaP);
    ~CMetaMapCritical();
    CMetaMapCritical(const CMetaMapCritical&) = delete;
    CMetaMapCritical& operator=(const CMetaMapCritical&) = delete;

private:
    CMutex* i_mutexP;
};

// The container drops the key and releases its reference.
void CDataT_DeleteData(CMeta* metaP, UInt32 key);

// The operations typed by the held value.
template <class T>
class CDataT : public CData {
public:
    using value_type = T;

    bool operator<(CData& other) override {
        auto* otherP = dynamic_cast<CDataT<T>*>(&other);
        return otherP && *this < otherP->Get();
    }
    bool operator==(CData& other) override {
        auto* otherP = dynamic_cast<CDataT<T>*>(&other);
        return otherP && *this == otherP->Get();
    }
    void CopyValueFrom(CData* otherP) override {
        auto* typedP = dynamic_cast<CDataT<T>*>(otherP);
        if (!typedP) {
            AssertAlert("otherP", __FILE__, __LINE__, true);
            return;
        }
        Set(typedP->Get());
    }

    virtual bool operator<(T value) = 0;
    virtual bool operator==(T value) = 0;
    // Called by Set just before a real change.
    virtual void WillChange() {}

    // Answers whether the value changed.
    virtual bool Set(T value) {
        CMetaMapCritical critical(GetOwner());
        if (*this == value) return false;
        WillChange();
        {
            ScMutex lock(&i_mutex);
            if (i_value) ReleaseValue();
            i_value = value;
            i_str.clear();
            if (i_value) RetainValue();
        }
        DidSet();
        return true;
    }
    // CF references are not retained for the caller.
    virtual T Get() {
        ScMutex lock(&i_mutex);
        return i_value;
    }
    // The caller owns what this answers.
    virtual T Copy() {
        ScMutex lock(&i_mutex);
        RetainValue();
        return i_value;
    }

protected:
    CDataT(UInt32 key, T value) : CData(key), i_value(value) {}

    T i_value;
};

// Plain values.
template <class T>
class CDataPrimitiveT : public CDataT<T> {
public:
    using CDataT<T>::operator<;
    using CDataT<T>::operator==;
    bool operator<(T value) override { return CDataT<T>::Get() < value; }
    bool operator==(T value) override { return CDataT<T>::Get() == value; }
    void RetainValue() override {}
    void ReleaseValue() override {}

protected:
    CDataPrimitiveT(UInt32 key, T value) : CDataT<T>(key, value) {}
};

// CoreFoundation values, retained while held and compared by identity.
template <class T>
class CDataCFTypeT : public CDataT<T> {
public:
    using CDataT<T>::operator<;
    using CDataT<T>::operator==;
    bool operator<(T value) override { return CDataT<T>::Get() < value; }
    bool operator==(T value) override { return CDataT<T>::Get() == value; }
    void RetainValue() override {
        if (this->i_value) CFRetain(this->i_value);
    }
    void ReleaseValue() override {
        if (this->i_value) CFRelease(this->i_value);
    }
    // The description text of the value.
    void UpdateStr() override {
        SuperString text;
        T value = CDataT<T>::Get();
        if (value) text.Set_CFType(value);
        ScMutex lock(&this->i_mutex);
        this->i_str = text;
    }

protected:
    // Retains the value.
    CDataCFTypeT(UInt32 key, T value) : CDataT<T>(key, value) { RetainValue(); }
    ~CDataCFTypeT() override { ReleaseValue(); }
};

class CData_Bool : public CDataPrimitiveT<BoolValueType> {
public:
    CData_Bool(UInt32 key, BoolValueType value) : CDataPrimitiveT(key, value) {}
    using CDataT::operator<;
    // True, then mixed, then false.
    bool operator<(BoolValueType value) override;
    void UpdateStr() override;
};

class CData_Integer : public CDataPrimitiveT<long> {
public:
    CData_Integer(UInt32 key, long value) : CDataPrimitiveT(key, value) {}
    // The key's integer text.
    void UpdateStr() override;
};

class CData_Float : public CDataPrimitiveT<double> {
public:
    CData_Float(UInt32 key, double value) : CDataPrimitiveT(key, value) {}
    void UpdateStr() override;
};

class CData_String : public CDataCFTypeT<CFStringRef> {
public:
    CData_String(UInt32 key, CFStringRef value) : CDataCFTypeT(key, value) {}
    using CDataT::operator<;
    using CDataT::operator==;
    // The system string order; case-insensitive unless asked.
    bool operator<(CFStringRef value) override;
    bool operator==(CFStringRef value) override;
    // One string comparison instead of two when both sides compare alike.
    int CompareTo(CData& other) override;
    void WillChange() override;
    void UpdateStr() override;

    // The text setter makes a change of letter case alone count as a change.
    void SetCaseSensitive(bool on);
    bool IsCaseSensitive();

    // The value's collation key for the options, made on first use and kept
    // until the value changes; null for no text. Sorts read it rather than
    // make their own.
    std::shared_ptr<const std::string> GetCollationKey(CFOptionFlags options);

private:
    bool i_caseSensitiveB = false;
    std::shared_ptr<const std::string> i_collationKeyP;
    CFOptionFlags i_collationOptions = 0;
};

class CData_Date : public CDataCFTypeT<CFDateRef> {
public:
    CData_Date(UInt32 key, CFDateRef value) : CDataCFTypeT(key, value) {}
    using CDataT::operator<;
    using CDataT::operator==;
    // Earlier first; a null date last and equal to nothing.
    bool operator<(CFDateRef value) override;
    bool operator==(CFDateRef value) override;
    // The locale's short date and short time.
    void UpdateStr() override;
};

class CData_Dict : public CDataCFTypeT<CFDictionaryRef> {
public:
    CData_Dict(UInt32 key, CFDictionaryRef value) : CDataCFTypeT(key, value) {}
};

class CData_CFData : public CDataCFTypeT<CFDataRef> {
public:
    CData_CFData(UInt32 key, CFDataRef value) : CDataCFTypeT(key, value) {}
};

// The payload of object-valued keys.
class CMetaObject : public CMutex {
public:
    CMetaObject() = default;
    CMetaObject(const CMetaObject&) = delete;

    void Retain();
    // Destroys the object when the count reaches 0.
    void Release();
    SInt64 GetRetainCount();
    void SetCData(CData* dataP);
    CData* GetCData();

    virtual SuperString UpdateStr() = 0;
    // Copies nothing at this level.
    virtual CMetaObject& operator=(CMetaObject&) { return *this; }
    virtual bool operator==(CMetaObject& other) = 0;
    virtual bool operator<(CMetaObject& other) = 0;

protected:
    ~CMetaObject() override = default;

private:
    SInt64 i_retainCountL = 1;
    CData* i_cdataP = nullptr;
};

// A value holding a CMetaObject payload (T is a pointer to one), retained
// while held and compared by its contents.
template <class T>
class CData_Object : public CDataT<T> {
public:
    using CDataT<T>::operator<;
    using CDataT<T>::operator==;
    bool operator<(T value) override {
        T held = CDataT<T>::Get();
        if (!held || !value) return held && !value;
        return *held < *value;
    }
    bool operator==(T value) override {
        T held = CDataT<T>::Get();
        if (!held || !value) return held == value;
        // Called by name: C++20 would also weigh the reversed form.
        return held->operator==(*value);
    }
    void RetainValue() override {
        if (this->i_value) this->i_value->Retain();
    }
    void ReleaseValue() override {
        if (this->i_value) this->i_value->Release();
    }
    void UpdateStr() override {
        T held = CDataT<T>::Get();
        SuperString text = held ? held->UpdateStr() : SuperString();
        ScMutex lock(&this->i_mutex);
        this->i_str = text;
    }

protected:
    // Retains the payload.
    CData_Object(UInt32 key, T value) : CDataT<T>(key, value) { RetainValue(); }
    ~CData_Object() override { ReleaseValue(); }
};
