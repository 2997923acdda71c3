#pragma once
// The comparison of a selection sort: the order of the selection's playlist
// under the selection's sort spec, counting each comparison as progress
// (a task row, or the open progress dialog when the sort runs in place in
// one) and throwing to end the sort when the user stops the task or the
// application quits.

#include <cstdint>

#include "threads/CPW_ProgData.h"

class CPW_TaskRec;
class SDB_Selection;

// About the comparisons a merge sort of n items makes: n × r − 2^r + 1 with
// r = log2(n) rounded; 0 for fewer than two items.
uint64_t CalcSortSize(uint64_t n);

class SDB_SortCompare {
public:
    // A quiet comparison (and any of a selection sorting in place) shows no
    // progress.
    SDB_SortCompare(SDB_Selection* sel, bool quiet);
    // Completes the progress and removes the task row.
    ~SDB_SortCompare();
    SDB_SortCompare(const SDB_SortCompare&) = delete;
    SDB_SortCompare& operator=(const SDB_SortCompare&) = delete;

    // a goes before b. Throws 1 while quitting, the task's status when it
    // was stopped.
    bool operator()(uint64_t a, uint64_t b);

    SDB_Selection* i_selP;
    CPW_ProgData i_progData;
    CPW_TaskRec* i_taskRecP = nullptr;
    bool i_dialogB = false;
};
