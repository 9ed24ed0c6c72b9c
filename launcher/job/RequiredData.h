#pragma once
// The service configuration from the server's Config.ini, read once per run before any job starts.

#include <QString>

struct RequiredData {
    QString rootUrl;         // COMMON.ROOT.URL: host (and path part) of every job download
    QString subUrl;          // COMMON.SUB.URL
    QString downloadRootUrl; // DOWNLOAD.ROOT.URL
    QString downloadSubUrl;  // DOWNLOAD.SUB.URL
    QString downloadFile;    // DOWNLOAD.FILE
    QString patchRootUrl;    // PATCH.ROOT.URL
    QString patchVersion;    // PATCH.VERSION
    QString fileCheckList;   // FILECHECK.LIST
    QString run32Bit;        // RUN.32BIT
    QString run64Bit;        // RUN.64BIT
};

// The process's one record.
RequiredData& requiredData();

// "%s/%05d" with the install folder and the tick count: where server files are fetched to.
QString TemporaryServerFilePath();
// Whether a name in the install folder is one TemporaryServerFilePath() gives.
bool IsTemporaryServerFileName(const QString& name);
