// Date texts: the input as text read in every layout that can be read, its
// layout recognised, and each time read written back in its layout.

#include "FuzzSupport.h"
#include "foundation/SS_TimeType.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SS_TimeType kReadable[] = {
        kSS_Time_RFC822,         kSS_Time_Long24,       kSS_Time_Long12,  kSS_Time_Log,
        kSS_Time_Stamp,          kSS_Time_12Hour,       kSS_Time_24Hour,  kSS_Time_12Hour_US,
        kSS_Time_MonthDayYear,   kSS_Time_YearMonthDay, kSS_Time_Seconds, kSS_Time_JSON,
        kSS_Time_HelsinkiPacked, kSS_Time_Helsinki,     kSS_Time_ISO8601,
    };
    const SuperString text = FuzzText(data, size);
    (void)text.GetTimeType();
    for (SS_TimeType type : kReadable) {
        const double epoch = type == kSS_Time_JSON ? kCFAbsoluteTimeIntervalSince1970 : 0;
        const double at = text.GetAs_CFAbsoluteTime(type, epoch);
        if (at == 0) continue;
        SuperString back;
        back.Set(at, type == kSS_Time_Seconds ? kSS_Time_Stamp : type);
        (void)CFAbsoluteTimeGetGregorianDate(at, nullptr);
    }
    return 0;
}
