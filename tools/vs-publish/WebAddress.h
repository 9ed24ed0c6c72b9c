#pragma once

#include <QString>

// An http or https address given to the tool-kit on its command line, in the pieces its outputs need.
struct WebAddress {
    bool tls = false;
    QString host;  // as written, an IPv6 address without its brackets
    int port = 80; // the address's port, else the scheme's
    bool portGiven = false;
    QString path; // fully encoded, without a trailing slash: "" or "/base"

    // The host as it stands before a port: an IPv6 address in brackets.
    QString hostForUrl() const;
    // host[:port] as the address gave it.
    QString authority() const;
    // host:port, the port always written.
    QString server() const;
};

enum class WebPath { Refused, Allowed };

// An http or https address with a host and no query, fragment or user name; `option` names the command-line
// option in the error.
bool ParseWebAddress(const QString& text, const QString& option, WebPath path, WebAddress& address,
                     QString& error);
