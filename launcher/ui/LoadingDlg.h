#pragma once
// The small window shown while the launcher starts up. It closes itself once start-up is done and
// cannot be closed by the player.

#include "launcher/ui/SkinDialog.h"

#include <QTimer>
#include <atomic>

class QLabel;

class CLoadingDlg : public CSkinDialog {
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 165;
    static constexpr int kCheckIntervalMs = 1000;

    explicit CLoadingDlg(QWidget* parent = nullptr);

    // Shown at once when the dialog is already up; an empty text shows "Now loading...".
    void SetLoadingText(const QString& text);
    QString ShownText() const;
    // The start-up's done flag, owned by the start-up: once shown, the dialog looks at it every
    // kCheckIntervalMs and closes itself when it is 1. Without one it stays until the program ends.
    void WatchStartup(const std::atomic<int>& startupDone) { m_startupDone = &startupDone; }

protected:
    // The first show lays the window out (and sets its window kind, which must precede showing).
    void setVisible(bool visible) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void start();
    void showText();
    void checkStartupDone();

    QLabel* m_textLabel;
    QString m_text;
    QTimer m_check;
    const std::atomic<int>* m_startupDone = nullptr;
    bool m_started = false;
    bool m_ending = false;
};
