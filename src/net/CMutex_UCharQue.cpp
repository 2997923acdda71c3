/*
 * Keeps the locked byte queue as a deque of 4096-byte blocks. push_back fills the last block up to
 * i_tail and opens a new one, reusing a spare when there is one, whenever i_tail reaches
 * kBlockSize. pull_front reads the first block from i_head and retires each block once it has been
 * read to its end. i_size counts the unread bytes in all blocks. No blocks together with i_tail ==
 * kBlockSize is the empty state, so the first push always opens a block.
 */
#include "net/CMutex_UCharQue.h"

#include <algorithm>
#include <cstring>

unsigned long CMutex_UCharQue::size() {
    ScMutex lock(this);
    return i_size;
}

void CMutex_UCharQue::push_back(const unsigned char* bytes, unsigned long n) {
    ScMutex lock(this);
    while (n > 0) {
        if (i_tail == kBlockSize) {
            if (i_spares.empty()) {
                i_blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlockSize));
            } else {
                i_blocks.push_back(std::move(i_spares.back()));
                i_spares.pop_back();
            }
            i_tail = 0;
            // A block opened into an empty queue is read from its start; a block added behind
            // others leaves the head in the first block alone.
            if (i_blocks.size() == 1) i_head = 0;
        }
        const size_t take = std::min<size_t>(n, kBlockSize - i_tail);
        std::memcpy(i_blocks.back().get() + i_tail, bytes, take);
        i_tail += take;
        bytes += take;
        n -= take;
        i_size += take;
    }
}

void CMutex_UCharQue::pull_front(unsigned char* dest, unsigned long n) {
    ScMutex lock(this);
    n = std::min(n, i_size);
    while (n > 0) {
        // Only the last block stops at i_tail; every earlier block is full to kBlockSize. Example:
        // with one block, i_head 40 and i_tail 100, a request for 80 bytes was already cut to 60
        // and takes those 60.
        const size_t end = i_blocks.size() == 1 ? i_tail : kBlockSize;
        const size_t take = std::min<size_t>(n, end - i_head);
        std::memcpy(dest, i_blocks.front().get() + i_head, take);
        i_head += take;
        dest += take;
        n -= take;
        i_size -= take;
        if (i_head == end) {
            // A block read to its end goes at once (but for a few spares),
            // so a long reader holds no more than what is still unread.
            if (i_spares.size() < kSpareBlocks) i_spares.push_back(std::move(i_blocks.front()));
            i_blocks.pop_front();
            i_head = 0;
            // Restores the empty state, so that the next push_back opens a block instead of
            // writing past an absent one.
            if (i_blocks.empty()) i_tail = kBlockSize;
        }
    }
}

void CMutex_UCharQue::clear() {
    ScMutex lock(this);
    i_blocks.clear();
    i_spares.clear();
    i_head = 0;
    i_tail = kBlockSize;
    i_size = 0;
}
