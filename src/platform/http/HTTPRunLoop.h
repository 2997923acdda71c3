#pragma once
// The run loop of an HTTP read stream: each thread that opens streams has
// one, over libcurl's multi interface. Only the loop's own thread drives
// curl; other threads ask it (to open, to close, to stop) and wake it.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HTTPReadStream;

class HTTPRunLoop {
public:
    HTTPRunLoop(const HTTPRunLoop&) = delete;
    HTTPRunLoop& operator=(const HTTPRunLoop&) = delete;
    // Any thread: the transfers still held are let go without events.
    ~HTTPRunLoop();

    // The calling thread's loop, made at first use. The thread holds it
    // until it ends, every stream scheduled on it holds it too.
    static std::shared_ptr<HTTPRunLoop> GetCurrent();

    // The loop's own thread only: delivers the events of the streams
    // scheduled on it until Stop() or until none is left. Returns at once
    // when nothing is scheduled.
    void Run();
    // Any thread: makes the running Run return at its next turn. A stop
    // asked before Run starts is not kept; Run then ends when its streams
    // are gone.
    void Stop();
    // Any thread: wakes Run so that it takes up new opens and closes.
    void WakeUp();
    // Whether the calling thread is the loop's.
    bool IsCurrent() const { return i_threadID == std::this_thread::get_id(); }

private:
    friend class HTTPReadStream;
    HTTPRunLoop();

    // Any thread: the stream takes part in the next turns.
    void Add(const std::shared_ptr<HTTPReadStream>& stream);
    // Adds opened streams to curl and drops closed ones; loop thread only.
    void TakeUpRequests();
    // Delivers the ends curl reports; loop thread only.
    void DeliverEnds();

    void* i_multi; // CURLM*
    std::thread::id i_threadID;
    std::mutex i_mutex; // guards i_streams
    std::vector<std::shared_ptr<HTTPReadStream>> i_streams;
    std::atomic<bool> i_stopB{false};
};
