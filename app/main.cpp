// corvane: the program for a real unit.

#include "app/corvane_app.h"
#include "app/device_list.h"
#include "app/translations.h"
#include "drivers/usb_unit_finder.h"

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    using namespace corvane;
    CommandLine commandLine;
    {
        // The command line's words, and the list's, in the user's language.
        const TextsBeforeStart texts(argc, argv);
        commandLine = ParseCommandLine(ArgumentsOf(argc, argv), Program::Corvane);
        if (!commandLine.run)
            return Finish(commandLine);
        if (commandLine.options.listDevices) {
            UsbUnitFinder finder(commandLine.options.driver);
            const std::vector<DeviceInfo> devices = finder.list();
            if (devices.empty())
                std::fputs(NoDevicesFound(QStringLiteral("corvane")).toLocal8Bit().constData(), stderr);
            std::fputs(FormatDeviceList(devices).toLocal8Bit().constData(), stdout);
            // A script can tell "none" from the list's status alone.
            return devices.empty() ? 1 : 0;
        }
    }
    UsbUnitFinder finder(commandLine.options.driver);
    return RunCorvane(argc, argv, finder, commandLine.options);
}
