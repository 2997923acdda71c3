/*
 * Implements the byte-block value on top of the std::vector held by CFDataObj. Equality compares
 * every byte, while the hash reads at most the first 80. The free functions accept null and
 * out-of-range arguments and do nothing, or return 0 or null. Every mutating function first checks
 * the mutability flag fixed at creation, so an immutable block is never changed through this API.
 */
#include "platform/cf/CFData.h"

#include <algorithm>

#include <QByteArray>
#include <QHash>

bool CFDataObj::equals(const CFObject* other) const {
    auto* d = CFCast<CFDataObj>(other);
    return d && d->i_bytes == i_bytes;
}

CFHashCode CFDataObj::hash() const {
    // Only the first 80 bytes are hashed. Two 100-byte blocks that differ only at byte 90 hash
    // alike but are not equal, which stays consistent with equals.
    return qHashBits(i_bytes.data(), std::min<size_t>(i_bytes.size(), 80));
}

QString CFDataObj::description() const {
    QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(i_bytes.data()), static_cast<qsizetype>(i_bytes.size()))
            .toHex();
    // For bytes {0x01, 0xab} this yields "<CFData length 2 <01ab>>".
    return QStringLiteral("<CFData length %1 <%2>>").arg(i_bytes.size()).arg(QString::fromLatin1(hex));
}

CFTypeID CFDataGetTypeID() {
    return kCFTypeIDData;
}

CFDataRef CFDataCreate(const UInt8* bytes, CFIndex length) {
    // A null pointer is allowed only with length 0, which yields an empty block.
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    return new CFDataObj(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateCopy(CFDataRef data) {
    if (!data) return nullptr;
    return new CFDataObj(data->bytes(), false);
}

CFMutableDataRef CFDataCreateMutable(CFIndex capacity) {
    auto* d = new CFDataObj({}, true);
    // Reserving room only saves reallocations; the length stays 0.
    if (capacity > 0) d->bytes().reserve(static_cast<size_t>(capacity));
    return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFIndex, CFDataRef data) {
    return new CFDataObj(data ? data->bytes() : std::vector<UInt8>(), true);
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data ? static_cast<CFIndex>(data->bytes().size()) : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    return data ? data->bytes().data() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) {
    // Null for an immutable block, so a caller cannot write through it. Any pointer returned here
    // becomes invalid once a resize reallocates the vector.
    return data && data->isMutable() ? data->bytes().data() : nullptr;
}

// The range must lie wholly inside the block. For a 10-byte block, {8, 2} passes and {8, 3} fails.
static bool InRange(CFDataRef data, CFRange r) {
    return data && r.location >= 0 && r.length >= 0 &&
           static_cast<size_t>(r.location + r.length) <= data->bytes().size();
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer) {
    // A bad range or a null buffer leaves the buffer untouched.
    if (!InRange(data, range) || !buffer) return;
    std::copy_n(data->bytes().begin() + range.location, range.length, buffer);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
    // Growing pads with zero bytes and shrinking drops the tail. Setting 4 on {1,2} gives
    // {1,2,0,0}.
    if (data && data->isMutable() && length >= 0) data->bytes().resize(static_cast<size_t>(length), 0);
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length) {
    if (data && data->isMutable() && bytes && length > 0)
        data->bytes().insert(data->bytes().end(), bytes, bytes + length);
}

void CFDataReplaceBytes(CFMutableDataRef data, CFRange range, const UInt8* newBytes, CFIndex newLength) {
    if (!data || !data->isMutable() || !InRange(data, range) || newLength < 0) return;
    auto& b = data->bytes();
    // The new bytes are copied out before the erase, so a source pointing into this same block is
    // still read intact. A null newBytes inserts nothing, whatever newLength says.
    std::vector<UInt8> repl(newBytes, newBytes + (newBytes ? newLength : 0));
    // Replacing {2, 3} in a 10-byte block with 1 byte leaves 8 bytes.
    b.erase(b.begin() + range.location, b.begin() + range.location + range.length);
    b.insert(b.begin() + range.location, repl.begin(), repl.end());
}

void CFDataDeleteBytes(CFMutableDataRef data, CFRange range) {
    CFDataReplaceBytes(data, range, nullptr, 0);
}
