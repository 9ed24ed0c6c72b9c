#include "launcher/base/ProcessValues.h"

ProcessValues& processValues()
{
    static ProcessValues values;
    return values;
}

QString installPath(const QString& name)
{
    return processValues().installFolder + QLatin1Char('/') + name;
}
