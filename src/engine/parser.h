#pragma once

#include "protocol.h"

// Dispatches one share link to the parser of its scheme. `scheme` is the text
// in front of the first "://" of `line` in any letter case; `link` is `line`
// parsed as a URL. False when no parser takes the scheme or the parser
// refuses the link; the lists are then unchanged.
bool parseHandler(QUrl& link, QJsonArray& outbounds, QList<QString>& tags, const QString& scheme,
                  const QString& line);

// One line of a decoded subscription body, trimmed; its scheme is the text in
// front of the first "://". False when the line has none (`scheme` is then
// set empty) or when no parser takes it.
bool parseShareLine(const QString& line, QJsonArray& outbounds, QList<QString>& tags,
                    QString* scheme = nullptr);
