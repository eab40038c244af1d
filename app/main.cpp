// corvane: the program for a real unit.

#include "app/corvane_app.h"
#include "app/device_list.h"
#include "drivers/ftdi_device.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace corvane;
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv), Program::Corvane);
    if (!commandLine.run)
        return Finish(commandLine);
    FtdiDevice device;
    if (commandLine.options.listDevices) {
        std::fputs(FormatDeviceList(device.ListDevices()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    return RunCorvane(argc, argv, device, commandLine.options);
}
