#pragma once
// What the main window asks of the embedded launcher page. The browser puts its client here once the
// page is embedded; while there is none, page events, the play call and page reloads are skipped.

#include <QString>

class IPageClient {
public:
    virtual ~IPageClient() = default;
    // The page's launcher_log(name, value).
    virtual void RunLauncherLog(const QString& name, const QString& value) = 0;
    // The page's play(); it answers with the play token.
    virtual void RunPlayScript() = 0;
    virtual void LoadAddress(const QString& address) = 0;
};
