// What the utility's own stack costs per device, next to the bare cost of one method call on
// an already open connection: discovery, open, status, commands, close and release.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/GlobalState.h"
#include "bridge/simulated_machine.h"
#include "device/DeviceDiscovery.h"
#include "device/SecuritySequences.h"
#include "device/ZTCommands.h"
#include "machine.h"

namespace {

void installDrives(int count) {
    nlohmann::json bridges = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        bridges.push_back({{"password", "secret"}, {"security", "unlocked"}, {"eraseSeconds", 0}});
    plat::installMachine(plat::parseMachine(nlohmann::json{{"bridges", bridges}}.dump(), "bench"));
}

// The limit: one status query on a connection that is already open.
void BareMethodCall(benchmark::State& state) {
    installDrives(1);
    io_iterator_t iterator = 0;
    MyFindATASecurityDevices(&iterator);
    io_service_t service = IOIteratorNext(iterator);
    io_connect_t connection = 0;
    IOServiceOpen(service, mach_task_self_, 0, &connection);
    SecurityStatus status;
    for (auto _ : state) benchmark::DoNotOptimize(ZTCmdGetSecurityStatus(connection, &status));
    IOServiceClose(connection);
    IOObjectRelease(service);
    IOObjectRelease(iterator);
}
BENCHMARK(BareMethodCall);

// A whole operation as a flow runs it: lookup, the sequence over every device, release.
template <typename Sequence>
void WholeOperation(benchmark::State& state, Sequence sequence) {
    int devices = int(state.range(0));
    installDrives(devices);
    for (auto _ : state) {
        io_iterator_t iterator = 0;
        if (MyFindATASecurityDevices(&iterator) == 0) {
            benchmark::DoNotOptimize(sequence(iterator));
            IOObjectRelease(iterator);
        }
    }
    state.counters["per_device"] =
        benchmark::Counter(double(state.iterations()) * devices,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Discovery alone: the lookup, every service taken from the iterator and released.
void Discovery(benchmark::State& state) {
    WholeOperation(state, [](io_iterator_t it) {
        int found = 0;
        while (io_service_t service = IOIteratorNext(it)) {
            IOObjectRelease(service);
            ++found;
        }
        return found;
    });
}

void Unlock(benchmark::State& state) {
    static const UInt8 block[32] = {'s', 'e', 'c', 'r', 'e', 't'};
    WholeOperation(state,
                   [](io_iterator_t it) { return UnlockATASecurityDevices(it, block, false); });
}
void Status(benchmark::State& state) {
    WholeOperation(state, [](io_iterator_t it) {
        SecurityStatus status;
        return GetATASecurityStatus(it, &status);
    });
}
void Mount(benchmark::State& state) {
    WholeOperation(state, [](io_iterator_t it) { return SendATASecurityMount(it); });
}
BENCHMARK(Discovery)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(Unlock)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(Status)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(Mount)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
