// corvane: the program for a real unit.

#include "app/corvane_app.h"
#include "app/device_list.h"
#include "drivers/usb_unit_finder.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    using namespace corvane;
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv), Program::Corvane);
    if (!commandLine.run)
        return Finish(commandLine);
    UsbUnitFinder finder(commandLine.options.driver);
    if (commandLine.options.listDevices) {
        const std::vector<DeviceInfo> devices = finder.list();
        if (devices.empty())
            std::fputs(NoDevicesFound(QStringLiteral("corvane")).toLocal8Bit().constData(), stderr);
        std::fputs(FormatDeviceList(devices).toLocal8Bit().constData(), stdout);
        return 0;
    }
    return RunCorvane(argc, argv, finder, commandLine.options);
}
