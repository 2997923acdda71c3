/*
 * Classifies a CoreFoundation value as a CFTypeEnum by its type ID. Numbers are classified further
 * by their stored number type, so callers can tell integers from floating values.
 */
#include "foundation/CFTypeEnum.h"

#include "foundation/AssertAlert.h"
#include "platform/cf/CFNumber.h"

CFTypeEnum CFGetCFType(CFTypeRef cfTypeRef) {
    SS_ASSERT(cfTypeRef);
    // After the assertion, a null value still returns early, so the type ID is never asked of
    // null.
    if (!cfTypeRef) return CFType_UNKNOWN;
    switch (CFGetTypeID(cfTypeRef)) {
    case kCFTypeIDNull:
        return CFType_NULL;
    case kCFTypeIDBoolean:
        return CFType_BOOL;
    case kCFTypeIDNumber:
        // Numbers leave the first switch for the second one, which sorts them by stored kind.
        break;
    case kCFTypeIDDate:
        return CFType_DATE;
    case kCFTypeIDTimeZone:
        return CFType_TIMEZONE;
    case kCFTypeIDString:
        return CFType_STRING;
    case kCFTypeIDDictionary:
        return CFType_DICT;
    case kCFTypeIDArray:
        return CFType_ARRAY;
    case kCFTypeIDData:
        return CFType_DATA;
    case kCFTypeIDHTTPMessage:
        return CFType_HTTP_MESSAGE;
    case kCFTypeIDURL:
        return CFType_URL;
    case kCFTypeIDRange:
        return CFType_RANGE;
    default:
        return CFType_UNKNOWN;
    }
    // Every integer width, including CFIndex, maps to the integer kind and every floating width to
    // the float kind; any other number type raises the alert.
    switch (CFNumberGetType(static_cast<CFNumberRef>(cfTypeRef))) {
    case kCFNumberSInt8Type:
    case kCFNumberSInt16Type:
    case kCFNumberSInt32Type:
    case kCFNumberSInt64Type:
    case kCFNumberCharType:
    case kCFNumberShortType:
    case kCFNumberIntType:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return CFType_NUMBER_INT;
    case kCFNumberFloat32Type:
    case kCFNumberFloat64Type:
    case kCFNumberFloatType:
    case kCFNumberDoubleType:
        return CFType_NUMBER_FLOAT;
    default:
        AssertAlert("\"illegal CFNumber type\" == NULL", __FILE__, __LINE__);
        return CFType_UNKNOWN;
    }
}
