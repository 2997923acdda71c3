/*
 * Plain setters and adders for the progress counters. Each unsigned long argument widens to its
 * 64-bit field, and the adders wrap on overflow as unsigned arithmetic does.
 */
#include "threads/CPW_ProgData.h"

void CPW_ProgData::set_written(unsigned long n) {
    written = n;
}

void CPW_ProgData::set_read(unsigned long n) {
    read = n;
}

void CPW_ProgData::set_read_pitch(unsigned long n) {
    read_pitch = n;
}

void CPW_ProgData::set_size(unsigned long n) {
    size = n;
}

void CPW_ProgData::set_start(unsigned long n) {
    start = n;
}

void CPW_ProgData::set_speed(float rate) {
    speed = rate;
}

void CPW_ProgData::inc_written(unsigned long n) {
    written += n;
}

void CPW_ProgData::inc_read(unsigned long n) {
    read += n;
}

void CPW_ProgData::inc_read_pitch(unsigned long n) {
    read_pitch += n;
}

void CPW_ProgData::inc_size(unsigned long n) {
    size += n;
}

bool CPW_ProgData::IsIndeterminate() const {
    // start and speed count too, so a record holding only a start place is not indeterminate.
    return written == 0 && read == 0 && read_pitch == 0 && size == 0 && start == 0 && speed == 0;
}
