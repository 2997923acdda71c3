/*
 * Converts between ring units and records, and reads the half size from the preferences.
 */
#include "audio/CAS_RingBuf.h"

#include "prefs/CPreferences.h"

float CAS_RingBuf::Samples_To_Megabytes(unsigned long records) {
    return static_cast<float>(records / kRingUnitRecords);
}

unsigned long CAS_RingBuf::Megabytes_To_Samples(float megabytes) {
    return static_cast<unsigned long>(megabytes * static_cast<float>(kRingUnitRecords));
}

float CAS_RingBuf::GetRingSizeClampedMegs(float megabytes) {
    return ClampHalfRingMegs(megabytes);
}

unsigned long CAS_RingBuf::GetRingHalfCapacity() {
    const CPreferences* prefs = CPreferences::Get();
    // Without preferences, 0 is clamped up to 1, so each half holds 626,688 records.
    const float megs = prefs ? prefs->GetAs_Float(kPref_HalfRingMegs) : 0.0f;
    return Megabytes_To_Samples(GetRingSizeClampedMegs(megs));
}
