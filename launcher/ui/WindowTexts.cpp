/*
 * Turns byte counts, speeds and times into label text, picks each skinned button's picture strip
 * and spoken name by language, and builds the page address with its language query. Every language
 * choice follows one test: French, German, and English for any other value. The StartAddress
 * functions only add or strip the three queries that LanguageQuery gives.
 */
#include "launcher/ui/WindowTexts.h"

#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/net/TransferGate.h"
#include "launcher/ui/Skin.h"

namespace WindowTexts {

QString RegionName(const QString& region, int language)
{
    // The match ignores case but must otherwise be exact: "north america" matches, while
    // "North-America" or an empty value gets the Europe label.
    const bool northAmerica = region.compare(QLatin1String("North America"), Qt::CaseInsensitive) == 0;
    return Text(language, northAmerica ? TEXT_REGION_NORTH_AMERICA : TEXT_REGION_EUROPE);
}

QString LanguageQuery(int language)
{
    switch (language) {
    case LANG_FRENCH:
        return QStringLiteral("?lang=FR");
    case LANG_GERMAN:
        return QStringLiteral("?lang=DE");
    default:
        return QStringLiteral("?lang=EN");
    }
}

QString SizeText(uint64_t bytes)
{
    constexpr double kMiB = 1024.0 * 1024.0;
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    // The test is strictly above 1 GiB, so exactly 1073741824 bytes shows as "1024.00MB" and
    // 1610612736 bytes as "1.50GB".
    if (static_cast<double>(bytes) > kGiB)
        return QString::asprintf("%.2fGB", static_cast<double>(bytes) / kGiB);
    return QString::asprintf("%.2fMB", static_cast<double>(bytes) / kMiB);
}

QString SpeedText(uint64_t bytesPerSecond)
{
    return QString::asprintf("(%.2fMB / s)", static_cast<double>(bytesPerSecond) / (1024.0 * 1024.0));
}

QString RemainingText(uint64_t seconds)
{
    // Each field comes from the whole count: 3725 seconds gives 1, then 62 % 60 = 2, then 5, so
    // "01:02:05".
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600 % 24),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

QString DownloadStartStatus()
{
    return QStringLiteral("0 MB / 0 MB (0 KB/sec)");
}

QString JobStatus(uint64_t done, uint64_t total, std::optional<uint64_t> bytesPerSecond, bool paused,
                  uint64_t rateCap, int language)
{
    // The speed belongs to the sizes; a pause and the cap are set apart from them.
    const QString apart = QStringLiteral(" \u00b7 ");
    // With the total unknown the line starts empty, so whichever part comes first stands without a
    // leading separator.
    QString line = total != 0 ? SizeText(done) + QStringLiteral(" / ") + SizeText(total) : QString();
    const auto add = [&line](const QString& separator, const QString& part) {
        line = line.isEmpty() ? part : line + separator + part;
    };
    // A hold takes the speed's place even when a speed is known. Not held and uncapped, 536870912
    // of 1073741824 bytes at 1572864 bytes per second reads "512.00MB / 1024.00MB (1.50MB / s)".
    if (paused)
        add(apart, Text(language, TEXT_PAUSED_STATUS));
    else if (bytesPerSecond)
        add(QStringLiteral(" "), SpeedText(*bytesPerSecond));
    // A cap of 0 means none. With no sizes, no hold, no speed and no cap the line is empty.
    if (rateCap != 0)
        add(apart, Text(language, TEXT_RATE_CAP).arg(TransferRateText(rateCap)));
    return line;
}

QString PausedRemainingText()
{
    return QStringLiteral("--:--:--");
}

int PlayStripId(int mode, int language)
{
    // Rows: modes 3..8; columns: English, French, German. Mode 7 is PLAY, 6 CHECKING FILES.
    static const int kStrips[6][3] = {
        {145, 164, 184}, // 3 DOWNLOADING
        {146, 165, 185}, // 4 INSTALLING
        {147, 166, 186}, // 5 PATCHING
        {152, 171, 191}, // 6 CHECKING FILES
        {148, 167, 187}, // 7 PLAY
        {151, 170, 190}, // 8 UNINSTALLING
    };
    if (mode < 3 || mode > 8)
        return 0;
    const int column = (language == LANG_FRENCH) ? 1 : (language == LANG_GERMAN) ? 2 : 0;
    // For example, mode 5 in French reads row 2, column 1, which is 166.
    return kStrips[mode - 3][column];
}

QString ControlName(SkinControl control, int language)
{
    static constexpr TextId kNames[] = {TEXT_CONTROL_OPTIONS, TEXT_CONTROL_MINIMIZE, TEXT_CONTROL_CLOSE,
                                        TEXT_CONTROL_YES,     TEXT_CONTROL_NO,       TEXT_CONTROL_OK,
                                        TEXT_CONTROL_SAVE,    TEXT_CONTROL_CANCEL};
    // The value of SkinControl is the index into this table, so the table's order must follow the
    // enum's order.
    return Text(language, kNames[control]);
}

QString PlayButtonName(int mode, int language)
{
    static constexpr TextId kNames[6] = {TEXT_PLAY_DOWNLOADING, TEXT_PLAY_INSTALLING,
                                         TEXT_PLAY_PATCHING,    TEXT_PLAY_CHECKING_FILES,
                                         TEXT_PLAY_PLAY,        TEXT_PLAY_UNINSTALLING};
    if (mode < 3 || mode > 8)
        return {};
    return Text(language, kNames[mode - 3]);
}

int PauseStripId(bool paused, int language)
{
    return paused ? SkinIdForLanguage(154, 173, 193, language) : SkinIdForLanguage(153, 172, 192, language);
}

QString PauseButtonName(bool paused, int language)
{
    return Text(language, paused ? TEXT_PLAY_RESUME : TEXT_PLAY_PAUSE);
}

} // namespace WindowTexts

namespace StartAddress {

QString Initial(const QString& address, const QString& testPage, int language)
{
    // Unlike Normalized, this does not check for an existing query: an address already ending in
    // "?lang=FR" gets a second query.
    return (address.isEmpty() ? testPage : address) + WindowTexts::LanguageQuery(language);
}

QString Normalized(const QString& address, const QString& defaultPage, int language)
{
    const QString base = address.isEmpty() ? defaultPage : address;
    // The test looks for "?lang=" anywhere in the address, whatever language it names.
    return base.contains(QLatin1String("?lang=")) ? base : base + WindowTexts::LanguageQuery(language);
}

QString WithLanguage(const QString& address, int language)
{
    QString result = address;
    // Each occurrence of all three queries is removed, case-sensitively, so "page?lang=FR"
    // switched to German becomes "page?lang=DE".
    for (const int each : {LANG_ENGLISH, LANG_FRENCH, LANG_GERMAN})
        result.remove(WindowTexts::LanguageQuery(each));
    return result + WindowTexts::LanguageQuery(language);
}

} // namespace StartAddress
