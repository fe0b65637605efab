// The virtual clock's promises to the event loop: time moves only when the main thread moves
// it, sleeping workers wake in order of their instants and run to their end (or their next
// sleep) before time moves on, and no timer fires while a worker is still running.
#include "clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Carbon.h"
#include "bridge/simulated_machine.h"
#include "machine.h"
#include "scripted_run.h"

namespace {

using zt::test::ScriptedRun;

// Work that takes a while on a worker, so that a main thread that did not wait for it would
// get ahead of it.
void busyAWhile() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::uint64_t seconds(double s) {
    return plat::secondsToNanos(s);
}

// ---- The clock alone -------------------------------------------------------------------------

// Wake-ups seen by workers: (worker, virtual time when it woke).
struct WakeLog {
    std::mutex mutex;
    std::vector<std::pair<int, std::uint64_t>> entries;
    void add(int worker, std::uint64_t at) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.emplace_back(worker, at);
    }
};

TEST(VirtualClock, WakesSleepersOneInstantAtATimeInOrder) {
    std::unique_ptr<plat::Clock> owned(plat::makeVirtualClock());
    plat::Clock* clock = owned.get();
    WakeLog log;
    std::vector<std::thread> workers;
    const double sleeps[] = {3, 1, 2.5, 1};
    for (int i = 0; i < 4; ++i) {
        clock->workerStarted();
        workers.emplace_back([clock, &log, i, s = sleeps[i]] {
            clock->sleepFor(s);
            // Workers 2 and 3 take a while after waking; had they been woken with an earlier
            // or later instant's sleepers, those would have logged first.
            if (i >= 2)
                busyAWhile();
            log.add(i, clock->now());
            clock->workerEnded();
        });
    }
    clock->advanceTo(seconds(2));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // Both workers due at 1 s have run to their end before advanceTo returned.
        EXPECT_EQ(log.entries.size(), 2u);
        for (auto [worker, at] : log.entries) {
            EXPECT_TRUE(worker == 1 || worker == 3) << worker;
            EXPECT_EQ(at, seconds(1));
        }
    }
    EXPECT_EQ(clock->now(), seconds(2));
    clock->advanceTo(seconds(10));
    for (auto& worker : workers) worker.join();
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[2], std::make_pair(2, seconds(2.5)));
    EXPECT_EQ(log.entries[3], std::make_pair(0, seconds(3)));
    EXPECT_EQ(clock->now(), seconds(10));
}

TEST(VirtualClock, SettleWaitsForRunningWorkersButNotForSleepers) {
    std::unique_ptr<plat::Clock> owned(plat::makeVirtualClock());
    plat::Clock* clock = owned.get();
    std::atomic<int> stage{0};
    clock->workerStarted();
    std::thread worker([clock, &stage] {
        busyAWhile();
        stage = 1;
        clock->sleepFor(5);
        stage = 2;
        clock->workerEnded();
    });
    clock->settle();
    EXPECT_EQ(stage.load(), 1);  // ran up to its sleep; time has not moved for it
    EXPECT_EQ(clock->now(), 0u);
    clock->advanceTo(seconds(4.999));
    EXPECT_EQ(stage.load(), 1);
    clock->advanceTo(seconds(5));
    EXPECT_EQ(stage.load(), 2);
    worker.join();
}

TEST(VirtualClock, NoSleepAndTheMainThreadsSleepLetTimePassAtOnce) {
    std::unique_ptr<plat::Clock> owned(plat::makeVirtualClock());
    plat::Clock* clock = owned.get();
    clock->workerStarted();
    std::thread worker([clock] {
        clock->sleepFor(0);  // nothing to wait for: returns without time passing
        clock->workerEnded();
    });
    clock->settle();
    worker.join();
    clock->sleepFor(1.5);  // the main thread's own sleep is time passing
    EXPECT_EQ(clock->now(), seconds(1.5));
    clock->advanceTo(seconds(1));  // time never goes back
    EXPECT_EQ(clock->now(), seconds(1.5));
}

// ---- The clock under the event loop ----------------------------------------------------------

std::atomic<int> workerDone{0};
std::vector<std::string> seenByTimer;

void noteWorker(EventLoopTimerRef, void*) {
    seenByTimer.push_back(std::to_string(plat::clock().now() / plat::kNanosPerSecond) +
                          " s: " + (workerDone.load() ? "done" : "running"));
}

OSStatus sleepFiveThenFinish(void*) {
    plat::clock().sleepFor(5);
    busyAWhile();
    workerDone = 1;
    return noErr;
}

OSStatus finishWithoutSleeping(void*) {
    busyAWhile();
    workerDone = 1;
    return noErr;
}

OSStatus sleepForever(void*) {
    plat::clock().sleepFor(-1);
    workerDone = 1;
    return noErr;
}

struct OrderingCase {
    const char* name;
    TaskProc worker;
    const char* script;
    std::vector<std::string> seen;
};

class Ordering : public testing::TestWithParam<OrderingCase> {};

TEST_P(Ordering, WorkersSettleBeforeTimersFire) {
    const OrderingCase& c = GetParam();
    ScriptedRun run(c.script);
    plat::installMachine(plat::MachineSpec{});
    workerDone = 0;
    seenByTimer.clear();
    ASSERT_EQ(MPCreateTask(c.worker, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr), noErr);
    InstallEventLoopTimer(GetCurrentEventLoop(), 0, kEventDurationSecond,
                          NewEventLoopTimerUPP(noteWorker), nullptr, nullptr);
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(seenByTimer, c.seen);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ordering,
    testing::Values(OrderingCase{"SleeperFinishesBeforeTheTimerDueAtItsWakeUp",
                                 sleepFiveThenFinish,
                                 "wait 6\n",
                                 {"0 s: running", "1 s: running", "2 s: running", "3 s: running",
                                  "4 s: running", "5 s: done", "6 s: done"}},
                    OrderingCase{"NonSleeperEndsBeforeTheFirstFiring",
                                 finishWithoutSleeping,
                                 "",
                                 {"0 s: done"}},
                    OrderingCase{"BlockedForeverDoesNotHoldUpTheMainThread",
                                 sleepForever,
                                 "wait 2\n",
                                 {"0 s: running", "1 s: running", "2 s: running"}}),
    [](const testing::TestParamInfo<OrderingCase>& info) { return info.param.name; });

void startWorker(EventLoopTimerRef, void*) {
    MPCreateTask(finishWithoutSleeping, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr);
}

TEST(Ordering, WorkerStartedByATimerEndsBeforeTheNextTimerFires) {
    ScriptedRun run("");
    plat::installMachine(plat::MachineSpec{});
    workerDone = 0;
    seenByTimer.clear();
    InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0, NewEventLoopTimerUPP(startWorker), nullptr,
                          nullptr);
    InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0, NewEventLoopTimerUPP(noteWorker), nullptr,
                          nullptr);
    EXPECT_EQ(run.runLoop(), 120);
    EXPECT_EQ(seenByTimer, std::vector<std::string>{"0 s: done"});
}

}  // namespace
