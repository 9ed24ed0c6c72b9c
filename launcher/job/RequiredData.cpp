/*
 * Reads the rollout, direct-patch and mirror sections of a Config.ini into RequiredData, logging
 * each entry it refuses and going on without it. Every number must be plain digits, and mirrors
 * must pass CheckMirrorSetting. NoteMissingContentHost reports a recorded content-host problem
 * only when no root address was found.
 */
#include "launcher/job/RequiredData.h"

#include "launcher/base/FailureCause.h"
#include "launcher/base/IniDocument.h"
#include "launcher/base/LogFile.h"
#include "launcher/net/HostPool.h"

#include <QRegularExpression>
#include <optional>

namespace {

// A whole decimal number without sign or anything after it.
std::optional<int32_t> wholeNumber(const QString& text)
{
    // At most nine digits, so toInt cannot overflow: 999999999 is the largest value; a sign, inner
    // blanks or a decimal point fail the match.
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,9}$"));
    if (!kDigits.match(ini::trimBlanks(text)).hasMatch())
        return std::nullopt;
    return ini::trimBlanks(text).toInt();
}

RolloutSetting readRollout(const IniDocument& config)
{
    const QString section = QStringLiteral("ROLLOUT");
    const std::optional<int32_t> version =
        wholeNumber(config.value(section, QStringLiteral("VERSION")).value_or(QString()));
    const std::optional<int32_t> percent =
        wholeNumber(config.value(section, QStringLiteral("PERCENT")).value_or(QString()));
    // Neither key given means no rollout, without a log line.
    if (!version && !percent)
        return {};
    // Only one of the two keys, a version of 0 or a percent over 100 is refused; a percent of 0 is
    // taken.
    if (!version || *version == 0 || !percent || *percent > 100) {
        LogWrite(
            QStringLiteral("Config.ini: the rollout needs a VERSION and a PERCENT from 0 to 100; ignored."));
        return {};
    }
    return {*version, *percent};
}

std::map<int32_t, QList<int32_t>> readDirectPatches(const IniDocument& config)
{
    static const QRegularExpression kPair(QStringLiteral("^([0-9]{1,9})-([0-9]{1,9})$"));
    std::map<int32_t, QList<int32_t>> patches;
    const QString list =
        config.value(QStringLiteral("DIRECT"), QStringLiteral("PATCHES")).value_or(QString());
    int count = 0;
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch pair = kPair.match(ini::trimBlanks(item));
        // An item that does not match gets 0 as its start, which the check below refuses.
        const int32_t from = pair.hasMatch() ? pair.captured(1).toInt() : 0;
        const int32_t to = pair.hasMatch() ? pair.captured(2).toInt() : 0;
        // The target must skip at least one version: "5-6" and "7-5" are refused, "5-7" is kept.
        if (from == 0 || to <= from + 1) {
            LogWrite(
                QStringLiteral("Config.ini: direct patch '%1' does not skip a version; left out.").arg(item));
            continue;
        }
        // Only accepted items count, duplicates included; the first one past kMaxDirectPatches
        // ends the list.
        if (++count > kMaxDirectPatches)
            break;
        // Keyed by target version, so "3-7,5-7" gives 7 two starts; a repeated pair is kept once.
        if (!patches[to].contains(from))
            patches[to].append(from);
    }
    return patches;
}

// URL1, URL2, ... up to the first number missing. A mirror is outside input: only a plain web address is
// taken, so that it can decide nothing but where the bytes come from.
QStringList readMirrors(const IniDocument& config)
{
    QStringList mirrors;
    // URL1 up to URL(kMaxHosts - 1) are looked at, no more.
    for (int n = 1; n < HostPool::kMaxHosts; ++n) {
        const std::optional<QString> value =
            config.value(QStringLiteral("MIRROR"), QStringLiteral("URL%1").arg(n));
        // A missing number ends the list: with URL1 and URL3 but no URL2, only URL1 is read; a
        // refused mirror does not end it.
        if (!value)
            break;
        const QString mirror = ini::trimBlanks(*value);
        if (const QString problem = CheckMirrorSetting(mirror); !problem.isEmpty()) {
            LogWrite(
                QStringLiteral("Config.ini: mirror URL%1 '%2' is left out: %3").arg(n).arg(mirror, problem));
            continue;
        }
        mirrors << mirror;
    }
    return mirrors;
}

} // namespace

void ReadReleaseSections(const IniDocument& config, RequiredData& data)
{
    data.rollout = readRollout(config);
    data.directPatches = readDirectPatches(config);
    data.mirrors = readMirrors(config);
}

bool RequiredData::NoteMissingContentHost() const
{
    // With a root address, or with no problem recorded, there is nothing to report and the caller
    // goes on.
    if (!rootUrl.isEmpty() || contentHostProblem.isEmpty())
        return false;
    NoteFailureCause(contentHostProblem);
    return true;
}
