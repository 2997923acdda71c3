#pragma once
// The deferred list refresh: metadata changes come in bursts (an import, a
// batch edit, a pasted column), and every one of them would otherwise purge
// and re-sort the lists that show the key. A change is queued, and one pass
// on the main thread 0.25 s after the first change of a burst purges each
// key's sorted lists once, re-sorting the shown list only when a key changed
// on two or more songs.
//
// One object for the process (S_updateItemsP), from the song library's
// construction to the application's destruction. Add is called from any
// thread; the pass runs on the main thread.

#include <utility>
#include <vector>

#include "threads/CMutex.h"
#include "threads/CT_Timer.h"

class CUpdateItems {
public:
    // The main-thread timer of the pass; it fires while the queue is not
    // empty and stops itself at each pass.
    class InvokeTimer : public CT_Timer {
    public:
        explicit InvokeTimer(CUpdateItems* owner);
        // A timer the thread system ends first (at its shutdown) leaves its
        // owner without one.
        ~InvokeTimer() override;
        // Every way out keeps the timer alive (-614).
        int operator()() override;
        // The owner is going: a later tick must not touch it.
        void Detach() { i_ownerP = nullptr; }

    private:
        CUpdateItems* i_ownerP;
        static long s_recurseL;
    };

    CUpdateItems();
    CUpdateItems(const CUpdateItems&) = delete;
    CUpdateItems& operator=(const CUpdateItems&) = delete;

    // Queues a change of key on the song; internal keys are passed by. A
    // rating or label refreshes the song's rows of the shown list at once.
    void Add(unsigned long songID, UInt32 key);
    InvokeTimer* GetTimer() const { return i_private_timerP; }
    // Whether the timer runs as a fork of the thread system.
    bool IsTimerRunning() const { return i_forkedB; }
    // The changes waiting for the pass, in arrival order.
    std::vector<std::pair<unsigned long, UInt32>> GetQueue();

    // Detaches and kills the timer, clears S_updateItemsP and destroys the
    // object; *p becomes null.
    static void Dispose_UpdateItems(CUpdateItems** p);

private:
    friend class InvokeTimer;
    ~CUpdateItems() = default;
    // The pass itself (main thread).
    void Refresh();

    CMutex i_lock;
    std::vector<std::pair<unsigned long, UInt32>> i_queue;
    InvokeTimer* i_private_timerP = nullptr;
    // The timer runs as a fork of the thread system; without one (tools,
    // tests without an application) it never fires, and nothing is queued.
    bool i_forkedB = false;
};

extern CUpdateItems* S_updateItemsP;
