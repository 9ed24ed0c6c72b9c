#pragma once
// The client download job: the whole client from the content server's container.

#include "launcher/job/RequiredData.h"
#include "launcher/job/WorkThread.h"

#include <QString>

class CBCAD : public CWorkImp {
public:
    // connections: requests run at once (0: the downloader's default).
    CBCAD(CWorkProgress* progress, const RequiredData& config, QString installFolder, int connections = 0);
    int Run() override;

private:
    int m_connections;
    RequiredData m_config;
    QString m_containerPath;
    QString m_installFolder;
    uint32_t m_errorCode = 0;
};
