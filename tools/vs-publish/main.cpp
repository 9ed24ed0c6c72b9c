// vs-publish: the publisher's tool-kit. Each subcommand makes one thing the content server serves.

#include "ArchiveSealer.h"
#include "Bundle.h"
#include "ContainerBuilder.h"
#include "DemoSite.h"
#include "EdgeConfig.h"
#include "FailureLog.h"
#include "FileListWriter.h"
#include "ProgressBar.h"
#include "Release.h"
#include "Signing.h"
#include "launcher/base/ProgramVersion.h"
#include "launcher/patch/PatchCodec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

// One subcommand: summary is printed by usage and set as the parser's description, options
// registers its options on a fresh parser before parsing, and run gets the parsed options and
// returns the exit code.
struct Command {
    const char* summary;
    std::function<void(QCommandLineParser&)> options;
    std::function<int(const QCommandLineParser&)> run;
};

// Prints to stderr with the tool's prefix and returns 1, so runners can return fail(...) for a
// failure after valid options; usage errors return 2 instead.
int fail(const QString& message)
{
    std::fprintf(stderr, "vs-publish: %s\n", message.toUtf8().constData());
    return 1;
}

// Stops at the first missing option and names it; fail's 1 is dropped because every caller returns
// 2 for a usage error.
bool require(const QCommandLineParser& parser, const QStringList& names)
{
    for (const QString& name : names) {
        if (!parser.isSet(name)) {
            fail(QStringLiteral("--%1 is required").arg(name));
            return false;
        }
    }
    return true;
}

// A whole number from low to high for an option, if it is given. False (with a message) for anything else.
bool readCount(const QCommandLineParser& p, const QString& name, int low, int high, std::optional<int>& value)
{
    // An absent option leaves value untouched, so the caller's nullopt or default survives.
    if (!p.isSet(name))
        return true;
    bool ok = false;
    // toInt fails on text such as 5x or a number beyond int's range; a number outside low to high
    // is refused too, with the given text echoed.
    const int number = p.value(name).toInt(&ok);
    if (!ok || number < low || number > high) {
        std::fprintf(stderr, "--%s must be a number from %d to %d, not \"%s\"\n", qPrintable(name), low, high,
                     qPrintable(p.value(name)));
        return false;
    }
    value = number;
    return true;
}

// --level: zstd's levels 1 to 22.
bool readLevel(const QCommandLineParser& p, int& level)
{
    std::optional<int> value;
    if (!readCount(p, "level", 1, 22, value))
        return false;
    // Without --level the level the caller's options already hold stays.
    level = value.value_or(level);
    return true;
}

// Builds one patch from --old to --new into --out, showing each file on the progress bar, then
// prints the added, changed and removed counts.
int runPatch(const QCommandLineParser& p)
{
    if (!require(p, {"old", "new", "out"}))
        return 2;
    ProgressBar bar;
    PatchBuildOptions options;
    options.comment = p.value("comment");
    options.notice = p.value("notice");
    if (!readLevel(p, options.level))
        return 2;
    options.progress = [&bar](int done, int all, const QString& path) {
        // Percent of files done; a build with no files shows 100 rather than dividing by zero, and
        // done == all tells the bar to finish its line.
        bar.update(all == 0 ? 100 : done * 100 / all, path, done == all);
    };
    const PatchBuildResult result = BuildPatch(p.value("old"), p.value("new"), p.value("out"), options);
    // The bar's line is ended before any message, so the result or the error starts on a fresh
    // line.
    bar.finishLine();
    if (!result.ok)
        return fail(result.error);
    std::printf("patch %s: %d added, %d changed, %d removed\n", qPrintable(p.value("out")), result.added,
                result.changed, result.removed);
    return 0;
}

int runSeal(const QCommandLineParser& p)
{
    if (!require(p, {"dir"}))
        return 2;
    const SealResult result = SealArchives(p.value("dir"));
    if (!result.ok)
        return fail(result.error);
    // sealed is a list of the archives sealed; only its size is printed.
    std::printf("sealed %lld archives\n", static_cast<long long>(result.sealed.size()));
    return 0;
}

// applyCallback is a plain function and Apply is given no context for it, so the bar and the
// current file name live here; runApply sets g_applyBar before Apply runs, and the callback
// dereferences it.
ProgressBar* g_applyBar = nullptr;
QString g_applyFile;

int applyCallback(int id, void* parameter, void*)
{
    using namespace patchengine;
    if (id == NOTIFY_FILE_BEGIN && parameter != nullptr)
        g_applyFile = QString::fromUtf16(static_cast<const char16_t*>(parameter));
    if (id == NOTIFY_PROGRESS) {
        const auto* progress = static_cast<PatchProgress*>(parameter);
        // progress->patch counts in units of kProgressScale; multiplying by 100 and dividing by
        // the scale gives the bar's percent.
        g_applyBar->update(static_cast<int>(progress->patch * 100 / kProgressScale), g_applyFile);
    }
    if (id == NOTIFY_ERROR) {
        const auto* m = static_cast<PatchMessage*>(parameter);
        // Ends the bar's line first so the engine's message and detail are not written over it;
        // the error notice is answered with 1.
        g_applyBar->finishLine();
        std::fprintf(stderr, "%s: %s\n", qPrintable(QString::fromUtf16(m->message)),
                     qPrintable(QString::fromUtf16(m->detail)));
        return 1;
    }
    return id == 16 || id == 17 ? 2 : 0;
}

int runApply(const QCommandLineParser& p)
{
    using namespace patchengine;
    if (!require(p, {"patch", "dir"}))
        return 2;
    ProgressBar bar;
    g_applyBar = &bar;
    FileSet* set = nullptr;
    // The file set holds the one patch given; the context and the set exist only when it opened,
    // and are released after Apply, the context first.
    int result = OpenFileSet({p.value("patch")}, 1, &set);
    if (result == PATCH_OK) {
        EngineContext* context = CreateContext();
        SetMemoryBudget(context, 25, 0, 0);
        result = Apply(context, set, p.value("dir"), 0, 0, 0, 256, 256, &applyCallback, nullptr);
        // The timings are read while the context still exists, before DestroyContext.
        const ApplyTimes t = LastApplyTimes(context);
        if (p.isSet("times")) {
            // The clock's seconds, then the processor's of the applying thread.
            for (const auto& [label, of] :
                 {std::pair{"apply_times", &StepTime::wall}, std::pair{"apply_cpu", &StepTime::cpu}})
                std::fprintf(
                    stderr,
                    "%s check=%.3f read=%.3f decode=%.3f filter=%.3f digest=%.3f write=%.3f sync=%.3f\n",
                    label, t.check.*of, t.read.*of, t.decode.*of, t.filter.*of, t.digest.*of, t.write.*of,
                    t.sync.*of);
        }
        DestroyContext(context);
        FreeFileSet(set);
    }
    // The bar is driven to 100 and closed on failure too, so the error printed next starts on its
    // own line.
    bar.update(100, QStringLiteral("done"), true);
    bar.finishLine();
    // Any engine code other than PATCH_OK, from OpenFileSet or from Apply, is reported with its
    // number.
    if (result != PATCH_OK)
        return fail(QStringLiteral("the patch was not applied (engine error %1)").arg(result));
    return 0;
}

int runContainer(const QCommandLineParser& p)
{
    if (!require(p, {"in", "version", "out"}))
        return 2;
    bool ok = false;
    // toUInt refuses text such as -1 or v2, which ends with the message below; an accepted value
    // goes to BuildContainer unchanged.
    const uint version = p.value("version").toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--version takes a whole number"));
    ProgressBar bar;
    const ContainerBuildResult result =
        BuildContainer(p.value("in"), version, p.value("out"), [&bar](uint64_t done, uint64_t total) {
            // Shows the percent of bytes and the whole MiB written so far: done at 5,242,880 shows
            // 5 MiB.
            bar.update(total == 0 ? 100 : static_cast<int>(done * 100 / total),
                       QStringLiteral("%1 MiB").arg(done >> 20), done == total);
        });
    bar.finishLine();
    if (!result.ok)
        return fail(result.error);
    std::printf("container %s: version %u, %d files, %llu bytes\n", qPrintable(p.value("out")), version,
                result.files, static_cast<unsigned long long>(result.bytes));
    return 0;
}

// Writes the file list of --in to --out and prints its folder and file counts.
int runFileList(const QCommandLineParser& p)
{
    if (!require(p, {"in", "out"}))
        return 2;
    const FileListResult result = WriteFileList(p.value("in"), p.value("out"));
    if (!result.ok)
        return fail(result.error);
    std::printf("file list %s: %d folders, %d files\n", qPrintable(p.value("out")), result.folders,
                result.files);
    return 0;
}

int runKeygen(const QCommandLineParser& p)
{
    if (!require(p, {"out-dir"}))
        return 2;
    // On success the output is the public key's hex, printed for the publisher; the private key
    // stays only in the file in --out-dir.
    const SigningResult result = GenerateUpdateKeys(p.value("out-dir"));
    if (!result.ok)
        return fail(result.error);
    std::printf("public key %s (keep update-private.key off every server)\n", qPrintable(result.output));
    return 0;
}

int runSign(const QCommandLineParser& p)
{
    if (!require(p, {"key", "file"}))
        return 2;
    // Writes FILE.sig beside --file and prints its path.
    const SigningResult result = SignUpdateFile(p.value("key"), p.value("file"));
    if (!result.ok)
        return fail(result.error);
    std::printf("signature %s\n", qPrintable(result.output));
    return 0;
}

int runVersion(const QCommandLineParser& p)
{
    if (!require(p, {"file"}))
        return 2;
    // The ProductVersion string from the program's embedded version data; empty means the program
    // has none, else it is printed in normalized form.
    const QString version = GetFileVersionString(p.value("file"), QStringLiteral("ProductVersion"));
    if (version.isEmpty())
        return fail(QStringLiteral("%1 carries no product version").arg(p.value("file")));
    std::printf("%s\n", qPrintable(NormalizeVersionText(version)));
    return 0;
}

int runSite(const QCommandLineParser& p)
{
    if (!require(p, {"out", "port"}))
        return 2;
    // Without --game the demo game is looked for relative to this tool's own folder, in
    // ../demo/vs-demo-game.
    const QString game =
        p.isSet("game") ? p.value("game")
                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../demo/vs-demo-game");
    const bool https = p.isSet("https");
    // The port is passed as a number, and the address printed below echoes the port text as given.
    const DemoSiteResult result = BuildDemoSite(p.value("out"), p.value("port").toInt(), game, https);
    if (!result.ok)
        return fail(result.error);
    std::printf("demo site in %s for %s://127.0.0.1:%s\n", qPrintable(p.value("out")),
                https ? "https" : "http", qPrintable(p.value("port")));
    return 0;
}

int runMaintenance(const QCommandLineParser& p)
{
    if (!require(p, {"out", "state"}))
        return 2;
    // The state is compared in lower case, so ON and Off are accepted; the message below prints
    // the lowered form.
    const QString state = p.value("state").toLower();
    if (state != QLatin1String("on") && state != QLatin1String("off"))
        return fail(QStringLiteral("--state is on or off, not %1").arg(p.value("state")));
    const DemoSiteResult result = SetDemoMaintenance(p.value("out"), state == QLatin1String("on"));
    if (!result.ok)
        return fail(result.error);
    std::printf("maintenance %s in %s\n", qPrintable(state), qPrintable(p.value("out")));
    return 0;
}

int runRelease(const QCommandLineParser& p)
{
    if (!require(p, {"versions", "out", "url"}))
        return 2;
    ProgressBar bar;
    ReleaseOptions options;
    options.versionsFolder = p.value("versions");
    options.outFolder = p.value("out");
    options.url = p.value("url");
    options.run32 = p.value("run32");
    options.run64 = p.value("run64");
    // revert-to goes through an optional because ReleaseOptions::revertTo is an int where 0 means
    // none; the range starts at 1 so 0 cannot be given.
    std::optional<int> revertTo;
    // The chain stops at the first option that is out of range, after readCount has printed its
    // message.
    if (!readLevel(p, options.patchLevel) || !readCount(p, "direct", 0, 1000, options.direct) ||
        !readCount(p, "rollout", 0, 100, options.rollout) ||
        !readCount(p, "revert-to", 1, INT32_MAX, revertTo))
        return 2;
    options.revertTo = revertTo.value_or(0);
    // Without --mirror, mirrors stays unset and the last release's mirrors are kept; a single
    // --mirror none gives an empty list, no mirror; any other values are the list as given.
    if (p.isSet("mirror")) {
        const QStringList given = p.values("mirror");
        options.mirrors = given == QStringList{QStringLiteral("none")} ? QStringList() : given;
    }
    options.progress = [&bar](const QString& step, uint64_t done, uint64_t total) {
        // The container step counts bytes, shown through FormatBytes; every other step counts
        // files.
        const QString amount = step == QLatin1String("container")
                                   ? QStringLiteral("%1 of %2").arg(FormatBytes(done), FormatBytes(total))
                                   : QStringLiteral("%1 of %2 files").arg(done).arg(total);
        bar.update(total == 0 ? 100 : static_cast<int>(done * 100 / total),
                   step + QStringLiteral("  ") + amount, done == total);
    };
    options.report = [&bar](const QString& line) {
        // Ends any progress line before the report so the two never share a line; the flush shows
        // each line while the long build runs.
        bar.finishLine();
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    const ReleaseResult result = BuildRelease(options);
    bar.finishLine();
    if (!result.ok)
        return fail(result.error);
    // announced differs from newest only during a staged rollout, when the version before the
    // newest is still the one announced.
    if (result.announced != result.newest)
        std::printf("version %d goes to %d %% of the players (the launchers whose bucket lies below); the "
                    "others and older launchers stay at version %d\n",
                    result.newest, result.rollout, result.announced);
    // The same absolute out folder is printed twice: once for nginx -c and once for
    // DefaultService.ini.
    std::printf(
        "release of version %d in %s (%d built, %d kept); serve it with nginx -c %s/nginx.conf and give "
        "players %s/DefaultService.ini\n",
        result.newest, qPrintable(options.outFolder), static_cast<int>(result.built.size()),
        static_cast<int>(result.kept.size()), qPrintable(QFileInfo(options.outFolder).absoluteFilePath()),
        qPrintable(QFileInfo(options.outFolder).absoluteFilePath()));
    return 0;
}

int runBundle(const QCommandLineParser& p)
{
    if (!require(p, {"out"}))
        return 2;
    BundleOptions options;
    options.outFolder = p.value("out");
    options.archive = p.value("archive");
    // The defaults are paths fixed when this tool was built, from VS_BUILT_LAUNCHER and
    // VS_BUILT_HELPER.
    options.launcher = p.isSet("launcher") ? p.value("launcher") : QStringLiteral(VS_BUILT_LAUNCHER);
    options.helper = p.isSet("helper") ? p.value("helper") : QStringLiteral(VS_BUILT_HELPER);
    // Without --level the archive keeps the level BundleOptions starts with.
    if (!readLevel(p, options.level))
        return 2;
    options.report = [](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    const BundleResult result = BuildBundle(options);
    if (!result.ok)
        return fail(result.error);
    std::printf("bundle of launcher %s in %s: %d files (%d libraries), %s (%llu bytes)\n",
                qPrintable(result.version), qPrintable(result.folder), result.files, result.libraries,
                qPrintable(FormatBytes(result.bytes)), static_cast<unsigned long long>(result.bytes));
    // An empty --archive means no archive was asked for, so only the folder is reported.
    if (!options.archive.isEmpty())
        std::printf("archive %s: %s (%llu bytes); sign it with vs-publish sign\n",
                    qPrintable(options.archive), qPrintable(FormatBytes(result.archiveBytes)),
                    static_cast<unsigned long long>(result.archiveBytes));
    return 0;
}

int runReport(const QCommandLineParser& p)
{
    if (!require(p, {"log"}))
        return 2;
    QFile log(p.value("log"));
    if (!log.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(p.value("log"), log.errorString()));
    // The whole log is read at once; ReadFailureReports parses it and the table goes to stdout.
    std::printf("%s", FormatFailureTable(ReadFailureReports(log.readAll())).toUtf8().constData());
    return 0;
}

int runNginxConf(const QCommandLineParser& p)
{
    if (!require(p, {"root", "port"}))
        return 2;
    // The default prefix is the nginx folder beside --root, ../nginx from it.
    const QString prefix = p.isSet("prefix") ? p.value("prefix") : p.value("root") + "/../nginx";
    // nginx writes its pid, logs and temporary files there and does not create the folder itself.
    if (!QDir().mkpath(prefix))
        return fail(QStringLiteral("cannot create %1").arg(prefix));
    // The configuration goes to stdout, not to a file; only the prefix folder is created on disk.
    std::printf("%s",
                ContainerNginxConfig(p.value("root"), p.value("port").toInt(), prefix).toUtf8().constData());
    return 0;
}

int runEdgeConf(const QCommandLineParser& p)
{
    if (!require(p, {"origin", "port", "cache", "max-size", "out"}))
        return 2;
    EdgeOptions options;
    options.origin = p.value("origin");
    options.originCa = p.value("origin-ca");
    bool number = false;
    // A port that is not a number is passed on as 0.
    options.port = p.value("port").toInt(&number);
    if (!number)
        options.port = 0;
    options.listen = p.value("listen");
    options.cacheDir = p.value("cache");
    options.maxSize = p.value("max-size");
    const EdgeConfigResult result = BuildEdgeConfig(options);
    if (!result.ok)
        return fail(result.error);
    QSaveFile out(p.value("out"));
    const QByteArray bytes = result.config.toUtf8();
    // QSaveFile commits only after every byte was written, so a short write leaves any earlier
    // --out file as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(QStringLiteral("cannot write %1").arg(p.value("out")));
    std::printf("edge for %s in %s: run it with nginx -c %s\n", qPrintable(options.origin),
                qPrintable(QFileInfo(options.cacheDir).absoluteFilePath()),
                qPrintable(QFileInfo(p.value("out")).absoluteFilePath()));
    return 0;
}

// A std::map keyed by command name, so usage lists the commands in alphabetical order and main
// looks up args[1] exactly.
std::map<QString, Command> commands()
{
    return {
        {"patch",
         {"build a patch between two folders",
          [](QCommandLineParser& p) {
              p.addOption({"old", "The folder of the older version.", "DIR"});
              p.addOption({"new", "The folder of the newer version.", "DIR"});
              p.addOption({"out", "The patch file to write.", "FILE"});
              p.addOption({"comment", "A comment stored in the patch.", "TEXT"});
              p.addOption({"notice", "A rights notice stored in the patch.", "TEXT"});
              p.addOption({"level",
                           "zstd level, 1 to 22, for every segment (default: chosen for each segment: "
                           "9 for data that moved whole, a deep search for rewritten program code).",
                           "N"});
          },
          runPatch}},
        {"container",
         {"write the client container of a folder",
          [](QCommandLineParser& p) {
              p.addOption({"in", "The client folder.", "DIR"});
              p.addOption({"version", "The client version number.", "N"});
              p.addOption({"out", "The container file to write.", "FILE"});
          },
          runContainer}},
        {"filelist",
         {"write the file list (filecheck.dat) of a folder",
          [](QCommandLineParser& p) {
              p.addOption({"in", "The client folder.", "DIR"});
              p.addOption({"out", "The list file to write.", "FILE"});
          },
          runFileList}},
        {"keygen",
         {"make the key pair that signs launcher updates",
          [](QCommandLineParser& p) {
              p.addOption({"out-dir", "Where to write the two key files.", "DIR"});
          },
          runKeygen}},
        {"sign",
         {"sign a launcher file (writes FILE.sig)",
          [](QCommandLineParser& p) {
              p.addOption({"key", "The private key file.", "PRIVATE"});
              p.addOption({"file", "The launcher file.", "FILE"});
          },
          runSign}},
        {"version",
         {"print the product version embedded in a program",
          [](QCommandLineParser& p) {
              p.addOption({"file", "The program file.", "FILE"});
          },
          runVersion}},
        {"site",
         {"generate the demo publisher's site",
          [](QCommandLineParser& p) {
              p.addOption({"out", "The folder to fill.", "DIR"});
              p.addOption({"port", "The loopback port the site is served on.", "PORT"});
              p.addOption(
                  {"game", "The demo game program (default: the one built beside this tool).", "FILE"});
              // A flag with no value name: its presence alone turns TLS on.
              p.addOption({"https", "Serve the site over TLS with the certificate put into OUT/tls/site.crt "
                                    "and OUT/tls/site.key."});
          },
          runSite}},
        {"maintenance",
         {"turn the demo site's maintenance on or off (both regions)",
          [](QCommandLineParser& p) {
              p.addOption({"out", "The demo site's folder (as given to site --out).", "DIR"});
              p.addOption({"state", "on: PLAY shows the maintenance text; off: the game starts.", "on|off"});
          },
          runMaintenance}},
        {"release",
         {"build a whole publisher site from a folder of version folders",
          [](QCommandLineParser& p) {
              p.addOption({"versions", "The folder with one folder per version: 1/, 2/, 3/, ...", "DIR"});
              p.addOption({"out", "The site folder to fill (reruns build only what is new).", "SITE"});
              p.addOption({"url", "Where players reach the site: http://HOST[:PORT].", "URL"});
              p.addOption(
                  {"run32", "The 32-bit game program (default: the one executable in bin/).", "NAME"});
              p.addOption(
                  {"run64", "The 64-bit game program (default: the one executable in bin64/).", "NAME"});
              p.addOption({"level",
                           "zstd level of the patches built, 1 to 22 (default: chosen for each segment: 9 "
                           "for data that moved whole, a deep search for rewritten program code).",
                           "N"});
              p.addOption({"direct",
                           "Also build direct patches from each of the K versions before the newest to the "
                           "newest, for players several versions behind (default: as the last release).",
                           "K"});
              p.addOption({"rollout",
                           "Offer the newest version to this share of the players only (0 halts a rollout, "
                           "100 ends it; default: the share it has).",
                           "PERCENT"});
              p.addOption({"revert-to",
                           "Publish a new version with version N's files, for everyone: a bad release is "
                           "undone by an ordinary patch.",
                           "N"});
              // Repeatable: each --mirror adds one value, read back with values().
              p.addOption({"mirror",
                           "Another server with a copy of SITE/www that launchers also fetch the game from "
                           "(repeatable; none: no mirror; default: the mirrors of the last release). Old "
                           "launchers use only --url.",
                           "http[s]://HOST[:PORT][/PATH]"});
          },
          runRelease}},
        {"bundle",
         {"copy the launcher with everything it loads into a folder players can run anywhere",
          [](QCommandLineParser& p) {
              p.addOption({"out", "The folder to fill (empty or new).", "DIR"});
              p.addOption({"archive",
                           "Also write the bundle as one .tar.zst archive, with its update "
                           "manifest launcher.bundle beside it.",
                           "FILE"});
              p.addOption(
                  {"launcher", "The launcher program (default: the one built with this tool).", "FILE"});
              p.addOption({"helper", "Its browser helper (default: the one built with this tool).", "FILE"});
              p.addOption({"level", "zstd level of the archive, 1 to 22 (default 19).", "N"});
          },
          runBundle}},
        {"report",
         {"count the launchers' failure reports in a web server's access log",
          [](QCommandLineParser& p) {
              p.addOption(
                  {"log", "The access log of the server REPORT_URL names (combined format).", "FILE"});
          },
          runReport}},
        {"nginx-conf",
         {"print an nginx configuration that serves a folder with the container query",
          [](QCommandLineParser& p) {
              p.addOption({"root", "The folder to serve.", "DIR"});
              p.addOption({"port", "The loopback port.", "PORT"});
              p.addOption({"prefix", "Where nginx keeps its pid, logs and temporary files.", "DIR"});
          },
          runNginxConf}},
        {"edge-conf",
         {"write the nginx configuration of a caching edge in front of the origin",
          [](QCommandLineParser& p) {
              p.addOption({"origin",
                           "Where the edge fetches what it has not cached: http://HOST[:PORT][/PATH] "
                           "or https://....",
                           "URL"});
              p.addOption({"origin-ca",
                           "The authority (PEM) an https origin's certificate leads to (default: the "
                           "system's).",
                           "FILE"});
              p.addOption({"port", "The port players reach the edge on.", "PORT"});
              p.addOption({"listen", "The address the edge listens on (default: every address).", "ADDRESS"});
              p.addOption({"cache", "The edge's folder: its cache, logs, pid and temporary files.", "DIR"});
              p.addOption({"max-size", "The cache's size limit: 500g, 800m, ...", "SIZE"});
              p.addOption({"out", "The nginx configuration to write (nginx -c FILE runs it).", "FILE"});
          },
          runEdgeConf}},
        {"seal-archives",
         {"write the checksums of the data archives and their index",
          [](QCommandLineParser& p) {
              p.addOption({"dir", "The folder with the JRD*.JRC archives.", "DIR"});
          },
          runSeal}},
        {"apply",
         {"apply a patch to a folder",
          [](QCommandLineParser& p) {
              p.addOption({"patch", "The patch file.", "FILE"});
              p.addOption({"dir", "The folder to patch.", "DIR"});
              // A flag: when set, runApply prints the wall and processor times of each step on
              // stderr.
              p.addOption({"times", "Print where the time went (on the error output)."});
          },
          runApply}},
    };
}

void usage(const std::map<QString, Command>& all, std::FILE* out)
{
    // usage goes to stdout when help was asked for and to stderr after a missing or wrong command.
    std::fprintf(out, "usage: vs-publish COMMAND [options]   (vs-publish COMMAND --help for its options)\n");
    for (const auto& [name, command] : all)
        std::fprintf(out, "  %-16s %s\n", qPrintable(name), command.summary);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vs-publish"));
    const auto all = commands();
    QStringList args = QCoreApplication::arguments();
    // --help and --version count only as the sole argument; after a command they go to that
    // command's parser.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        usage(all, stdout);
        return 0;
    }
    if (args.size() == 2 && args[1] == "--version") {
        // Reads the ProductVersion embedded in this tool's own program file.
        std::printf("vs-publish %s\n", qPrintable(NormalizeVersionText(GetFileVersionString(
                                           QCoreApplication::applicationFilePath(), "ProductVersion"))));
        return 0;
    }
    // No command or an unknown one is a usage error, exit code 2, with the command list on stderr.
    if (args.size() < 2 || !all.count(args[1])) {
        if (args.size() >= 2)
            std::fprintf(stderr, "vs-publish: unknown command '%s'\n", qPrintable(args[1]));
        usage(all, stderr);
        return 2;
    }
    const QString name = args[1];
    const Command& command = all.at(name);
    // The command name is removed so the parser sees the program name followed by the command's
    // options; parse takes the first entry as the program name.
    args.removeAt(1);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    // Registered before the command's own options, so it heads the help list and works for every
    // command.
    parser.addOption({{"h", "help"}, "Show this help."});
    command.options(parser);
    // Unknown options or a missing option value fail here with Qt's message and exit code 2.
    if (!parser.parse(args)) {
        std::fprintf(stderr, "vs-publish %s: %s\n(vs-publish %s --help lists its options)\n",
                     qPrintable(name), qPrintable(parser.errorText()), qPrintable(name));
        return 2;
    }
    if (parser.isSet("help")) {
        // Qt's first line names the program alone; the usage names the command too.
        const QString help = parser.helpText();
        std::printf("Usage: vs-publish %s [options]\n%s", qPrintable(name),
                    qPrintable(help.section(QLatin1Char('\n'), 1)));
        return 0;
    }
    // Every command takes options only, so any bare word is a usage error.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vs-publish %s: unexpected argument '%s'\n", qPrintable(name),
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    return command.run(parser);
}
