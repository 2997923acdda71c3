/*
 * Ejects a medium and reveals files through D-Bus. EjectDevice puts the name under /dev, resolves
 * links to the kernel name, and tries UDisks2 first: it reads the block object's Drive property,
 * unmounts its file system, then ejects the drive. EjectThroughUDisks answers -1 when the system
 * bus or the block object cannot be reached, and EjectDevice then falls back to the CDROMEJECT
 * ioctl on the node. ErrnoStatus and DBusErrorStatus turn each path's failures into negative
 * statuses. ShowItemsThroughFileManager makes one blocking call on the session bus.
 */
#include "platform/disc/DesktopBus.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include "foundation/Log.h"

namespace {

constexpr int kDBusTimeoutMs = 10000;
const char* const kUDisks = "org.freedesktop.UDisks2";

// Errno values with the same meaning share a status: the three no-device errors one, the two
// permission errors another; anything unlisted becomes -50.
int ErrnoStatus(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return -43;
    case EACCES:
    case EPERM:
        return -5000;
    case EBUSY:
        return -47;
    case EIO:
        return -36;
    default:
        return -50;
    }
}

// UDisks2 names its block objects after the kernel name, every byte outside
// [A-Za-z0-9] written as "_" and two hexadecimal digits.
QString BlockObjectPath(const QString& sysName) {
    QString path = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
    for (const unsigned char c : sysName.toUtf8()) {
        // Example: "dm-0" becomes "dm_2d0", since "-" is byte 0x2d; the two-digit width keeps byte
        // 0x0a as "_0a".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QChar(c);
        else
            path += QStringLiteral("_%1").arg(unsigned(c), 2, 16, QChar('0'));
    }
    return path;
}

// Matched on parts of the D-Bus error name (DeviceBusy as a suffix); any name not matched becomes
// -36.
int DBusErrorStatus(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name.endsWith(QLatin1String("DeviceBusy"))) return -47;
    if (name.contains(QLatin1String("NotAuthorized"))) return -5000;
    if (name.contains(QLatin1String("UnknownObject")) || name.contains(QLatin1String("UnknownMethod")) ||
        name.contains(QLatin1String("ServiceUnknown")))
        return -35;
    return -36;
}

QDBusMessage CallUDisks(QDBusConnection& bus, const QString& path, const char* interface, const char* method,
                        const QList<QVariant>& args) {
    QDBusMessage msg = QDBusMessage::createMethodCall(kUDisks, path, interface, method);
    msg.setArguments(args);
    // Blocks for up to 10 seconds; a failure or a timeout comes back as an ErrorMessage reply.
    return bus.call(msg, QDBus::Block, kDBusTimeoutMs);
}

// -1 when UDisks2 cannot be had, so that the caller falls back.
int EjectThroughUDisks(const QString& sysName) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return -1;
    const QString blockPath = BlockObjectPath(sysName);

    // Properties.Get of the Block interface's Drive property names the drive object that Eject
    // must be sent to.
    const QDBusMessage driveReply =
        CallUDisks(bus, blockPath, "org.freedesktop.DBus.Properties", "Get",
                   {QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")});
    if (driveReply.type() == QDBusMessage::ErrorMessage) {
        // A missing service returns quietly; other failures are logged, and both fall back to the
        // device.
        if (driveReply.errorName().contains(QLatin1String("ServiceUnknown"))) return -1;
        Logf("Eject: no UDisks2 block device for %s: %s\n", sysName.toUtf8().constData(),
             driveReply.errorMessage().toUtf8().constData());
        return -1;
    }
    QString drivePath;
    if (!driveReply.arguments().isEmpty()) {
        // The value arrives wrapped in a variant; a value that is not an object path leaves
        // drivePath empty.
        const QVariant v = driveReply.arguments().first().value<QDBusVariant>().variant();
        drivePath = v.value<QDBusObjectPath>().path();
    }

    // A medium without a file system (an audio CD) answers "not mounted" or
    // has no such interface; either way there is nothing to unmount.
    const QDBusMessage unmount =
        CallUDisks(bus, blockPath, "org.freedesktop.UDisks2.Filesystem", "Unmount", {QVariantMap()});
    bool unmounted = false;
    if (unmount.type() == QDBusMessage::ErrorMessage) {
        const QString name = unmount.errorName();
        // Any error besides these three stops the eject with its mapped status.
        if (!name.contains(QLatin1String("NotMounted")) && !name.contains(QLatin1String("UnknownMethod")) &&
            !name.contains(QLatin1String("UnknownInterface"))) {
            Logf("Eject: unmount of %s failed: %s\n", sysName.toUtf8().constData(),
                 unmount.errorMessage().toUtf8().constData());
            return DBusErrorStatus(unmount);
        }
    } else {
        unmounted = true;
    }

    // "/" stands for a block device with no drive: 0 if the unmount happened, else -35 because
    // nothing was done.
    if (drivePath.isEmpty() || drivePath == QLatin1String("/")) return unmounted ? 0 : -35;
    const QDBusMessage eject =
        CallUDisks(bus, drivePath, "org.freedesktop.UDisks2.Drive", "Eject", {QVariantMap()});
    if (eject.type() == QDBusMessage::ErrorMessage) {
        // A drive that cannot eject (a USB stick) is done once it is unmounted.
        if (unmounted) return 0;
        Logf("Eject: %s refused: %s\n", sysName.toUtf8().constData(),
             eject.errorMessage().toUtf8().constData());
        return DBusErrorStatus(eject);
    }
    return 0;
}

int EjectThroughDevice(const QString& devNode) {
    const QByteArray node = devNode.toUtf8();
    // O_NONBLOCK lets the open succeed with no medium or an open tray.
    const int fd = open(node.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus(errno);
    int err = 0;
    // errno is saved before close so close cannot overwrite it.
    if (ioctl(fd, CDROMEJECT, 0) != 0) err = errno;
    close(fd);
    return ErrnoStatus(err);
}

} // namespace

int EjectDevice(const SuperString& devNodeText) {
    QString devNode = devNodeText.q_str();
    if (devNode.isEmpty()) return -35;
    // "sr0" becomes "/dev/sr0"; a path is kept.
    if (!devNode.startsWith(QLatin1Char('/'))) devNode = QStringLiteral("/dev/") + devNode;
    // UDisks2 knows devices by their kernel name, which a link in /dev hides.
    const QString sysName = QFileInfo(QFileInfo(devNode).canonicalFilePath()).fileName();
    if (sysName.isEmpty()) {
        Logf("Eject: no device %s\n", devNode.toUtf8().constData());
        return -43;
    }
    int err = EjectThroughUDisks(sysName);
    // Only -1 falls back; a status from UDisks2 itself is returned as it is.
    if (err == -1) {
        err = EjectThroughDevice(devNode);
        if (err != 0) Logf("Eject: %s could not be ejected (%d)\n", devNode.toUtf8().constData(), err);
    }
    return err;
}

int ShowItemsThroughFileManager(const SuperString& pathText) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return -1;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // One file URL in the list and an empty second string.
    msg.setArguments({QStringList{QUrl::fromLocalFile(pathText.q_str()).toString()}, QString()});
    const QDBusMessage reply = bus.call(msg, QDBus::Block, kDBusTimeoutMs);
    // Any error reply, including no service, gives -1.
    return reply.type() == QDBusMessage::ErrorMessage ? -1 : 0;
}
