/*
 * Widget side of one browser: it turns the page's window requests into the handler's pop-ups,
 * shows the handler's context menu, refuses link drops and filters keys. Key filtering works by
 * installing the view as event filter on each widget child the engine adds, then asking
 * IsBlockedKey with the handler's focus state.
 */
#include "browser/ClientView.h"

#include "browser/ClientHandler.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace browser {

ClientView::ClientView(ClientHandler* handler, QWidget* parent) : QWebEngineView(parent), m_handler(handler)
{
}

// Space with nothing editable focused is blocked; Space in a text field, or any other key, passes.
bool ClientView::IsBlockedKey(int key, bool focusOnEditableField)
{
    return key == Qt::Key_Space && !focusOnEditableField;
}

// Every new window the page asks for, of any type, becomes a pop-up of the handler.
QWebEngineView* ClientView::createWindow(QWebEnginePage::WebWindowType)
{
    return m_handler->CreatePopup();
}

void ClientView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = m_handler->BuildContextMenu(this);
    // The menu deletes itself once closed, so each right-click builds a fresh one.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

void ClientView::dragEnterEvent(QDragEnterEvent* event)
{
    // A link drag carries addresses; dropping one would navigate the launcher's page away.
    if (event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    QWebEngineView::dragEnterEvent(event);
}

bool ClientView::event(QEvent* event)
{
    // The engine puts its input widget in as a child, and replaces it on some navigations.
    if (event->type() == QEvent::ChildAdded) {
        // Each widget child is filtered as it is added, so a replacement input widget is filtered
        // too.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool ClientView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Press, release and shortcut override are all swallowed, so the space bar neither reaches
        // the page nor triggers a shortcut.
        if (IsBlockedKey(static_cast<QKeyEvent*>(event)->key(), m_handler->FocusOnEditableField())) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

} // namespace browser
