// Finding chips: the listing through libudev beside the listing of a
// made-up sysfs tree.

#include "drivers/usb_chips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

void MakeUsbDevice(const QString& root, const QString& name, const QByteArray& vendor, const QByteArray& serial,
    const QString& interface = {}, const QString& tty = {})
{
    const QString folder = root + QStringLiteral("/bus/usb/devices/") + name;
    QVERIFY(QDir().mkpath(folder));
    for (const auto& [file, text] :
        {std::pair{"idVendor", vendor}, std::pair{"idProduct", QByteArray("6001")}, std::pair{"serial", serial}}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    }
    if (!interface.isEmpty())
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bus/usb/devices/") + interface + QLatin1Char('/') + tty));
}

} // namespace

class UsbListingTest : public QObject {
    Q_OBJECT

private slots:
    void portOfTheFirstInterfaceOnly();
    void udevAndTreeAgreeOnThisMachine();
};

// --- Listing -----------------------------------------------------------------

void UsbListingTest::portOfTheFirstInterfaceOnly()
{
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    MakeUsbDevice(root, "1-1", "0403", "FIRST", "1-1:1.0", "ttyUSB4");
    MakeUsbDevice(root, "1-2", "0403", "SECOND", "1-2:1.1", "ttyUSB5"); // second interface
    MakeUsbDevice(root, "1-3", "0403", "ACM", "1-3:1.0", "ttyACM0"); // not the USB serial driver's
    const std::vector<DeviceInfo> chips = ListUsbChips(root.toStdString());
    QCOMPARE(chips.size(), std::size_t{3});
    QCOMPARE(chips[0].port, std::string("/dev/ttyUSB4"));
    QCOMPARE(chips[1].port, std::string());
    QCOMPARE(chips[1].driver, std::string("ftdi"));
    QCOMPARE(chips[2].port, std::string());

    QCOMPARE(KernelPortOf("1-1", root.toStdString()), std::string("/dev/ttyUSB4"));
    QCOMPARE(KernelPortOf("1-2", root.toStdString()), std::string());
    QCOMPARE(KernelPortOf("1-1:1.0", root.toStdString()), std::string()); // an interface, not a chip
    QCOMPARE(KernelPortOf("9-9", root.toStdString()), std::string());
}

void UsbListingTest::udevAndTreeAgreeOnThisMachine()
{
    // The same facts whichever way this machine's /sys is read (with no chip
    // plugged in, both lists are empty).
    const std::vector<DeviceInfo> udev = ListUsbChipsThroughUdev();
    const std::vector<DeviceInfo> tree = ListUsbChipsInTree(kLiveSysfs);
    QCOMPARE(udev.size(), tree.size());
    for (std::size_t i = 0; i < udev.size(); ++i) {
        QCOMPARE(udev[i].index, tree[i].index);
        QCOMPARE(udev[i].busPath, tree[i].busPath);
        QCOMPARE(udev[i].productId, tree[i].productId);
        QCOMPARE(udev[i].description, tree[i].description);
        QCOMPARE(udev[i].serialNumber, tree[i].serialNumber);
        QCOMPARE(udev[i].port, tree[i].port);
        QCOMPARE(KernelPortOf(udev[i].busPath), udev[i].port);
    }
    QCOMPARE(ListUsbChips().size(), udev.size());
}

QTEST_GUILESS_MAIN(UsbListingTest)
#include "test_usb_listing.moc"
