#pragma once
// The run as its state machine sees it: the settings it was started with (the game's folder, the run's
// id, the publisher's settings), the player's language, its step timer, its view, how it ends, and how a
// job's events reach the run's thread.

#include "launcher/action/RunView.h"

#include <QString>
#include <cstdint>

class CFetchTally;
class CPlayerLanguage;
struct JobEvent;
struct ServiceSettings;

class IActionHost {
public:
    virtual ~IActionHost() = default;

    virtual IRunView& View() = 0;
    virtual const ServiceSettings& Service() const = 0;
    virtual const QString& InstallFolder() const = 0;
    virtual const QString& SessionId() const = 0;
    virtual bool IsUninstallMode() const = 0;
    // What the player reads: the view's words, the error reports, the game's language at PLAY.
    virtual const CPlayerLanguage& Language() const = 0;
    // Whole seconds since the run (or the program that made it) started.
    virtual int64_t SecondsSinceStart() const = 0;
    // The body bytes the run's start fetched (the start-up's files too, when it handed its tally over);
    // the service configuration's fetch adds to it.
    virtual CFetchTally& Fetched() = 0;
    // One step of the action manager about a second from now (timer 10).
    virtual void ArmStepTimer() = 0;
    // Ends the run: the time check stops and the view closes. May be called from any thread.
    virtual void CloseLauncher() = 0;
    // Called on the worker thread: hands a job's event to the run's thread. A progress event returns at once
    // (a newer one replaces it while it waits); any other returns only when it has been handled there.
    virtual void SendJobEvent(const JobEvent& event) = 0;
};
