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
