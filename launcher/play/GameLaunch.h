#pragma once
// Starting the game client: its program is a bare file name inside the game folder, and it receives the
// play token on its command line, split into arguments the way the Windows C runtime splits one.

#include <QString>
#include <QStringList>

// The arguments of a command line after the program name, by the rules of the Microsoft C runtime:
// blanks and tabs separate arguments; double quotes group and are removed; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote; a doubled quote
// inside quotes gives a literal quote; other backslashes are literal.
QStringList SplitCommandLineArguments(const QString& text);

// A single file name: not empty, no path separator of either system, not "." or "..", no NUL.
bool IsBareFileName(const QString& name);

// Starts folder/program as the command line "\"folder/program\" token" would on Windows (the token
// kept whole however long, split into arguments as above), with the game folder as its current folder,
// without waiting for it. The program is made executable first (the client container carries no file modes);
// no other file is touched. False when the name is not a bare file name, the program is missing or the
// process could not be started; nothing is shown or logged here.
bool LaunchClient(const QString& folder, const QString& program, const QString& token);
