#pragma once
// The first-in first-out queue of bytes that receives an HTTP response: the
// request's thread appends, its reader takes from the front. Every operation
// holds the queue's own lock for its whole duration.

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "threads/CMutex.h"

class CMutex_UCharQue : public CMutex {
public:
    static constexpr size_t kBlockSize = 4096;

    CMutex_UCharQue() = default;
    ~CMutex_UCharQue() override = default;

    unsigned long size();
    void push_back(const unsigned char* bytes, unsigned long n);
    // Copies the first n bytes out and removes them; the caller checks
    // size() first: asking for more than is held copies what there is.
    void pull_front(unsigned char* dest, unsigned long n);
    // Removes every byte and frees the blocks.
    void clear();

private:
    // A few blocks read to their end are kept for the next bytes: a
    // download streams through the queue, and making and freeing a block
    // for every 4 KB took a tenth of its time in the allocator.
    static constexpr size_t kSpareBlocks = 32;

    // Blocks of kBlockSize bytes; the first is read from i_head on, the last
    // is filled up to i_tail.
    std::deque<std::unique_ptr<unsigned char[]>> i_blocks;
    std::vector<std::unique_ptr<unsigned char[]>> i_spares;
    size_t i_head = 0;
    size_t i_tail = kBlockSize;
    unsigned long i_size = 0;
};
