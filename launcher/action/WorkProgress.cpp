/*
 * Holds a job's progress fields and hands the object to an optional callback; the setters keep an
 * earlier item name or error detail when given empty text.
 */
#include "launcher/action/WorkProgress.h"

void CWorkProgress::Init(void* user, NotifyFunction notify)
{
    *this = CWorkProgress();
    m_user = user;
    m_notify = notify;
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
