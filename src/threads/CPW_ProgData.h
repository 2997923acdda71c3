#pragma once
// The progress of one background task or stream as workers report it:
// written counts units done, read a second count shown beside it (a stream's
// play or copy position), read_pitch the units taken by the pitch and tempo
// stage, size the total (0 when there is no known total), start the first
// unit's place in its medium, speed a rate in multiples of real time (0 when
// not measured). A plain value: whoever shares one guards it. Adders do not
// saturate.

#include <cstdint>

struct CPW_ProgData {
    uint64_t written = 0;
    uint64_t read = 0;
    uint64_t read_pitch = 0;
    uint64_t size = 0;
    uint64_t start = 0;
    float speed = 0;

    void set_written(unsigned long n);
    void set_read(unsigned long n);
    void set_read_pitch(unsigned long n);
    void set_size(unsigned long n);
    void set_start(unsigned long n);
    void set_speed(float rate);
    void inc_written(unsigned long n);
    void inc_read(unsigned long n);
    void inc_read_pitch(unsigned long n);
    void inc_size(unsigned long n);
    // All six fields zero: no known total.
    bool IsIndeterminate() const;
};
