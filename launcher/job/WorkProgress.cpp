#include "launcher/job/WorkProgress.h"

void CWorkProgress::Init(void* user, NotifyFunction notify)
{
    m_user = user;
    m_notify = notify;
    m_kind = WORK_NONE;
    m_phase = PHASE_IDLE;
    m_jobTotal = m_jobDone = m_itemTotal = m_itemDone = 0;
    m_itemName.clear();
    m_errorCode = 0;
    m_errorDetail.clear();
    m_pageEvent = PAGE_EVENT_NONE;
    m_pageEventSent = 0;
    m_cancel = false;
}

void CWorkProgress::Notify()
{
    if (m_notify != nullptr)
        m_notify(m_user, this);
}

void CWorkProgress::SetItemName(const QString& name)
{
    if (!name.isEmpty())
        m_itemName = name;
}

void CWorkProgress::SetError(int code, const QString& detail)
{
    m_errorCode = code;
    if (!detail.isEmpty())
        m_errorDetail = detail;
}
