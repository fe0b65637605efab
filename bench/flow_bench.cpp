// The main thread's own work during an erase and an unlock: one progress update (the
// once-a-second timer), and the conversion of a typed password to the drive's Mac OS Roman
// block.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/GlobalState.h"
#include "app/InterfaceNames.h"
#include "clock.h"
#include "flows/EraseProgress.h"
#include "quiet_front_end.h"

namespace {

void setUpPlatform() {
    static bool done = [] {
        setenv("ZANTREL_BUNDLE", ZT_BUNDLE_DIR, 1);
        plat::installClock(plat::makeVirtualClock());
        plat::installFrontEnd(new plat::testing::QuietFrontEnd);  // nothing shown: only the utility
                                                                  // and the platform are measured
        return true;
    }();
    (void)done;
}

// One tick of the progress timer while the erase runs: the remaining minutes as text, the
// text control set and drawn, the bar's value.
void ProgressUpdate(benchmark::State& state) {
    setUpPlatform();
    IBNibRef nib = nullptr;
    if (CreateNibReference(kInterfaceFileName, &nib) != noErr ||
        CreateWindowFromNib(nib, kSecureEraseWindowName, &global.eraseWindow) != noErr) {
        state.SkipWithError("cannot load the interface file");
        return;
    }
    DisposeNibReference(nib);
    const ControlID textID = {kControlSignature, kEstimatedTextID};
    const ControlID barID = {kControlSignature, kProgressBarID};
    GetControlByID(global.eraseWindow, &textID, &global.estimatedText);
    GetControlByID(global.eraseWindow, &barID, &global.progressBar);
    global.eraseTime = 5400;
    global.startTicks = TickCount();
    global.eraseInProgress = 1;
    gDone.store(0);
    for (auto _ : state) doIdle(nullptr, nullptr);
    global.eraseInProgress = 0;
}
BENCHMARK(ProgressUpdate);

// A typed password (with characters outside ASCII) into the 32-byte block.
void MacRomanConversion(benchmark::State& state) {
    setUpPlatform();
    CFMutableStringRef text = CFStringCreateMutable(kCFAllocatorDefault, 0);
    CFStringAppend(text, CFSTR("Schlüssel-für-Übergröße-2026"));
    char block[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CFStringGetCString(text, block, sizeof block, kCFStringEncodingMacRoman));
        benchmark::ClobberMemory();
    }
    CFRelease(text);
}
BENCHMARK(MacRomanConversion);

}  // namespace

BENCHMARK_MAIN();
