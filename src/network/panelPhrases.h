#pragma once

#include <QString>
#include <QStringList>

// The panel's own words the window knows: each phrase, in its normal form,
// with the key of its text in the dictionaries. Only the panel's words are
// here; this program's own failures carry their code.
namespace PanelPhrases {

// Trimmed, lower case, single blanks, no trailing full stop, exclamation or
// question mark, semicolon or colon (ASCII or full width).
QString normalized(const QString& words);
// The key of the phrase the words are; empty when none.
QString keyOf(const QString& words);
// Every key a phrase has, each once: the window's dictionaries hold them all.
QStringList keys();
// The panel refuses the credentials themselves: a wrong password, or no such
// account.
bool refusesCredentials(const QString& words);

} // namespace PanelPhrases
