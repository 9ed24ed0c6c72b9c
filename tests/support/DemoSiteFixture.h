#pragma once
// The demo publisher's site on a real nginx and an install folder beside it, for tests that run the
// console updater as a player's machine would. Link vs_publish_lib and vs_test_support; define
// VS_UPDATE and VS_DEMO_GAME (the two programs' paths).

#include "ContainerBuilder.h"
#include "DemoSite.h"
#include "LauncherPage.h"
#include "LocalServers.h"
#include "PlayerEnvironment.h"
#include "TestProcess.h"
#include "TreeHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

struct UpdaterRun {
    int exitCode = -1;
    QString output; // standard output and standard error, merged
};

class DemoSiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreeLoopbackPort();
        const DemoSiteResult site = BuildDemoSite(work.filePath("site"), port, QStringLiteral(VS_DEMO_GAME));
        ASSERT_TRUE(site.ok) << site.error.toStdString();
        startServer();
        ASSERT_TRUE(nginx->isRunning()) << nginx->errorText().toStdString();
        QDir().mkpath(game());
        QFile::copy(work.filePath("site/DefaultService.ini"), game() + "/DefaultService.ini");
    }
    // rateLimit: nginx's limit_rate per connection; listenParameters: those of its listen line.
    void startServer(const QString& rateLimit = {}, const QString& listenParameters = {})
    {
        nginx = std::make_unique<NginxServer>(
            work.filePath("site/www"),
            [this, rateLimit](int) {
                QString locations = ContainerNginxLocations() + LauncherPageNginxLocations(loginSocket());
                return rateLimit.isEmpty() ? locations : "    limit_rate " + rateLimit + ";\n" + locations;
            },
            port, std::nullopt, listenParameters);
    }
    // Where nginx reaches the launcher page's login service (DemoLoginService).
    QString loginSocket() const { return work.filePath("site/login.sock"); }
    QString game() const { return work.filePath("game"); }
    // What the launcher's runs in the game folder logged (the log is UTF-16).
    QString logText() const { return logTextIn(game()); }
    static QString logTextIn(const QString& folder)
    {
        QString all;
        QDirIterator it(folder + "/Log", {"launcher_*.log"}, QDir::Files);
        while (it.hasNext())
            all += QStringDecoder(QStringDecoder::Utf16LE)(ReadBytes(it.next()));
        return all;
    }
    QString configFolder() const { return work.filePath("site/www/vessaria/service/live001/game/config"); }
    Tree version(int v) const { return ReadTree(work.filePath(QStringLiteral("site/versions/%1").arg(v))); }
    // The game's files, without what the launcher itself keeps beside them.
    Tree gameFiles() const { return gameFilesIn(game()); }
    static Tree gameFilesIn(const QString& folder)
    {
        Tree t = ReadTree(folder);
        for (auto it = t.begin(); it != t.end();) {
            const bool own = it->first.startsWith("Log/") || it->first == "DefaultService.ini" ||
                             it->first == "version.dat" || it->first == "FontLicense.txt" ||
                             it->first == "install.id";
            it = own ? t.erase(it) : std::next(it);
        }
        return t;
    }
    void installVersion(int v)
    {
        WriteTree(game(), version(v));
        WriteBytes(game() + "/version.dat", QByteArray::number(v) + "\n");
    }
    QProcessEnvironment environment() const { return PlayerEnvironment(QDir(work.path())); }
    // The updater with exactly these arguments.
    QProcess* startUpdater(const QStringList& arguments, const QProcessEnvironment& env) const
    {
        auto* process = new QProcess;
        EndWithTestProgram(*process);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(VS_UPDATE), arguments);
        return process;
    }
    QProcess* startUpdate(const QStringList& extra = {}) const
    {
        return startUpdater(QStringList{"--dir", game(), "--yes"} + extra, environment());
    }
    static UpdaterRun finish(QProcess* started, const QByteArray& input = {})
    {
        std::unique_ptr<QProcess> process(started);
        process->waitForStarted(10000);
        if (!input.isNull())
            process->write(input);
        process->closeWriteChannel();
        process->waitForFinished(120000);
        return {process->exitCode(), QString::fromUtf8(process->readAll())};
    }
    UpdaterRun update(const QStringList& extra = {}) const { return finish(startUpdate(extra)); }
    // Any command line, with standard input fed from input.
    UpdaterRun run(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return finish(startUpdater(arguments, environment()), input);
    }
    int containerRequests() const { return static_cast<int>(nginx->accessLog().count("client.vsoc?begin=")); }
    // Bytes of the client's files that requests asked for: header (from 0) and manifest (from 13) left out.
    uint64_t fileBytesAsked() const
    {
        static const QRegularExpression query(QStringLiteral("client\\.vsoc\\?begin=(\\d+)&end=(\\d+)"));
        uint64_t bytes = 0;
        for (const QRegularExpressionMatch& m : query.globalMatch(nginx->accessLog())) {
            const uint64_t first = m.captured(1).toULongLong();
            if (first > 13)
                bytes += m.captured(2).toULongLong() - first + 1;
        }
        return bytes;
    }

    QTemporaryDir work;
    int port = 0;
    std::unique_ptr<NginxServer> nginx;
};
