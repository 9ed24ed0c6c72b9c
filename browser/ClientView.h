#pragma once
// The widget of one browser (main or pop-up). Key and drag rules that must act before the page sees an
// event live here; everything else is the handler's.

#include <QWebEngineView>

namespace browser {

class ClientHandler;

class ClientView : public QWebEngineView {
    Q_OBJECT
public:
    ClientView(ClientHandler* handler, QWidget* parent);

    // Outside editable fields the space bar never reaches the page (it would scroll it).
    static bool IsBlockedKey(int key, bool focusOnEditableField);

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClientHandler* m_handler;
};

} // namespace browser
