// corvane: the program for a real unit.

#include "app/corvane_app.h"
#include "app/device_list.h"
#include "drivers/ftdi_device.h"
#include "drivers/serial_device.h"
#include "drivers/unit_drivers.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace corvane;
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv), Program::Corvane);
    if (!commandLine.run)
        return Finish(commandLine);
    SerialDevice serial;
    FtdiDevice ftdi;
    UnitDrivers drivers(serial, ftdi, commandLine.options.driver);
    if (commandLine.options.listDevices) {
        std::fputs(FormatDeviceList(drivers.ListDevices()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    return RunCorvane(argc, argv, drivers, commandLine.options);
}
