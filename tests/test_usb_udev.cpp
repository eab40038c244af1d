// The listing and the hot-plug watcher against libudev itself, on devices
// made up by umockdev: the test runs under umockdev-wrapper, which shows
// libudev a sysfs tree of the test's own making and delivers its uevents to
// udev monitors.

#include <umockdev.h> // before Qt: glib names members "signals"

#include "drivers/usb_chips.h"
#include "drivers/usb_hotplug.h"

#include <QTest>

using namespace corvane;

namespace {

// One USB device with an interface, and the ttyUSB the serial driver made
// for it on that interface when `tty` is given; its syspath.
std::string AddUsbDevice(UMockdevTestbed* bed, const char* busPath, const char* vendor, const char* serial,
    const char* interface, const char* tty)
{
    gchar* device = umockdev_testbed_add_device(bed, "usb", busPath, nullptr, "idVendor", vendor, "idProduct", "6001",
        "product", "FT232R USB UART", "serial", serial, nullptr, "DEVTYPE", "usb_device", nullptr);
    const std::string syspath(device);
    gchar* iface = umockdev_testbed_add_device(
        bed, "usb", interface, device, "bInterfaceNumber", "00", nullptr, "DEVTYPE", "usb_interface", nullptr);
    if (tty) {
        gchar* serialDevice = umockdev_testbed_add_device(bed, "usb-serial", tty, iface, nullptr, nullptr);
        g_free(umockdev_testbed_add_device(bed, "tty", tty, serialDevice, "dev", "188:0", nullptr, nullptr));
        g_free(serialDevice);
    }
    g_free(iface);
    g_free(device);
    return syspath;
}

} // namespace

class UsbUdevTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void listsWhatUdevKnows();
    void hearsArrivalsFromTheMonitor();

private:
    UMockdevTestbed* bed_ = nullptr;
};

void UsbUdevTest::init()
{
    // (umockdev_in_mock_environment() wants a path in LD_PRELOAD, which the
    // wrapper does not give.)
    if (!qgetenv("LD_PRELOAD").contains("libumockdev-preload"))
        QSKIP("needs umockdev-wrapper");
    bed_ = umockdev_testbed_new();
}

void UsbUdevTest::cleanup()
{
    if (bed_)
        g_object_unref(bed_);
    bed_ = nullptr;
}

void UsbUdevTest::listsWhatUdevKnows()
{
    AddUsbDevice(bed_, "2-1", "0403", "LATER", "2-1:1.0", "ttyUSB0");
    AddUsbDevice(bed_, "1-1.10", "0403", "B", "1-1.10:1.0", "ttyACM0"); // not the USB serial driver
    AddUsbDevice(bed_, "1-1.2", "0403", "A", "1-1.2:1.1", "ttyUSB3"); // on its second interface
    AddUsbDevice(bed_, "1-1.3", "046d", "MOUSE", "1-1.3:1.0", nullptr); // not FTDI

    const std::vector<DeviceInfo> chips = ListUsbChips();
    QCOMPARE(chips.size(), std::size_t{3});
    const char* const busPaths[] = {"1-1.2", "1-1.10", "2-1"};
    const char* const serials[] = {"A", "B", "LATER"};
    const char* const ports[] = {"", "", "/dev/ttyUSB0"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(chips[i].index, i);
        QCOMPARE(chips[i].busPath, std::string(busPaths[i]));
        QCOMPARE(chips[i].vendorId, kFtdiVendorId);
        QCOMPARE(chips[i].productId, std::uint16_t{0x6001});
        QCOMPARE(chips[i].description, std::string("FT232R USB UART"));
        QCOMPARE(chips[i].serialNumber, std::string(serials[i]));
        QCOMPARE(chips[i].port, std::string(ports[i]));
        QCOMPARE(chips[i].driver, std::string(*ports[i] ? "serial" : "ftdi"));
    }
    QCOMPARE(KernelPortOf("2-1"), std::string("/dev/ttyUSB0"));
    QCOMPARE(KernelPortOf("1-1.2"), std::string());
    QCOMPARE(KernelPortOf("1-1.2:1.1"), std::string());
    QCOMPARE(KernelPortOf("7-7"), std::string());
}

void UsbUdevTest::hearsArrivalsFromTheMonitor()
{
    UsbHotplugWatcher watcher;
    int calls = 0;
    watcher.SetHandler([&calls] { ++calls; });
    QVERIFY(watcher.Watching());

    // umockdev announces each device it adds ("add"), as udev would.
    const std::string chip = AddUsbDevice(bed_, "1-1", "0403", "X", "1-1:1.0", nullptr);
    QVERIFY(QTest::qWaitFor([&] { return calls == 1; }, 5000));

    // Not news: the events are in the monitor's socket before these calls
    // return, so one turn of the event loop would see them.
    umockdev_testbed_uevent(bed_, chip.c_str(), "remove");
    umockdev_testbed_uevent(bed_, (chip + "/1-1:1.0").c_str(), "add"); // an interface
    g_free(umockdev_testbed_add_device(bed_, "block", "sda", nullptr, nullptr, "DEVTYPE", "disk", nullptr));
    QTest::qWait(100);
    QCOMPARE(calls, 1);

    umockdev_testbed_uevent(bed_, chip.c_str(), "bind");
    QVERIFY(QTest::qWaitFor([&] { return calls == 2; }, 5000));

    watcher.SetHandler(nullptr);
    umockdev_testbed_uevent(bed_, chip.c_str(), "add");
    QTest::qWait(100);
    QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(UsbUdevTest)
#include "test_usb_udev.moc"
