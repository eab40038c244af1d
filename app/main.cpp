// corvane: the program for a real unit, on the first FTDI device found.

#include "app/corvane_app.h"
#include "link/ftdi_device.h"

int main(int argc, char** argv)
{
    corvane::FtdiDevice device;
    return corvane::RunCorvane(argc, argv, device);
}
