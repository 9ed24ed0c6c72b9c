/*
 * Shows an error to the player as an information box, then, once it is answered, reports the same
 * message to the launcher page.
 */
#include "launcher/action/RunView.h"

#include "launcher/base/MessageTable.h"

void ShowErrorBox(IRunView& view, const Message& error, bool applicationWindow, const QString& sessionId,
                  int languageIndex)
{
    view.ShowMessageBox(MSGBOX_INFO, error, applicationWindow);
    const ErrorReport report = BuildErrorReport(error, languageIndex, sessionId);
    view.SendPageEvent(report.event, report.value);
}
