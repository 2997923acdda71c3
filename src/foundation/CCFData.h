#pragma once
// CCFData: the owned block of bytes. Files and URLs are loaded through it,
// dictionaries become property-list bytes through it and come back from XML,
// binary property lists or JSON text.

#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFData.h"

class CCFData : public ScCFReleaser<CFDataRef> {
public:
    CCFData() = default;
    // Retains ref when retain is set, else adopts it.
    explicit CCFData(CFDataRef ref, bool retain = false) : ScCFReleaser<CFDataRef>(ref, retain) {}
    // The text's external representation in enc (a byte-order mark for the
    // UTF-16 and UTF-32 forms); no data when enc cannot hold the text.
    CCFData(const SuperString& text, CFStringEncoding enc);
    // Loads the resource; throws its status when the load fails. With
    // fixXMLEncoding, undeclared XML that is not valid UTF-8 is converted
    // from Windows Latin-1.
    CCFData(CFURLRef url, bool fixXMLEncoding);
    CCFData(const CCFData&) = default;
    CCFData(CCFData&&) noexcept = default;
    CCFData& operator=(const CCFData&) = default;
    CCFData& operator=(CCFData&&) noexcept = default;
    ~CCFData() override = default;

    // Replaces the data with the resource's bytes; 0 on success, else the
    // status of the load. properties, when given, receives a +1 dictionary.
    OSStatus Download_Resource(CFURLRef url, CFDictionaryRef* properties = nullptr,
                               const bool* fixXMLEncoding = nullptr);

    // Replaces the data with a copy of the bytes; throws -108 when it cannot.
    void SetBytes(const void* bytes, size_t length);
    // Replaces the data with the XML property list of dict; on failure the
    // data is null and errorOut (when asked) receives a +1 error dictionary.
    void Set(CFDictionaryRef dict, CFDictionaryRef* errorOut = nullptr);

    // +1 dictionary read from the data: JSON when the first byte is "{" or
    // "[", else an XML or binary property list (mutable containers and
    // leaves when asked). Null when the data does not parse or its root is
    // not a dictionary.
    CFDictionaryRef CopyAs_Dict(bool mutableContainers) const;
    // The data as UTF-8 (a byte-order mark honoured); empty when it is not.
    SuperString GetAs_String() const;

    // Appends n zero bytes.
    void pad(unsigned long n);
    // Appends zero bytes up to a multiple of m (m above 0).
    void pad_to_multiple(unsigned long m);

    // 0 without data.
    CFIndex GetLength() const { return i_ref ? CFDataGetLength(i_ref) : 0; }
    // Throws 1 without data or with empty data.
    const UInt8* GetBytePtr() const;

private:
    // The held data, made mutable first when it is not.
    CFMutableDataRef MakeMutable();
};
