#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

// A JSON object written as compact text a piece at a time, each element of
// its arrays a piece of its own, so that a document of megabytes can be
// written over several turns of the event loop. Compact text of a value is
// the same wherever the value stands: the pieces add up to exactly what
// QJsonDocument writes for the whole object.
class JsonPieces
{
public:
    explicit JsonPieces(const QJsonObject& object);

    // Appends pieces to the text, at least one, until the deadline passes;
    // true once the whole object is written.
    bool writeTo(QByteArray& text, const QDeadlineTimer& deadline);

private:
    struct Piece
    {
        QByteArray before;
        QJsonValue value;
        bool hasValue = true;
    };

    QList<Piece> m_pieces;
    qsizetype m_next = 0;
};
