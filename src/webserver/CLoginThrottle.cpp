/*
 * Counts failed logins per address under one mutex: Failed keeps only failures inside the sliding
 * window and, at kMaxFailures, sets a refusal deadline and clears the count; Allowed compares the
 * time with that deadline.
 */
#include "webserver/CLoginThrottle.h"

namespace {
// Beyond this many addresses the old ones are pruned at once.
constexpr size_t kPruneAbove = 1024;
} // namespace

bool CLoginThrottle::Allowed(const std::string& address, int64_t now) {
    std::lock_guard<std::mutex> lock(i_mutex);
    const auto it = i_records.find(address);
    return it == i_records.end() || now >= it->second.refusedUntil;
}

void CLoginThrottle::Failed(const std::string& address, int64_t now) {
    std::lock_guard<std::mutex> lock(i_mutex);
    if (i_records.size() > kPruneAbove) Prune(now);
    Record& record = i_records[address];
    while (!record.failures.empty() && now - record.failures.front() >= kWindowSeconds) record.failures.pop_front();
    record.failures.push_back(now);
    if (static_cast<int>(record.failures.size()) >= kMaxFailures) {
        record.refusedUntil = now + kRefuseSeconds;
        record.failures.clear();
    }
}

void CLoginThrottle::Prune(int64_t now) {
    for (auto it = i_records.begin(); it != i_records.end();) {
        const Record& r = it->second;
        // An address stays while a failure is still in the window or a refusal still runs.
        const bool counting = !r.failures.empty() && now - r.failures.back() < kWindowSeconds;
        if (!counting && now >= r.refusedUntil)
            it = i_records.erase(it);
        else
            ++it;
    }
}
