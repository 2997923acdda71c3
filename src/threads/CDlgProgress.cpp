/*
 * Base progress behaviour: Inc only counts a step; Message and SetMinMax do nothing.
 */
#include "threads/CDlgProgress.h"

void CDlgProgress::Inc(bool, bool, bool) {
    ++i_count;
}

void CDlgProgress::Message(const SuperString&, bool) {}

void CDlgProgress::SetMinMax(long, long) {}
