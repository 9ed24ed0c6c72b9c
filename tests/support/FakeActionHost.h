#pragma once
// A run and its view in one test double: records what the action manager asks of them and answers
// questions from a script. Closing the launcher stops the time check and ends the view, as the run does.

#include "launcher/action/ActionHost.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/ServiceSettings.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/FetchTally.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <vector>

class FakeActionHost : public IActionHost, public IRunView {
public:
    struct Box {
        int kind;
        Message message; // what the engine handed over
        QString text;    // its words in the run's language, as a view shows them
        bool applicationWindow;
    };
    struct Event {
        QString name;
        QString value;
    };
    struct Shown {
        JobEvent event;
        JobFigures figures;
    };

    FakeActionHost() { service.subDomain = QStringLiteral("/game/config"); }

    // IActionHost
    IRunView& View() override { return *this; }
    const ServiceSettings& Service() const override { return service; }
    const QString& InstallFolder() const override { return installFolder; }
    const QString& SessionId() const override { return sessionId; }
    bool IsUninstallMode() const override { return uninstall; }
    const CPlayerLanguage& Language() const override { return language; }
    int64_t SecondsSinceStart() const override { return 0; }
    CFetchTally& Fetched() override { return fetched; }
    void ArmStepTimer() override { ++timersArmed; }
    void CloseLauncher() override
    {
        ++timeChecksStopped;
        EndRun(0);
    }
    void SendJobEvent(const JobEvent& event) override
    {
        std::lock_guard lock(mutex);
        sent.push_back(event);
    }

    // IRunView
    void SetDisplayMode(int mode) override { modes.push_back(mode); }
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override
    {
        shown.push_back({event, figures});
    }
    int ShowMessageBox(int kind, const Message& message, bool applicationWindow) override
    {
        boxes.push_back({kind, message, message.In(language.Index()), applicationWindow});
        return answer;
    }
    void SendPageEvent(const QString& event, const QString& value) override
    {
        events.push_back({event, value});
    }
    void EndRun(int result) override
    {
        endResult = result;
        ++ended;
    }

    int answer = MSGBOX_YES;
    bool uninstall = false;
    QString installFolder;
    QString sessionId;
    ServiceSettings service;
    CPlayerLanguage language;
    CFetchTally fetched;

    std::vector<int> modes;
    std::vector<Box> boxes;
    std::vector<Event> events;
    std::vector<Shown> shown;
    int timersArmed = 0;
    std::atomic<int> ended{0};
    std::atomic<int> endResult{-1};
    std::atomic<int> timeChecksStopped{0};
    std::mutex mutex;
    std::vector<JobEvent> sent; // from the worker
};
