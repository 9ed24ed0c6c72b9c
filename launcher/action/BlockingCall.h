#pragma once
// Runs a function on the run's thread and makes the calling thread wait until it has run there, the way
// the worker hands its job's events to the run. The run's thread never waits for the caller. Once
// Shutdown() has run (on the run's thread, before the run goes away), waiting callers return at once and
// calls still queued are dropped unrun.

#include <QObject>
#include <functional>
#include <memory>

class CBlockingCall {
public:
    explicit CBlockingCall(QObject* context);
    ~CBlockingCall();
    CBlockingCall(const CBlockingCall&) = delete;
    CBlockingCall& operator=(const CBlockingCall&) = delete;

    // True when the function ran; false when the call was dropped by Shutdown(). On the context's own
    // thread the function runs at once.
    bool Run(const std::function<void()>& function);
    void Shutdown();

private:
    struct Shared;
    QObject* m_context;
    std::shared_ptr<Shared> m_shared;
};
