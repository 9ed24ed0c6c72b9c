#pragma once
// The client download job: the whole client from the content server's container.

#include "launcher/job/WorkThread.h"

#include <QString>

class CBCAD : public CWorkImp {
public:
    explicit CBCAD(CWorkProgress* progress);
    int Run() override;

private:
    QString m_contentHost;
    QString m_containerPath;
    QString m_installFolder;
    uint32_t m_errorCode = 0;
};
