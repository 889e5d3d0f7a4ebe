/*
 * Builds the argument list for a relaunch and joins such a list into one command line string,
 * working on its input alone.
 */
#include "engine/privilege.h"

QStringList Privilege::relaunchArguments(const QStringList& applicationArguments)
{
    // An empty list stays empty here, so the result is then the flag alone.
    QStringList arguments = applicationArguments.mid(1);
    arguments.append(QLatin1String(TunEnabledFlag));
    return arguments;
}

// Windows programs split their command line by the C runtime's rules: white
// space separates, quotes group, and backslashes count only before a quote.
QString Privilege::windowsCommandLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments) {
        // An empty argument needs quotes too, or it would vanish between the separating spaces.
        const bool plain = !argument.isEmpty()
            && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
            && !argument.contains(QLatin1Char('\n')) && !argument.contains(QLatin1Char('\v'))
            && !argument.contains(QLatin1Char('"'));
        if (plain) {
            quoted.append(argument);
            continue;
        }
        QString text = QStringLiteral("\"");
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
                continue;
            }
            // The held run doubles and one more backslash escapes the quote: one before a quote
            // becomes three.
            if (c == QLatin1Char('"'))
                text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            else
                text += QString(backslashes, QLatin1Char('\\'));
            text += c;
            backslashes = 0;
        }
        text += QString(backslashes * 2, QLatin1Char('\\'));
        text += QLatin1Char('"');
        quoted.append(text);
    }
    return quoted.join(QLatin1Char(' '));
}
