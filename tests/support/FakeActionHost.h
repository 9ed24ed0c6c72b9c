#pragma once
// A host that records what the action manager asks of it and answers questions from a script.

#include "launcher/action/ActionHost.h"
#include "launcher/job/ProgressMeter.h"
#include "launcher/job/WorkProgress.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <vector>

class FakeActionHost : public IActionHost {
public:
    struct Box {
        int kind;
        QString text;
        bool applicationWindow;
    };
    struct Event {
        QString name;
        QString value;
    };

    void SetDisplayMode(int mode) override { modes.push_back(mode); }
    int ShowMessageBox(int kind, const QString& text, bool applicationWindow) override
    {
        boxes.push_back({kind, text, applicationWindow});
        return answer;
    }
    void ArmStepTimer() override { ++timersArmed; }
    void EndModalRun(int result) override
    {
        endResult = result;
        ++ended;
    }
    void SendPageEvent(const QString& event, const QString& value) override
    {
        events.push_back({event, value});
    }
    void StopTimeCheck() override { ++timeChecksStopped; }
    bool IsUninstallMode() const override { return uninstall; }
    QString LauncherDomain() const override { return domain; }
    QString SubDomain() const override { return subDomain; }
    void SendJobEvent(const JobEvent& event) override
    {
        std::lock_guard lock(mutex);
        sent.push_back(event);
    }
    void ShowJobProgress(const JobEvent& event, const JobFigures& figures) override
    {
        shown.push_back({event, figures});
    }

    int answer = MSGBOX_YES;
    bool uninstall = false;
    QString domain;
    QString subDomain = QStringLiteral("/game/config");

    std::vector<int> modes;
    std::vector<Box> boxes;
    std::vector<Event> events;
    int timersArmed = 0;
    std::atomic<int> ended{0};
    std::atomic<int> endResult{-1};
    std::atomic<int> timeChecksStopped{0};
    std::mutex mutex;
    std::vector<JobEvent> sent; // from the worker
    struct Shown {
        JobEvent event;
        JobFigures figures;
    };
    std::vector<Shown> shown;
};
