// The taskbar progress signal as a dock receives it, on a private session bus.

#include "platform/TaskbarProgress.h"
#include "DesktopServers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Listens as a dock does: every Update signal of the launcher-entry interface.
class DockListener : public QObject {
    Q_OBJECT
public:
    // Every Update message in arrival order; the tests read them by position, so order matters.
    QList<QDBusMessage> received;
public slots:
    void onUpdate(const QDBusMessage& message) { received.append(message); }
};

// Signals reach the slot only while events are processed, so this pumps the event loop in 20 ms
// slices for at most 5 s. It returns true once count messages are in, even if more arrived.
bool waitForSignals(const DockListener& dock, int count)
{
    QElapsedTimer timer;
    timer.start();
    while (dock.received.size() < count && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return dock.received.size() >= count;
}

class TaskbarProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.errorText().toStdString();
        // A connection of its own, so the dock is a separate client from the launcher and the
        // signals travel through the bus.
        dockBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "dock"));
        ASSERT_TRUE(dockBus->isConnected());
        // Empty service and path match the signal from any sender and any object.
        ASSERT_TRUE(dockBus->connect(QString(), QString(),
                                     QString::fromLatin1(platform::TaskbarProgress::kInterface),
                                     QStringLiteral("Update"), &dock, SLOT(onUpdate(QDBusMessage))));
    }
    void TearDown() override
    {
        // Both named connections are dropped so that the next test's connectToBus with the same
        // names opens fresh connections to its own new bus, rather than getting these back.
        dockBus.reset();
        QDBusConnection::disconnectFromBus("dock");
        QDBusConnection::disconnectFromBus("launcher");
    }

    PrivateSessionBus bus;
    DockListener dock;
    std::unique_ptr<QDBusConnection> dockBus;
};

TEST_F(TaskbarProgressTest, DockReceivesProgressAndItsEnd)
{
    platform::TaskbarProgress taskbar(QStringLiteral("Vessaria Online.desktop"),
                                      QDBusConnection::connectToBus(bus.address(), "launcher"));
    ASSERT_TRUE(taskbar.IsAvailable());
    struct Case {
        quint64 done, total;
        double progress;
    };
    // 42 of 100 gives 0.42; a total of 0 gives 0.0 rather than a division by zero; 150 of 100 is
    // capped at 1.0.
    const Case cases[] = {{42, 100, 0.42}, {3, 0, 0.0}, {150, 100, 1.0}};
    for (const Case& c : cases)
        taskbar.SetProgressValue(c.done, c.total);
    // Clear sends a fourth signal, which hides the progress.
    taskbar.Clear();
    ASSERT_TRUE(waitForSignals(dock, 4));
    for (int i = 0; i < 4; ++i) {
        const QDBusMessage& message = dock.received.at(i);
        ASSERT_EQ(message.arguments().size(), 2);
        EXPECT_EQ(message.arguments().at(0).toString(),
                  QStringLiteral("application://Vessaria Online.desktop"));
        // The property map arrives as a QDBusArgument and needs qdbus_cast to become a
        // QVariantMap.
        const QVariantMap properties = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (i < 3) {
            EXPECT_DOUBLE_EQ(properties.value("progress").toDouble(), cases[i].progress) << i;
            EXPECT_TRUE(properties.value("progress-visible").toBool()) << i;
        } else {
            EXPECT_FALSE(properties.value("progress-visible").toBool());
        }
    }
}

TEST_F(TaskbarProgressTest, WithoutABusNothingIsSent)
{
    // No bus listens at that path, so the connection never opens.
    platform::TaskbarProgress taskbar(
        QStringLiteral("Vessaria Online.desktop"),
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "launcher"));
    EXPECT_FALSE(taskbar.IsAvailable());
    taskbar.SetProgressValue(1, 2);
    // A signal from elsewhere on the bus proves the dock listens; the launcher's would come before it.
    QDBusMessage probe = QDBusMessage::createSignal(
        QStringLiteral("/probe"), QString::fromLatin1(platform::TaskbarProgress::kInterface),
        QStringLiteral("Update"));
    probe << QStringLiteral("application://probe.desktop") << QVariantMap();
    // Sent after SetProgressValue. If the launcher had sent anything, the first message received
    // would be its signal, not this probe.
    dockBus->send(probe);
    ASSERT_TRUE(waitForSignals(dock, 1));
    EXPECT_EQ(dock.received.first().arguments().at(0).toString(),
              QStringLiteral("application://probe.desktop"));
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any bus connection is made and before processEvents is called.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "TaskbarProgressTest.moc"
