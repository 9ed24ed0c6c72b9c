#include "browser/ClientApp.h"

#include "launcher/base/LogFile.h"
#include "platform/NamedMutex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QQuickWindow>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>

#include <unistd.h>

namespace browser {

namespace {

bool g_sandboxDisabled = false;
bool g_xcbGlTurnedOff = false;
constexpr const char* kXcbGlIntegration = "QT_XCB_GL_INTEGRATION";
constexpr const char* kAppScriptName = "vessaria-app";

QString subprocessProgram()
{
    const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty())
        return configured;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

QString resourceText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

void ClientApp::PrepareEngine(const EngineOptions& options)
{
    if (!options.subprocessProgram.isEmpty())
        qputenv("QTWEBENGINEPROCESS_PATH", QFile::encodeName(options.subprocessProgram));
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        g_sandboxDisabled = true;
    }
    // The helper finds the launcher's mutex in the folder the launcher used: fix it before the runtime
    // folder below may change where it would be looked for.
    if (qEnvironmentVariableIsEmpty("VS_MUTEX_DIR"))
        qputenv("VS_MUTEX_DIR", QFile::encodeName(platform::NamedMutex::lockFolder()));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QDir::tempPath() + QStringLiteral("/vessaria-runtime-%1").arg(::getuid());
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");

    // The page is composed in software, so the program needs no GL: setting GL up (the driver, or a
    // software rasteriser where there is no GPU) was most of the launcher's start before its first
    // window, and a page of news and a sign-in form gains nothing from it. A scene graph backend named
    // in the environment is kept, with the shared GL contexts the engine then needs.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // The X11 platform sets GLX up with the application object unless told not to; only that
        // object reads this, and programs the launcher starts must not inherit it (ApplicationCreated).
        if (qEnvironmentVariableIsEmpty(kXcbGlIntegration)) {
            qputenv(kXcbGlIntegration, "none");
            g_xcbGlTurnedOff = true;
        }
    } else {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }

    QWebEngineUrlScheme fallback(kFallbackScheme);
    fallback.setSyntax(QWebEngineUrlScheme::Syntax::HostAndPort);
    fallback.setDefaultPort(80);
    fallback.setFlags(QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(fallback);
}

void ClientApp::UseProxy(const QString& proxy)
{
    // The engine takes Qt's application proxy, or the system's when asked to; the player's cap on the
    // bandwidth is not applied to the page's own traffic.
    if (proxy.isEmpty()) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return;
    }
    const QUrl url(proxy.contains(QLatin1String("://")) ? proxy : QStringLiteral("http://") + proxy);
    const bool socks = url.scheme().startsWith(QLatin1String("socks"), Qt::CaseInsensitive);
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                      static_cast<quint16>(url.port(socks ? 1080 : 80)), url.userName(), url.password()));
}

void ClientApp::ApplicationCreated()
{
    if (g_xcbGlTurnedOff)
        qunsetenv(kXcbGlIntegration);
    g_xcbGlTurnedOff = false;
}

void ClientApp::LogEngineSetup()
{
    if (g_sandboxDisabled)
        LogWrite(QStringLiteral("Browser engine sandbox turned off: the launcher runs as root"));
}

bool ClientApp::EngineAvailable()
{
    const QFileInfo program(subprocessProgram());
    return program.isFile() && program.isExecutable();
}

bool ClientApp::SandboxDisabled()
{
    return g_sandboxDisabled;
}

QWebEngineProfile* ClientApp::CreateProfile(QObject* parent, const QString& storageFolder)
{
    // A failure to create the folder is left to the engine, which reports its own storage errors.
    QDir().mkpath(storageFolder);
    auto* profile = new QWebEngineProfile(QStringLiteral("VessariaOnline"), parent);
    profile->setPersistentStoragePath(storageFolder + QStringLiteral("/Storage"));
    profile->setCachePath(storageFolder + QStringLiteral("/Cache"));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    return profile;
}

QWebEngineScript ClientApp::AppScript(const QStringList& trustedAddresses)
{
    const QByteArray addresses = QJsonDocument(QJsonArray::fromStringList(trustedAddresses)).toJson();
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kAppScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QStringLiteral("(function() {\n'use strict';\nvar TRUSTED_ADDRESSES = ") +
                         QString::fromUtf8(addresses) + QStringLiteral(";\n") +
                         resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
                         resourceText(QStringLiteral(":/browser/app_shim.js")) + QStringLiteral("\n})();\n"));
    return script;
}

void ClientApp::InstallAppScript(QWebEngineProfile* profile, const QStringList& trustedAddresses)
{
    QWebEngineScriptCollection* scripts = profile->scripts();
    for (const QWebEngineScript& old : scripts->find(QString::fromLatin1(kAppScriptName)))
        scripts->remove(old);
    scripts->insert(AppScript(trustedAddresses));
}

} // namespace browser
