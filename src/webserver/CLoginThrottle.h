#pragma once
// Failed logins per peer address: after kMaxFailures failures within
// kWindowSeconds an address's logins are refused for kRefuseSeconds, so a
// phone cannot try one password after another. Thread-safe.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

class CLoginThrottle {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr int64_t kWindowSeconds = 60;
    static constexpr int64_t kRefuseSeconds = 60;

    // Whether a login from the address may be tried at the time (seconds).
    bool Allowed(const std::string& address, int64_t now);
    // A login from the address failed at the time.
    void Failed(const std::string& address, int64_t now);

private:
    struct Record {
        std::deque<int64_t> failures;
        int64_t refusedUntil = 0;
    };
    // Forgets the addresses that have nothing left to count.
    void Prune(int64_t now);

    std::mutex i_mutex;
    std::map<std::string, Record> i_records;
};
