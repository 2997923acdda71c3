#pragma once
// The sense data a drive returns with a failed SCSI command, and its one-line
// English text for the log.

#include <cstddef>
#include <cstdint>

#include "foundation/SuperString.h"

// Fixed-format sense data. Only the sense key (low four bits of byte 2), the
// additional sense code (byte 12) and its qualifier (byte 13) are read.
struct SCSI_Sense_Data {
    static constexpr size_t kSize = 18;
    uint8_t bytes[kSize] = {};

    uint8_t SenseKey() const { return bytes[2] & 0x0F; }
    uint8_t ASC() const { return bytes[12]; }
    uint8_t ASCQ() const { return bytes[13]; }
};

// "<key text>, <ASC/ASCQ text>"; with codes, "Key: $kk, ASC: $aa, ASCQ: $qq  "
// in front. A pair without a text leaves the line ending in ", ".
SuperString GetErrorStr_Sense(const SCSI_Sense_Data& sense, bool withCodes);

// The pair's text on its own; empty when it has none.
SuperString GetASCText(uint8_t asc, uint8_t ascq);
