#pragma once
// The publisher's own certificate authority (CA_FILE) for a peer that knows only the system's
// authorities, such as the embedded browser.

#include <QByteArray>
#include <QList>
#include <QString>

// True when a server's certificate chain (DER, the server's own certificate first) leads to the
// authority SetHttpExtraCaFile added, is valid now, is meant for a server and names the host (a name or
// an IP address). False when no authority was added.
bool ChainLeadsToPublisherAuthority(const QList<QByteArray>& derChain, const QString& host);
