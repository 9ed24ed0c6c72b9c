#pragma once
// The launcher's run log: one UTF-16LE file per process in "<folder>/Log", one flushed line per record.

#include <QFile>
#include <QMutex>
#include <QString>
#include <cstdio>

class CLogFile {
public:
    static constexpr int kMaxMessageLength = 2599;

    // The process's one log.
    static CLogFile& instance();

    // Creates "<folder>/Log/launcher_YYYYMMDD_HHMMSS_<pid>.log". Does nothing when a file is already open.
    void open(const QString& moduleFolder);
    void close();
    bool isOpen() const;
    QString filePath() const;

    // Appends one record; before open() or after a failed open it does nothing. Never fails the caller.
    void write(const QString& message);

    // Every record is also written to this stream as a UTF-8 line (nullptr: none). Console front ends
    // use it for their verbose mode.
    void setMirror(std::FILE* stream);

    // Deletes the oldest run logs in "<folder>/Log" so that at most keep remain; the open file counts
    // and is never deleted.
    void pruneOldLogs(const QString& moduleFolder, int keep);

    // The record as it is written, without the line end: "[MM/DD/YYYY::HH:MM:SS]\t[MSG] message".
    static QString formatRecord(const QDateTime& localTime, const QString& message);

private:
    mutable QMutex m_mutex;
    QFile m_file;
    QString m_path; // of the open file (a file opened on a descriptor has no name of its own)
    std::FILE* m_mirror = nullptr;
};

// Shorthand used by every part of the launcher.
inline void LogWrite(const QString& message)
{
    CLogFile::instance().write(message);
}
