#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>

// A JSON object written as compact text a piece at a time, each element of
// its arrays a piece of its own, so that a document of megabytes can be
// written over several turns of the event loop. Compact text of a value is
// the same wherever the value stands: the pieces add up to exactly what
// QJsonDocument writes for the whole object. Each piece is made when it is
// written, so no call takes long, the first included.
class JsonPieces
{
public:
    explicit JsonPieces(const QJsonObject& object);

    // Appends pieces to the text, at least one, until the deadline passes;
    // true once the whole object is written.
    bool writeTo(QByteArray& text, const QDeadlineTimer& deadline);

private:
    void writePiece(QByteArray& text);

    const QJsonObject m_object;
    bool m_started = false;
    bool m_finished = false;
    // The member being written, and within an array member its elements and
    // the next one (-1 outside an array).
    qsizetype m_member = 0;
    QJsonArray m_elements;
    qsizetype m_element = -1;
};
