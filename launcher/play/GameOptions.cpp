#include "launcher/play/GameOptions.h"

#include "launcher/base/INIConfig.h"
#include "launcher/base/MessageTable.h"
#include "launcher/base/PlayerLanguage.h"
#include "launcher/play/PlayFlow.h"
#include "platform/KnownFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <initializer_list>
#include <limits>

#include <cstdio>
#include <unistd.h>

namespace {

// The option file's keys in the order of a new file.
constexpr std::array<const char*, 6> kKeys{"adaptor", "windowed",      "width",
                                           "height",  "graphicOption", "textureQuality"};
enum KeyIndex { KEY_ADAPTOR, KEY_WINDOWED, KEY_WIDTH, KEY_HEIGHT, KEY_GRAPHIC, KEY_TEXTURE, KEY_NONE };

constexpr int kMinWidth = 1280;
constexpr int kMinHeight = 720;
constexpr int kMinRefreshHz = 60;
constexpr int kDefaultWidth = 1600;
constexpr int kDefaultHeight = 900;

// One line of the file: its text and its line end, kept apart so that the line end survives as it was.
struct Line {
    QByteArray text;
    QByteArray end;
};

// CR LF, LF and a lone CR all end a line; the last line may have no end.
std::vector<Line> SplitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        const qsizetype endLength =
            (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        lines.push_back({bytes.mid(start, i - start), bytes.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.push_back({bytes.mid(start), {}});
    return lines;
}

bool IsKeyDelimiter(char c)
{
    return c == ' ' || c == '=';
}

// The key is the first run of characters that are neither blank nor "=", compared without regard to case;
// the value is the decimal number after the blanks and "=" that follow it ("key = value").
KeyIndex ParseLine(const QByteArray& text, long long& value)
{
    qsizetype i = 0;
    while (i < text.size() && IsKeyDelimiter(text[i]))
        ++i;
    const qsizetype keyStart = i;
    while (i < text.size() && !IsKeyDelimiter(text[i]))
        ++i;
    const QByteArray key = text.mid(keyStart, i - keyStart);
    while (i < text.size() && IsKeyDelimiter(text[i]))
        ++i;
    // The C library's decimal reading, saturated: stops at the first character that is not a digit.
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), std::numeric_limits<int>::max());
    if (negative)
        value = -value;
    for (size_t k = 0; k < kKeys.size(); ++k) {
        if (key.compare(kKeys[k], Qt::CaseInsensitive) == 0)
            return static_cast<KeyIndex>(k);
    }
    return KEY_NONE;
}

// Width and height of a "%d X %d" entry.
std::pair<int, int> ParseResolution(const QString& entry)
{
    const qsizetype x = entry.indexOf(QLatin1String(" X"));
    const qsizetype y = entry.indexOf(QLatin1String("X "));
    if (x < 0 || y < 0)
        return {0, 0};
    return {entry.left(x).trimmed().toInt(), entry.mid(y + 2).trimmed().toInt()};
}

void AddOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text, Qt::CaseInsensitive))
        list << text;
}

// Writes the whole file under a temporary name beside it and renames that over the file, so that the file
// is either the old one or the complete new one whatever fails.
bool ReplaceFile(const QString& path, const QString& temporaryPath, const QByteArray& bytes)
{
    QFile::remove(temporaryPath);
    QFile temp(temporaryPath);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = temp.write(bytes) == bytes.size() && temp.flush() && ::fsync(temp.handle()) == 0;
    if (ok && QFile::exists(path))
        temp.setPermissions(QFile::permissions(path));
    temp.close();
    ok = ok && temp.error() == QFileDevice::NoError &&
         std::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        QFile::remove(temporaryPath);
    return ok;
}

// The language combo's entries in their order, by the name launcher.config keeps.
constexpr std::array<std::pair<const char*, LanguageIndex>, 3> kLanguages{
    {{"English", LANG_ENGLISH}, {"Francais", LANG_FRENCH}, {"Deutsch", LANG_GERMAN}}};

const std::pair<const char*, LanguageIndex>& LanguageEntry(int entry)
{
    return kLanguages[entry >= 0 && entry < 3 ? entry : 0];
}

} // namespace

QString ResolutionText(int width, int height)
{
    return QStringLiteral("%1 X %2").arg(width).arg(height);
}

CGameOptions::CGameOptions(platform::IDisplaySystem& display, QString optionFilePath, QString launcherFolder,
                           std::function<std::vector<platform::DisplayMode>()> screenSizes)
    : m_display(display), m_path(std::move(optionFilePath)), m_launcherFolder(std::move(launcherFolder)),
      m_screenSizes(std::move(screenSizes))
{
}

QString CGameOptions::DefaultOptionFilePath()
{
    return platform::knownFolderPath(platform::KnownFolder::Documents) +
           QStringLiteral("/Vessaria/GameOption.txt");
}

void CGameOptions::Start()
{
    m_cards.clear();
    for (const QString& card : m_display.adapterDescriptions())
        AddOnce(m_cards, card);
    FillResolutionList(0);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    ApplyDefaults();
}

bool CGameOptions::EnsureOptionFile()
{
    return LoadOptionFile() || SaveOptionFile();
}

void CGameOptions::FillResolutionList(int card)
{
    m_resolutions.clear();
    m_keptResolution.reset();
    const std::vector<platform::DisplayMode> modes =
        card >= 0 ? m_display.adapterModes(card) : std::vector<platform::DisplayMode>{};
    for (const auto& mode : modes) {
        if (mode.width >= kMinWidth && mode.height >= kMinHeight && mode.refreshHz >= kMinRefreshHz)
            AddOnce(m_resolutions, ResolutionText(mode.width, mode.height));
    }
    // Without a mode of the card, the primary display's settings count, whatever their refresh rate.
    const auto addSizes = [this](const std::vector<platform::DisplayMode>& sizes) {
        for (const auto& mode : sizes) {
            if (mode.width >= kMinWidth && mode.height >= kMinHeight)
                AddOnce(m_resolutions, ResolutionText(mode.width, mode.height));
        }
    };
    if (m_resolutions.isEmpty())
        addSizes(m_display.primaryDisplayModes());
    if (m_resolutions.isEmpty() && m_screenSizes)
        addSizes(m_screenSizes());
    m_selection[OPTION_RESOLUTION] = static_cast<int>(m_resolutions.size()) - 1;
}

void CGameOptions::ApplyDefaults()
{
    const qsizetype preferred = m_resolutions.indexOf(ResolutionText(kDefaultWidth, kDefaultHeight));
    if (preferred >= 0) {
        m_selection[OPTION_RESOLUTION] = static_cast<int>(preferred);
    } else {
        for (qsizetype i = m_resolutions.size() - 1; i >= 0; --i) {
            const auto [width, height] = ParseResolution(m_resolutions[i]);
            if (width <= kDefaultWidth && height <= kDefaultHeight) {
                m_selection[OPTION_RESOLUTION] = static_cast<int>(i);
                break;
            }
        }
    }
    Select(OPTION_DISPLAY_MODE, 2);
    Select(OPTION_GRAPHIC_QUALITY, 3);
    Select(OPTION_TEXTURE_QUALITY, 1);
    Select(OPTION_GRAPHIC_CARD, 0);
    Select(OPTION_LANGUAGE, 0);
    Select(OPTION_REGION, 0);
}

int CGameOptions::EntryCount(GameOptionCombo combo) const
{
    return static_cast<int>(Entries(combo).size());
}

void CGameOptions::Select(GameOptionCombo combo, int index)
{
    m_selection[combo] = index >= 0 && index < EntryCount(combo) ? index : -1;
    if (combo == OPTION_RESOLUTION && index >= 0)
        m_keptResolution.reset();
}

void CGameOptions::SelectResolution(int width, int height)
{
    const qsizetype index = m_resolutions.indexOf(ResolutionText(width, height), 0);
    if (index >= 0) {
        Select(OPTION_RESOLUTION, static_cast<int>(index));
        return;
    }
    // A size the list does not offer (another monitor, a window size of the player's) is kept as it is,
    // so that saving the other choices does not lose it.
    m_selection[OPTION_RESOLUTION] = -1;
    m_keptResolution = std::make_pair(width, height);
}

void CGameOptions::LoadLauncherSettings()
{
    const CINIConfig config(m_launcherFolder + QStringLiteral("/launcher.config"));
    const QString language = config.GetString("LAUNCHER.CONFIG", "Language");
    const QString region = config.GetString("LAUNCHER.CONFIG", "Region");
    Select(OPTION_LANGUAGE, language.compare(QLatin1String("Francais"), Qt::CaseInsensitive) == 0  ? 1
                            : language.compare(QLatin1String("Deutsch"), Qt::CaseInsensitive) == 0 ? 2
                                                                                                   : 0);
    Select(OPTION_REGION, region.compare(QLatin1String("North America"), Qt::CaseInsensitive) == 0 ? 0 : 1);
}

bool CGameOptions::LoadOptionFile()
{
    // The launcher's own settings first: without a game option file, saving the defaults must not turn
    // the player's language and region back to English and North America.
    LoadLauncherSettings();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const std::vector<Line> lines = SplitLines(file.readAll());
    file.close();
    int width = 0;
    int height = 0;
    for (const Line& line : lines) {
        long long value = 0;
        const KeyIndex key = ParseLine(line.text, value);
        const bool inRange = value >= 0 && value <= std::numeric_limits<int>::max();
        const int number = static_cast<int>(value);
        switch (key) {
        case KEY_ADAPTOR:
            // A card that is not in the list (out of range) leaves the current one and its resolutions.
            if (inRange && number < m_cards.size()) {
                Select(OPTION_GRAPHIC_CARD, number);
                FillResolutionList(number);
            }
            break;
        case KEY_WINDOWED:
        case KEY_GRAPHIC:
        case KEY_TEXTURE: {
            const GameOptionCombo combo = key == KEY_WINDOWED  ? OPTION_DISPLAY_MODE
                                          : key == KEY_GRAPHIC ? OPTION_GRAPHIC_QUALITY
                                                               : OPTION_TEXTURE_QUALITY;
            if (inRange && number < EntryCount(combo))
                Select(combo, number);
            break;
        }
        case KEY_WIDTH:
            if (value > 0 && inRange)
                width = number;
            break;
        case KEY_HEIGHT:
            if (value > 0 && inRange)
                height = number;
            break;
        case KEY_NONE:
            break;
        }
        if (width != 0 && height != 0 && (key == KEY_WIDTH || key == KEY_HEIGHT || key == KEY_ADAPTOR))
            SelectResolution(width, height);
    }
    return true;
}

QByteArray CGameOptions::SavedLines(const QByteArray& old) const
{
    QByteArray width;
    QByteArray height;
    if (m_selection[OPTION_RESOLUTION] >= 0) {
        const auto [w, h] = ParseResolution(m_resolutions[m_selection[OPTION_RESOLUTION]]);
        width = QByteArray::number(w);
        height = QByteArray::number(h);
    } else {
        width = QByteArray::number(m_keptResolution->first);
        height = QByteArray::number(m_keptResolution->second);
    }
    // A new file always names card 0: the game counts its adapters itself on a machine it has not seen.
    const bool newFile = old.isNull();
    const std::array<QByteArray, 6> values{QByteArray::number(newFile ? 0 : m_selection[OPTION_GRAPHIC_CARD]),
                                           QByteArray::number(m_selection[OPTION_DISPLAY_MODE]),
                                           width,
                                           height,
                                           QByteArray::number(m_selection[OPTION_GRAPHIC_QUALITY]),
                                           QByteArray::number(m_selection[OPTION_TEXTURE_QUALITY])};
    const auto settingLine = [&values](size_t key) {
        return QByteArray(kKeys[key]) + " = " + values[key] + "\r\n";
    };
    QByteArray out;
    std::array<bool, 6> written{};
    for (const Line& line : SplitLines(old)) {
        long long value = 0;
        const KeyIndex key = ParseLine(line.text, value);
        if (key == KEY_NONE) {
            out += line.text + line.end;
            continue;
        }
        out += settingLine(key);
        written[key] = true;
    }
    // A setting the file lacks is added at its end, so that no choice is dropped while the save succeeds.
    for (size_t key = 0; key < kKeys.size(); ++key) {
        if (written[key])
            continue;
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += "\r\n";
        out += settingLine(key);
    }
    return out;
}

bool CGameOptions::SaveOptionFile()
{
    // Language and region live in the launcher's own files: a game option file that cannot be written (no
    // resolution to offer, a full disk) must not cost the player those choices.
    const bool written = WriteOptionFile();
    return WriteLanguageAndRegion() && written;
}

bool CGameOptions::WriteOptionFile()
{
    for (GameOptionCombo combo :
         {OPTION_DISPLAY_MODE, OPTION_GRAPHIC_QUALITY, OPTION_TEXTURE_QUALITY, OPTION_GRAPHIC_CARD}) {
        if (m_selection[combo] < 0)
            return false;
    }
    if (m_selection[OPTION_RESOLUTION] < 0 && !m_keptResolution)
        return false;
    QByteArray old;
    if (QFile::exists(m_path)) {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        if (old.isNull())
            old = QByteArray("");
    }
    const QString temporary = QFileInfo(m_path).absolutePath() + QStringLiteral("/GameOption.tx_");
    return ReplaceFile(m_path, temporary, SavedLines(old));
}

int CGameOptions::ChosenLanguage() const
{
    return LanguageEntry(m_selection[OPTION_LANGUAGE]).second;
}

bool CGameOptions::WriteLanguageAndRegion()
{
    const auto& [name, index] = LanguageEntry(m_selection[OPTION_LANGUAGE]);
    CINIConfig config(m_launcherFolder + QStringLiteral("/launcher.config"));
    bool ok = config.WriteString("LAUNCHER.CONFIG", "Language", QLatin1String(name)) != 0;
    ok = config.WriteString("LAUNCHER.CONFIG", "Region",
                            m_selection[OPTION_REGION] == 0 ? QStringLiteral("North America")
                                                            : QStringLiteral("Europe")) != 0 &&
         ok;
    CINIConfig resource(m_launcherFolder + QStringLiteral("/Resource.ini"));
    ok = resource.WriteString("SERVICE", "RES", ResourceLanguageTag(index)) != 0 && ok;
    return ok;
}

QList<Message> CGameOptions::Entries(GameOptionCombo combo) const
{
    const auto words = [](std::initializer_list<TextId> ids) {
        QList<Message> entries;
        for (const TextId id : ids)
            entries << Message::Word(id);
        return entries;
    };
    const auto asTheyAre = [](const QStringList& texts) {
        QList<Message> entries;
        for (const QString& text : texts)
            entries << Message::Verbatim(text);
        return entries;
    };
    switch (combo) {
    case OPTION_RESOLUTION:
        return asTheyAre(m_resolutions);
    case OPTION_GRAPHIC_CARD:
        return asTheyAre(m_cards);
    case OPTION_DISPLAY_MODE:
        return words({TEXT_DISPLAY_FULL_SCREEN, TEXT_DISPLAY_FULL_WINDOWED, TEXT_DISPLAY_WINDOWED});
    case OPTION_GRAPHIC_QUALITY:
        return words({TEXT_QUALITY_HIGH_2, TEXT_QUALITY_HIGH_1, TEXT_QUALITY_MEDIUM_2, TEXT_QUALITY_MEDIUM_1,
                      TEXT_QUALITY_LOW_2, TEXT_QUALITY_LOW_1, TEXT_QUALITY_VERY_LOW});
    case OPTION_TEXTURE_QUALITY:
        return words({TEXT_TEXTURE_HIGH, TEXT_TEXTURE_MEDIUM, TEXT_TEXTURE_LOW});
    case OPTION_LANGUAGE:
        return words({TEXT_LANGUAGE_ENGLISH, TEXT_LANGUAGE_FRENCH, TEXT_LANGUAGE_GERMAN});
    case OPTION_REGION:
        return words({TEXT_REGION_NORTH_AMERICA, TEXT_REGION_EUROPE});
    case OPTION_COMBO_COUNT:
        break;
    }
    return {};
}
