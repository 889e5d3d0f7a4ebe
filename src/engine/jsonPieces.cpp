#include "jsonPieces.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray compactText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Any other value as an array writes it, less the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// The quoted, escaped key and its colon, as they stand in {"key":null}.
QByteArray memberName(const QString& key)
{
    const QByteArray text =
        QJsonDocument(QJsonObject{{key, QJsonValue(QJsonValue::Null)}}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 6);
}

} // namespace

JsonPieces::JsonPieces(const QJsonObject& object)
{
    QByteArray before = "{";
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        if (member != object.constBegin())
            before += ',';
        before += memberName(member.key());
        if (!member->isArray()) {
            m_pieces.append({before, *member});
            before.clear();
            continue;
        }
        const QJsonArray elements = member->toArray();
        before += '[';
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (i > 0)
                before += ',';
            m_pieces.append({before, elements.at(i)});
            before.clear();
        }
        before += ']';
    }
    before += '}';
    m_pieces.append({before, QJsonValue(), false});
}

bool JsonPieces::writeTo(QByteArray& text, const QDeadlineTimer& deadline)
{
    if (m_next == m_pieces.size())
        return true;
    do {
        const Piece& piece = m_pieces.at(m_next++);
        text += piece.before;
        if (piece.hasValue)
            text += compactText(piece.value);
    } while (m_next < m_pieces.size() && !deadline.hasExpired());
    return m_next == m_pieces.size();
}
