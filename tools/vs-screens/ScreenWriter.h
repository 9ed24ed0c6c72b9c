#pragma once
// Writes PNG pictures of real windows and controls, one per state and language, for review and the README.

#include <QDir>
#include <QString>
#include <QStringList>

class QWidget;

class ScreenWriter {
public:
    explicit ScreenWriter(const QDir& out) : m_out(out) {}

    // "en", "fr" or "de" for language index 1, 2, 3.
    static QString LanguageTag(int language);
    // Makes the shown window active and gives the control the focus, as Tab would.
    static void Focus(QWidget& window, QWidget* control);
    // Grabs the widget as it would be drawn on screen and saves DIR/name.png. Returns false on failure.
    bool Save(QWidget& widget, const QString& name);
    const QStringList& Written() const { return m_written; }
    const QStringList& Failed() const { return m_failed; }

private:
    QDir m_out;
    QStringList m_written;
    QStringList m_failed;
};

// Each window's pictures in a language (LanguageIndex).
void WriteControlScreens(ScreenWriter& writer, int language);
void WriteDialogScreens(ScreenWriter& writer, int language);
void WriteOptionScreens(ScreenWriter& writer, int language);
void WriteMainWindowScreens(ScreenWriter& writer, int language);
