// The virtual clock of scripted runs: time moves only when the main thread advances it, and
// only while every worker task has ended or is blocked waiting for time. Workers that fall due
// at the same instant are woken together, and the main thread waits until they have run to
// their end or blocked again before time moves on.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "clock.h"

namespace plat {

namespace {

class VirtualClock : public Clock {
  public:
    std::uint64_t now() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_;
    }

    void sleepFor(double seconds) override {
        if (std::this_thread::get_id() == mainThread_) {
            sleepOnMainThread(seconds);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (seconds < 0) {
            --running_;
            settled_.notify_all();
            woken_.wait(lock, [] { return false; });  // never woken
        }
        std::uint64_t wake = now_ + secondsToNanos(seconds);
        if (wake <= now_)
            return;  // no time to wait for
        Sleeper me{wake};
        sleepers_.push_back(&me);
        --running_;
        settled_.notify_all();
        woken_.wait(lock, [&me] { return me.woken; });
        // The main thread has counted this worker as running again and forgotten it.
    }

    void workerStarted() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
    }

    void workerEnded() override {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        settled_.notify_all();
    }

    void advanceTo(std::uint64_t instant) override {
        std::unique_lock<std::mutex> lock(mutex_);
        waitUntilSettled(lock);
        for (;;) {
            auto first = std::min_element(
                sleepers_.begin(), sleepers_.end(),
                [](const Sleeper* a, const Sleeper* b) { return a->wake < b->wake; });
            if (first == sleepers_.end() || (*first)->wake > instant)
                break;
            std::uint64_t due = (*first)->wake;
            now_ = std::max(now_, due);
            auto woken = std::stable_partition(sleepers_.begin(), sleepers_.end(),
                                               [due](const Sleeper* s) { return s->wake != due; });
            for (auto it = woken; it != sleepers_.end(); ++it) {
                (*it)->woken = true;
                ++running_;
            }
            sleepers_.erase(woken, sleepers_.end());
            woken_.notify_all();
            waitUntilSettled(lock);
        }
        now_ = std::max(now_, instant);
    }

    void settle() override {
        std::unique_lock<std::mutex> lock(mutex_);
        waitUntilSettled(lock);
    }

  private:
    struct Sleeper {
        std::uint64_t wake;
        bool woken = false;
    };

    // Every worker that was started has ended or waits for time. (Only tasks announced
    // through workerStarted may sleep; a count below zero means a thread slept that was not
    // announced, and is not waited for.)
    void waitUntilSettled(std::unique_lock<std::mutex>& lock) {
        settled_.wait(lock, [this] { return running_ <= 0; });
    }

    // The main thread has nobody to wake it: its sleep is time passing.
    void sleepOnMainThread(double seconds) {
        if (seconds < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait(lock, [] { return false; });
        }
        advanceTo(now() + secondsToNanos(seconds));
    }

    std::mutex mutex_;
    std::condition_variable settled_;  // the main thread waits for workers to settle
    std::condition_variable woken_;    // sleeping workers wait to be woken
    std::uint64_t now_ = 0;
    int running_ = 0;  // started workers neither ended nor asleep
    std::vector<Sleeper*> sleepers_;
    const std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace

Clock* makeVirtualClock() {
    return new VirtualClock;
}

}  // namespace plat
