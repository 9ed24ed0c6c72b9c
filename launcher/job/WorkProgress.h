#pragma once
// The one progress record a run's jobs share. The worker writes the fields and then notifies; the
// notification hands the record to the window's thread and waits until it has been read, so readers
// always see a consistent snapshot without a lock.

#include <QString>
#include <atomic>
#include <cstdint>

enum WorkKind {
    WORK_NONE = 0,
    WORK_DOWNLOAD = 1,
    WORK_PATCH = 4,
    WORK_FILECHECK = 8,
    WORK_UNINSTALL = 22,
    WORK_ERROR = 50
};
enum WorkPhase { PHASE_IDLE = 10, PHASE_READY = 20, PHASE_RUNNING = 30, PHASE_DONE = 40 };
enum PageEvent {
    PAGE_EVENT_NONE = 0,
    PAGE_EVENT_FRESH_DOWNLOAD = 1,
    PAGE_EVENT_CONTINUED_DOWNLOAD = 2,
    PAGE_EVENT_INSTALLED = 3
};

class CWorkProgress {
public:
    using NotifyFunction = void (*)(void* user, CWorkProgress* progress);

    void Init(void* user, NotifyFunction notify);
    void Notify();

    void SetKind(int kind) { m_kind = kind; }
    void SetPhase(int phase) { m_phase = phase; }
    void SetJobTotal(uint64_t v) { m_jobTotal = v; }
    void SetJobDone(uint64_t v) { m_jobDone = v; }
    void SetItemTotal(uint64_t v) { m_itemTotal = v; }
    void SetItemDone(uint64_t v) { m_itemDone = v; }
    // An empty name keeps the previous one on display.
    void SetItemName(const QString& name);
    // An empty detail keeps the previous detail.
    void SetError(int code, const QString& detail);
    void SetPageEvent(int event) { m_pageEvent = event; }
    void SetPageEventSent(int sent) { m_pageEventSent = sent; }

    // Asks the job that reports here to end soon; transfers and the patch engine stop at their next piece.
    void RequestCancel() { m_cancel = true; }
    bool CancelRequested() const { return m_cancel.load(); }

    int Kind() const { return m_kind; }
    int Phase() const { return m_phase; }
    uint64_t JobTotal() const { return m_jobTotal; }
    uint64_t JobDone() const { return m_jobDone; }
    uint64_t ItemTotal() const { return m_itemTotal; }
    uint64_t ItemDone() const { return m_itemDone; }
    const QString& ItemName() const { return m_itemName; }
    int ErrorCode() const { return m_errorCode; }
    const QString& ErrorDetail() const { return m_errorDetail; }
    int PageEventValue() const { return m_pageEvent; }
    int PageEventSent() const { return m_pageEventSent; }

private:
    void* m_user = nullptr;
    NotifyFunction m_notify = nullptr;
    int m_kind = WORK_NONE;
    int m_phase = PHASE_IDLE;
    uint64_t m_jobTotal = 0;
    uint64_t m_jobDone = 0;
    uint64_t m_itemTotal = 0;
    uint64_t m_itemDone = 0;
    QString m_itemName;
    int m_errorCode = 0;
    QString m_errorDetail;
    int m_pageEvent = PAGE_EVENT_NONE;
    int m_pageEventSent = 0;
    std::atomic<bool> m_cancel{false};
};
