#pragma once
// An ordered map from item ID to item pointer beside its own lock. Every
// operation locks; once the lock has latched an error, every operation does
// nothing and answers that error (lookups null, the size 0).

#include <map>
#include <vector>

#include "foundation/AssertAlert.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

template <class T>
class CMutex_ItemMap : public CMutex {
public:
    using Map = std::map<unsigned long, T>;

    // A present ID keeps its entry; answers the lock's error state.
    int insert(unsigned long itemID, T itemP) {
        SS_ASSERT(itemID != 0);
        SS_ASSERT(itemP != NULL);
        ScMutex lock(this);
        if (int err = Failed()) return err;
        i_map.emplace(itemID, itemP);
        return 0;
    }
    T find(unsigned long itemID) {
        ScMutex lock(this);
        if (Failed()) return nullptr;
        auto it = i_map.find(itemID);
        return it == i_map.end() ? nullptr : it->second;
    }
    int erase(unsigned long itemID) {
        ScMutex lock(this);
        if (int err = Failed()) return err;
        i_map.erase(itemID);
        return 0;
    }
    size_t size() {
        ScMutex lock(this);
        if (Failed()) return 0;
        return i_map.size();
    }
    // The item at position n in ascending ID order; null past the end.
    T GetInd(size_t n) {
        ScMutex lock(this);
        if (Failed() || n >= i_map.size()) return nullptr;
        return std::next(i_map.begin(), long(n))->second;
    }
    int clear() {
        ScMutex lock(this);
        if (int err = Failed()) return err;
        i_map.clear();
        return 0;
    }

    // Applies `action(id, item)` to every entry in ascending ID order. Not
    // live: the entries are copied under the lock and the action runs
    // without it, so it may add and remove entries. Live: the lock is held
    // for the whole walk and the action must not change the map. An integer
    // thrown by the action ends the walk with that value; other exceptions
    // map to their status codes; -1 (found) becomes 0.
    template <class Action>
    int ForEach(Action&& action, bool live) {
        int err = CallMapped([&] {
            if (live) {
                ScMutex lock(this);
                if (int lockErr = Failed()) return lockErr;
                for (auto& [id, item] : i_map) action(id, item);
                return 0;
            }
            std::vector<std::pair<unsigned long, T>> entries;
            {
                ScMutex lock(this);
                if (int lockErr = Failed()) return lockErr;
                entries.assign(i_map.begin(), i_map.end());
            }
            for (auto& [id, item] : entries) action(id, item);
            return 0;
        });
        return err == -1 ? 0 : err;
    }

private:
    // The latched error, also handed to the error filter.
    int Failed() {
        int err = GetError();
        if (err) FilterErr(err);
        return err;
    }

    Map i_map;
};
