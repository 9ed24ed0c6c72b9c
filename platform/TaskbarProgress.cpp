#include "platform/TaskbarProgress.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace platform {

TaskbarProgress::TaskbarProgress(const QString& desktopEntry, const QDBusConnection& bus)
    : m_appUri(QStringLiteral("application://") + desktopEntry), m_bus(bus)
{
}

void TaskbarProgress::SetProgressValue(quint64 done, quint64 total)
{
    // done is capped at total: 3 of 4 sends 0.75, and 5 of 4 sends 1.0.
    const double fraction =
        total == 0 ? 0.0 : static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    Send(fraction, true);
}

void TaskbarProgress::Clear()
{
    Send(0.0, false);
}

void TaskbarProgress::Send(double progress, bool visible)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace platform
