// bench_idle_ftdi_corvane: corvane as it runs over the libftdi1 transport, with
// the chip emulated instead of reached over USB (every idle read answered
// after one latency period with status bytes only, as a real chip does), and
// the simulated unit behind it. Built for bench_idle alone; it takes no
// options of its own.

#include "app/corvane_app.h"
#include "drivers/usb_unit_finder.h"
#include "sim/emulated_ftdi.h"
#include "sim/simulated_unit.h"

#include <chrono>

int main(int argc, char** argv)
{
    using namespace corvane;
    SimulatedUnit unit;
    unit.SetReplyDelay(std::chrono::milliseconds(3));
    unit.SetRouting({0, 0, 2, NoInput, 4, 4, NoInput, 6});
    UsbUnitFinder finder(
        kFtdiDriver, [&unit] { return unit.List(); }, EmulatedFtdiUsb(unit));
    return RunCorvane(argc, argv, finder, Options{});
}
