#include "launcher/action/RunView.h"

#include "launcher/base/MessageTable.h"
#include "launcher/base/ProcessValues.h"

void ShowErrorBox(IRunView& view, const Message& error, bool applicationWindow, const QString& sessionId)
{
    view.ShowMessageBox(MSGBOX_INFO, error, applicationWindow);
    const ErrorReport report = BuildErrorReport(error, processValues().languageIndex, sessionId);
    view.SendPageEvent(report.event, report.value);
}
