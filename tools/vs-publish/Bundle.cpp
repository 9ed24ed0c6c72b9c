/*
 * BundleWriter::run builds the bundle in a fixed order. It reads the version, checks the inputs
 * and creates OUT/launcher-VERSION, then copies the three programs, the plugins that exist, the
 * libraries they need, the engine's data, the fonts and the qt.conf files, and finally strips and
 * sets the run path of every program and library it copied. Each copied program, plugin and
 * library is recorded in m_elves, which the library search walks as a growing list and the
 * stripping pass walks last. A step that fails stores its message in m_result through failed() and
 * returns false, so run only has to return m_result. After the link and the file count, it writes
 * the archive and its manifest only when an archive path is given.
 */
#include "Bundle.h"

#include "BundleArchiveWriter.h"
#include "launcher/base/BundleLayout.h"
#include "launcher/base/ProgramVersion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace {

// The Qt plugins the launcher loads: the display (X11 with its GL integrations, Wayland, offscreen), the
// input methods players type with, and the skin's picture formats. A plugin Qt does not have is left out.
const char* const kPlugins[] = {
    "platforms/libqxcb.so",
    "platforms/libqwayland-generic.so",
    "platforms/libqwayland-egl.so",
    "platforms/libqoffscreen.so",
    "xcbglintegrations/libqxcb-glx-integration.so",
    "xcbglintegrations/libqxcb-egl-integration.so",
    "wayland-shell-integration/libxdg-shell.so",
    "wayland-decoration-client/libbradient.so",
    "wayland-graphics-integration-client/libqt-plugin-wayland-egl.so",
    "platforminputcontexts/libcomposeplatforminputcontextplugin.so",
    "platforminputcontexts/libibusplatforminputcontextplugin.so",
    "imageformats/libqsvg.so",
    "iconengines/libqsvgicon.so",
};

// What NSS loads by name at run time: its software token with the crypto it uses, and the built-in
// list of trusted authorities.
const char* const kNssModules[] = {"libsoftokn3.so", "libfreeblpriv3.so", "libfreebl3.so", "libnssckbi.so"};

// The page's languages; Chromium needs en-US whatever the language.
const char* const kLocales[] = {"en-US.pak", "fr.pak", "de.pak"};

// The skin's face (launcher/ui/SkinFonts.h) and its licence.
const char* const kFontFolder = "/usr/share/wine/fonts";
// Each font must exist in kFontFolder or the build fails.
const char* const kFonts[] = {"tahoma.ttf", "tahomabd.ttf"};
const char* const kFontLicence = "/usr/share/doc/fonts-wine/copyright";

class BundleWriter {
public:
    explicit BundleWriter(const BundleOptions& options) : m_options(options) {}

    // The order matters: the library search must come after every addElf of programs and plugins,
    // and stripping must come after the search so that added libraries get their run path too. The
    // count and the archive must come after the link and the stripping so that they see the final
    // files.
    BundleResult run()
    {
        m_result.version =
            NormalizeVersionText(GetFileVersionString(m_options.launcher, QStringLiteral("ProductVersion")));
        if (m_result.version.isEmpty())
            return failed(QStringLiteral("%1 carries no product version").arg(m_options.launcher));
        if (!QFileInfo(m_options.helper).isFile())
            return failed(QStringLiteral("no browser helper at %1").arg(m_options.helper));
        const QDir out(m_options.outFolder);
        // A folder that does not exist yet is accepted, since mkpath creates it; hidden and system
        // entries count as content.
        if (out.exists() &&
            !out.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return failed(QStringLiteral("%1 is not empty").arg(m_options.outFolder));
        m_root = QDir(m_options.outFolder).absoluteFilePath(bundle::FolderName(m_result.version));
        m_result.folder = m_root;
        if (!QDir().mkpath(m_root))
            return failed(QStringLiteral("cannot create %1").arg(m_root));

        const QString qtPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
        const QString engineProcess =
            QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
        if (!addElf(m_options.launcher, QStringLiteral("QZGlobalLauncher")) ||
            !addElf(m_options.helper, QStringLiteral("QZCefBrowser")) ||
            !addElf(engineProcess, QStringLiteral("libexec/QtWebEngineProcess")))
            return m_result;
        for (const char* plugin : kPlugins) {
            const QString source = qtPlugins + QLatin1Char('/') + QLatin1String(plugin);
            if (QFileInfo::exists(source) &&
                !addElf(source, QStringLiteral("plugins/") + QLatin1String(plugin)))
                return m_result;
        }
        if (!addLibraries() || !addEngineData() || !addFonts() || !writeSettings())
            return m_result;
        if (!stripAndRelocate())
            return m_result;
        const QString link = out.absoluteFilePath(QLatin1String(bundle::kLauncherLink));
        // The link's target is relative, so OUT keeps working wherever it is copied.
        if (!QFile::link(bundle::FolderName(m_result.version) + QStringLiteral("/QZGlobalLauncher"), link))
            return failed(QStringLiteral("cannot create the link %1").arg(link));
        countFiles();
        if (!m_options.archive.isEmpty()) {
            report(QStringLiteral("writing %1").arg(m_options.archive));
            const ArchiveWriteResult archive =
                WriteBundleArchive(m_options.outFolder, m_options.archive, m_options.level);
            if (!archive.ok)
                return failed(archive.error);
            m_result.archiveBytes = archive.bytes;
            if (!writeManifest())
                return m_result;
        }
        m_result.ok = true;
        return m_result;
    }

private:
    BundleResult failed(const QString& error)
    {
        m_result.ok = false;
        m_result.error = error;
        return m_result;
    }
    void report(const QString& line) const
    {
        if (m_options.report)
            m_options.report(line);
    }

    bool copyFile(const QString& source, const QString& relative)
    {
        const QString target = m_root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // Links are followed: the bundle holds each library once, under the name programs ask for.
        if (!QFile::copy(QFileInfo(source).canonicalFilePath(), target)) {
            // QFile::copy does not overwrite an existing target, so a second copy to the same
            // relative name ends here.
            failed(QStringLiteral("cannot copy %1 to %2").arg(source, target));
            return false;
        }
        // System files are often read-only; the owner's write bit lets strip and patchelf change
        // the copy later.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
        return true;
    }

    // Only files added here are scanned for libraries and stripped; data files go through copyFile
    // alone.
    bool addElf(const QString& source, const QString& relative)
    {
        if (!copyFile(source, relative))
            return false;
        m_elves.append({source, relative});
        return true;
    }

    // Runs a tool; false (with the reason kept) when it fails.
    bool tool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        // Each tool gets ten minutes (600000 ms). A timeout, a crash or a non-zero exit code all
        // count as failure, with the tool's standard error in the message.
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            failed(QStringLiteral("%1 %2 failed: %3")
                       .arg(program, arguments.join(QLatin1Char(' ')),
                            process.errorString() + QLatin1Char(' ') +
                                QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
            return false;
        }
        if (output != nullptr)
            *output = process.readAllStandardOutput();
        return true;
    }

    // The libraries the files load, with the libraries those load, up to the ones a desktop has. Names
    // are resolved as the system's loader resolves them for the file that asks (ldd).
    bool addLibraries()
    {
        QSet<QString> bundled;
        // This is an index loop, not a range loop, because addElf appends to m_elves while it
        // runs. Each library added is scanned in turn later, so the search reaches libraries that
        // only other libraries need. The bundled set keeps a name from being copied twice.
        for (qsizetype next = 0; next < m_elves.size(); ++next) {
            const Elf file = m_elves[next];
            QByteArray needed;
            QByteArray resolved;
            // patchelf gives only the names this file asks for itself, while ldd lists the whole
            // resolved tree; the tree is used just to find paths.
            if (!tool(QStringLiteral("patchelf"), {QStringLiteral("--print-needed"), file.source}, &needed) ||
                !tool(QStringLiteral("ldd"), {file.source}, &resolved))
                return false;
            const QMap<QString, QString> where = lddPaths(resolved);
            for (const QByteArray& line : needed.split('\n')) {
                const QString name = QString::fromLocal8Bit(line.trimmed());
                if (name.isEmpty() || IsDesktopLibrary(name) || bundled.contains(name))
                    continue;
                // A name that ldd reports as not found never enters the map, so it ends up here.
                if (!where.contains(name)) {
                    failed(
                        QStringLiteral("%1 needs %2, which the system does not have").arg(file.source, name));
                    return false;
                }
                bundled.insert(name);
                if (!addElf(where.value(name), QStringLiteral("lib/") + name))
                    return false;
                ++m_result.libraries;
                // NSS loads its crypto modules by name from its own folder.
                if (name == QLatin1String("libnss3.so") && !addNssModules(where.value(name)))
                    return false;
            }
        }
        return true;
    }

    bool addNssModules(const QString& libnss)
    {
        // The modules sit beside the real file, so the folder is taken from the resolved path and
        // not from a link to it.
        const QString folder = QFileInfo(QFileInfo(libnss).canonicalFilePath()).absolutePath();
        for (const char* module : kNssModules) {
            const QString source = folder + QLatin1Char('/') + QLatin1String(module);
            // A module that this system's NSS does not have is skipped.
            if (!QFileInfo::exists(source))
                continue;
            if (!addElf(source, QStringLiteral("lib/") + QLatin1String(module)))
                return false;
            ++m_result.libraries;
        }
        return true;
    }

    static QMap<QString, QString> lddPaths(const QByteArray& output)
    {
        // Matches lines such as "libQt6Core.so.6 => /usr/lib/libQt6Core.so.6 (0x...)", keyed by
        // the first name. Lines without an absolute path, such as the vDSO's or one ending in "=>
        // not found", are left out.
        static const QRegularExpression line(QStringLiteral("^\\s*(\\S+) => (/\\S+) \\("));
        QMap<QString, QString> paths;
        for (const QByteArray& text : output.split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(text));
            if (m.hasMatch())
                paths.insert(m.captured(1), m.captured(2));
        }
        return paths;
    }

    // Qt WebEngine's resources (its developer tools left out: the launcher never opens them) and the
    // page's locales.
    bool addEngineData()
    {
        const QDir resources(QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources"));
        for (const QFileInfo& pak :
             resources.entryInfoList({QStringLiteral("*.pak"), QStringLiteral("*.dat")}, QDir::Files)) {
            if (pak.fileName().contains(QLatin1String("devtools")))
                continue;
            if (!copyFile(pak.filePath(), QStringLiteral("resources/") + pak.fileName()))
                return false;
        }
        const QString locales =
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtwebengine_locales/");
        // Every listed locale must exist; unlike a missing plugin, a missing locale fails the
        // build.
        for (const char* locale : kLocales) {
            if (!copyFile(locales + QLatin1String(locale),
                          QStringLiteral("translations/qtwebengine_locales/") + QLatin1String(locale)))
                return false;
        }
        return true;
    }

    bool addFonts()
    {
        for (const char* font : kFonts) {
            if (!copyFile(QLatin1String(kFontFolder) + QLatin1Char('/') + QLatin1String(font),
                          QStringLiteral("fonts/") + QLatin1String(font)))
                return false;
        }
        // Both font files are required, while the licence is copied only where the system has it.
        return !QFileInfo::exists(QLatin1String(kFontLicence)) ||
               copyFile(QLatin1String(kFontLicence), QStringLiteral("fonts/COPYING.fonts-wine"));
    }

    bool writeText(const QString& relative, const QByteArray& text)
    {
        // writeText creates no folders; libexec/ exists because QtWebEngineProcess was copied
        // there before writeSettings runs.
        QSaveFile file(m_root + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            failed(QStringLiteral("cannot write %1").arg(file.fileName()));
            return false;
        }
        return true;
    }

    // qt.conf points Qt at the bundle's plugins, helper program, resources and locales, relative to the
    // program that reads it; the engine's sub-process program reads its own beside it.
    bool writeSettings()
    {
        const QByteArray paths =
            "Libraries=lib\nPlugins=plugins\nLibraryExecutables=libexec\nData=.\nTranslations=translations\n";
        // Both files name the same relative paths and differ only in Prefix: from libexec/ the
        // prefix .. leads back to the bundle's root, so the paths resolve to the same folders.
        return writeText(QStringLiteral("qt.conf"), "[Paths]\nPrefix=.\n" + paths) &&
               writeText(QStringLiteral("libexec/qt.conf"), "[Paths]\nPrefix=..\n" + paths) &&
               writeText(QLatin1String(bundle::kMarkerFile),
                         "[BUNDLE]\nVERSION=" + m_result.version.toLatin1() + "\n");
    }

    // Every file loads its libraries from the bundle's lib/ by a path relative to itself.
    bool stripAndRelocate()
    {
        report(QStringLiteral("stripping and relocating %1 files").arg(m_elves.size()));
        for (const Elf& file : m_elves) {
            const QString path = m_root + QLatin1Char('/') + file.relative;
            // Depth is the number of folders above the file. For example,
            // plugins/platforms/libqxcb.so has depth 2 and gets $ORIGIN/../../lib,
            // libexec/QtWebEngineProcess gets $ORIGIN/../lib and QZGlobalLauncher gets
            // $ORIGIN/lib. Files under lib/ keep plain $ORIGIN, because their libraries sit beside
            // them.
            const int depth = static_cast<int>(file.relative.count(QLatin1Char('/')));
            QString runPath = QStringLiteral("$ORIGIN");
            if (!file.relative.startsWith(QLatin1String("lib/")))
                runPath +=
                    depth == 0 ? QStringLiteral("/lib") : QStringLiteral("/..").repeated(depth) + "/lib";
            // --strip-unneeded keeps the symbols that dynamic linking needs, so stripped libraries
            // still load.
            if (!tool(QStringLiteral("strip"), {QStringLiteral("--strip-unneeded"), path}) ||
                !tool(QStringLiteral("patchelf"), {QStringLiteral("--set-rpath"), runPath, path}))
                return false;
        }
        return true;
    }

    bool writeManifest()
    {
        const QFileInfo archive(m_options.archive);
        // The manifest goes beside the archive, not into the bundle, and names the archive by its
        // file name only.
        const QString manifest = archive.absolutePath() + QStringLiteral("/launcher.bundle");
        QSaveFile file(manifest);
        const QByteArray text = "[BUNDLE]\nVERSION=" + m_result.version.toLatin1() +
                                "\nARCHIVE=" + archive.fileName().toUtf8() +
                                "\nSIZE=" + QByteArray::number(m_result.archiveBytes) + "\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            failed(QStringLiteral("cannot write %1").arg(manifest));
            return false;
        }
        return true;
    }

    void countFiles()
    {
        // Hidden files are counted, but the launcher link lies in OUT, outside m_root, so it is
        // not.
        QDirIterator it(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++m_result.files;
            m_result.bytes += static_cast<uint64_t>(it.fileInfo().size());
        }
    }

    struct Elf {
        QString source;
        QString relative;
    };
    // Held by reference, so the options must outlive the writer; they do in BuildBundle, where the
    // writer is a temporary.
    const BundleOptions& m_options;
    BundleResult m_result;
    QString m_root;
    QList<Elf> m_elves;
};

} // namespace

// The pattern is anchored at both ends and requires .so followed by any number of numeric
// suffixes. For example, libX11.so.6 and libz.so.1 match, but libzstd.so.1 does not, since libz
// must be followed directly by .so. Only the name is checked, not the version the file carries.
bool IsDesktopLibrary(const QString& soname)
{
    // The C library and the loader; libstdc++ and libgcc_s pinned at GCC 12's (GLIBCXX_3.4.30); the X11,
    // xcb and Wayland client libraries with the keyboard map; GL; fontconfig and freetype with the
    // libraries they load themselves (expat, zlib, libpng, brotli); D-Bus.
    static const QRegularExpression desktop(QStringLiteral(
        "^(ld-linux-x86-64|libc|libm|libdl|libpthread|librt|libresolv|libutil|libanl|libstdc\\+\\+|libgcc_s"
        "|libX[A-Za-z0-9-]*|libxcb[a-z0-9-]*|libxkbcommon(-x11)?|libxkbfile|libxshmfence|libSM|libICE"
        "|libwayland-(client|cursor|egl)"
        "|libGL|libEGL|libGLX|libGLdispatch|libOpenGL|libGLESv2|libgbm|libdrm|libvulkan"
        "|libfontconfig|libfreetype|libexpat|libz|libpng16|libbrotli(common|dec)|libdbus-1)\\.so(\\.[0-9]+)*"
        "$"));
    return desktop.match(soname).hasMatch();
}

BundleResult BuildBundle(const BundleOptions& options)
{
    return BundleWriter(options).run();
}
