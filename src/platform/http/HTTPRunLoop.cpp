/*
 * Drives libcurl's multi interface for a set of HTTPReadStreams. Run, when IsCurrent holds, turns
 * until no stream is left or Stop is called: it takes up opened, closed and finished streams, lets
 * curl move the transfers, hands finished ones their result, takes up again, and waits in
 * curl_multi_poll. The stream list is shared under i_mutex, and streams are called back only after
 * that lock is let go.
 */
#include "platform/http/HTTPRunLoop.h"

#include <curl/curl.h>

#include <algorithm>

#include "platform/http/HTTPReadStream.h"

namespace {

CURLM* Multi(void* multi) {
    return static_cast<CURLM*>(multi);
}

// A turn waits this long at most when nothing wakes it.
constexpr int kPollMs = 1000;

} // namespace

HTTPRunLoop::HTTPRunLoop() : i_multi(curl_multi_init()), i_threadID(std::this_thread::get_id()) {}

HTTPRunLoop::~HTTPRunLoop() {
    std::vector<std::shared_ptr<HTTPReadStream>> left;
    {
        std::lock_guard lock(i_mutex);
        left.swap(i_streams);
    }
    // Each handle leaves the multi before the multi is cleaned up, and the streams are let go
    // before the multi is cleaned up as well.
    for (const auto& stream : left)
        if (stream->i_inMultiB) {
            curl_multi_remove_handle(Multi(i_multi), stream->i_easy);
            stream->i_inMultiB = false;
        }
    left.clear();
    if (i_multi) curl_multi_cleanup(Multi(i_multi));
}

std::shared_ptr<HTTPRunLoop> HTTPRunLoop::GetCurrent() {
    // One loop for each thread, made at the first call and held until the thread ends.
    thread_local std::shared_ptr<HTTPRunLoop> t_loop;
    if (!t_loop) t_loop.reset(new HTTPRunLoop);
    return t_loop;
}

void HTTPRunLoop::Add(const std::shared_ptr<HTTPReadStream>& stream) {
    std::lock_guard lock(i_mutex);
    if (std::find(i_streams.begin(), i_streams.end(), stream) == i_streams.end()) i_streams.push_back(stream);
}

void HTTPRunLoop::WakeUp() {
    if (i_multi) curl_multi_wakeup(Multi(i_multi));
}

void HTTPRunLoop::Stop() {
    i_stopB = true;
    WakeUp();
}

void HTTPRunLoop::TakeUpRequests() {
    // Streams are let go outside the lock: a stream's last reference may be
    // this list's, and its client may be waiting to add another.
    std::vector<std::shared_ptr<HTTPReadStream>> gone;
    std::vector<std::shared_ptr<HTTPReadStream>> refused;
    {
        std::lock_guard lock(i_mutex);
        for (auto it = i_streams.begin(); it != i_streams.end();) {
            HTTPReadStream* stream = it->get();
            if (stream->i_closeB || stream->i_finishedB) {
                if (stream->i_inMultiB) curl_multi_remove_handle(Multi(i_multi), stream->i_easy);
                stream->i_inMultiB = false;
                gone.push_back(std::move(*it));
                it = i_streams.erase(it);
                continue;
            }
            if (stream->i_openB && !stream->i_inMultiB) {
                if (curl_multi_add_handle(Multi(i_multi), stream->i_easy) == CURLM_OK) {
                    stream->i_inMultiB = true;
                } else {
                    // A refused stream stays in the list: Finished marks it finished, and the next
                    // turn lets it go. Finished runs after the lock is let go, because the client
                    // it calls may call Open, whose Add takes i_mutex.
                    stream->i_openB = false;
                    refused.push_back(*it);
                }
            }
            ++it;
        }
    }
    for (const auto& stream : refused) stream->Finished(int(CURLE_FAILED_INIT));
}

void HTTPRunLoop::DeliverEnds() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(i_multi), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        std::shared_ptr<HTTPReadStream> stream;
        {
            std::lock_guard lock(i_mutex);
            for (const auto& s : i_streams)
                if (s->i_easy == message->easy_handle) stream = s;
        }
        const CURLcode code = message->data.result;
        // The message is only valid until the handle leaves the multi.
        curl_multi_remove_handle(Multi(i_multi), message->easy_handle);
        if (!stream) continue;
        stream->i_inMultiB = false;
        stream->Finished(int(code));
    }
}

void HTTPRunLoop::Run() {
    if (!IsCurrent() || !i_multi) return;
    // Cleared so that a Stop from an earlier run does not end this run at once.
    i_stopB = false;
    auto idle = [this] {
        std::lock_guard lock(i_mutex);
        return i_streams.empty();
    };
    for (;;) {
        TakeUpRequests();
        if (i_stopB || idle()) break;
        int running = 0;
        curl_multi_perform(Multi(i_multi), &running);
        DeliverEnds();
        // Taking up again lets streams that just finished leave, so the run ends without waiting
        // out a poll once the last one has finished.
        TakeUpRequests();
        if (i_stopB || idle()) break;
        // Waits for socket activity, or for a WakeUp from Open, Close or Stop, for at most a
        // second.
        curl_multi_poll(Multi(i_multi), nullptr, 0, kPollMs, nullptr);
    }
    // Closes asked for while the last turn ran.
    TakeUpRequests();
}
