#pragma once
// The size rule of the playback ring. Its unit, which the preference calls a
// megabyte, is 626,688 records: 1,024 CD sectors of 612 records.

#include "audio/CAS_Units.h"

constexpr unsigned long kRingUnitRecords = 1024ul * kSamplesPerCDSector;

class CAS_RingBuf {
public:
    // Whole units in a count of records (integer division).
    static float Samples_To_Megabytes(unsigned long records);
    // Units as records, in single precision, truncated.
    static unsigned long Megabytes_To_Samples(float megabytes);
    // A half size in units clamped to 1..10.
    static float GetRingSizeClampedMegs(float megabytes);
    // Records in each half of a ring built now: the preference "Half Ring
    // buffer size (in megabytes)", clamped. Any thread.
    static unsigned long GetRingHalfCapacity();
};
