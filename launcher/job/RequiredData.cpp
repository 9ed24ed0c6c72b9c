#include "launcher/job/RequiredData.h"

#include "launcher/base/ProcessValues.h"
#include "platform/SystemInfo.h"

#include <QRegularExpression>

RequiredData& requiredData()
{
    static RequiredData data;
    return data;
}

QString TemporaryServerFilePath()
{
    return installPath(QStringLiteral("%1").arg(platform::tickCount32(), 5, 10, QLatin1Char('0')));
}

bool IsTemporaryServerFileName(const QString& name)
{
    static const QRegularExpression tickCount(QStringLiteral("^\\d{5,10}$"));
    return tickCount.match(name).hasMatch();
}
