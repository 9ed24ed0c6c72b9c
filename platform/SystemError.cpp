#include "platform/SystemError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

int lastErrorCode()
{
    return errno;
}

void setLastErrorCode(int code)
{
    errno = code;
}

QString systemErrorText(int code)
{
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in our buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || QByteArray(text).startsWith("Unknown error"))
        return {};
    return QString::fromLocal8Bit(text);
}

} // namespace platform

namespace platform {
void debugOutput(const QString& text)
{
    static const bool enabled = qEnvironmentVariableIsSet("VS_DEBUG_OUTPUT");
    if (enabled)
        std::fputs(text.toLocal8Bit().constData(), stderr);
}
} // namespace platform
