// Sessions of the emulated USB drive's command loop.
#include "emulator/usb_session.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "emulator/disk_file.h"

namespace plat::emu {

namespace {

// Only there to interrupt a blocking call: installed without SA_RESTART.
void interrupted(int) {}

void maskInterruption(int how) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(how, &set, nullptr);
}

}  // namespace

Session::Session() : loop_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, nullptr);
    maskInterruption(SIG_BLOCK);
}

Session::Interruptible::Interruptible() {
    maskInterruption(SIG_UNBLOCK);  // a signal that came meanwhile is taken here, harmlessly
}

Session::Interruptible::~Interruptible() {
    maskInterruption(SIG_BLOCK);
}

unsigned Session::begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    acknowledged_ = current_.load();
    begun_.notify_all();
    return acknowledged_;
}

void Session::end() {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned next = ++current_;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (acknowledged_ != next && std::chrono::steady_clock::now() < giveUp) {
        pthread_kill(loop_, SIGUSR1);
        begun_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void Session::check(unsigned session) const {
    if (current_.load() != session)
        throw SessionEnded();
}

void Session::sleepUntil(unsigned session, double when) const {
    for (;;) {
        check(session);
        const double left = when - wallClock();
        if (left <= 0)
            return;
        const double slice = std::min(left, 1.0);
        timespec wait{};
        wait.tv_sec = time_t(slice);
        wait.tv_nsec = long((slice - double(wait.tv_sec)) * 1e9);
        Interruptible interruptible;
        nanosleep(&wait, nullptr);  // a signal cuts it short; the check above notices
    }
}

}  // namespace plat::emu
