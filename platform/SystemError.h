#pragma once
// Stand-ins for GetLastError / SetLastError and FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM).
// On Linux the thread's last error is errno.

#include <QString>

namespace platform {

int lastErrorCode();
void setLastErrorCode(int code);
// The system's text for an error code; for 0 the system's success text. Empty when the system has none.
QString systemErrorText(int code);

} // namespace platform

namespace platform {
// Stand-in for OutputDebugString: text for a developer watching the process, invisible otherwise.
// Goes to standard error when the environment variable VS_DEBUG_OUTPUT is set.
void debugOutput(const QString& text);
} // namespace platform
