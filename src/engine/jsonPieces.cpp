#include "jsonPieces.h"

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

JsonPieces::JsonPieces(const QJsonObject& object) : m_object(object) {}

bool JsonPieces::writeTo(QByteArray& text, const QDeadlineTimer& deadline)
{
    if (m_finished)
        return true;
    do {
        writePiece(text);
    } while (!m_finished && !deadline.hasExpired());
    return m_finished;
}

// One value with the punctuation and names in front of it, or the closing
// brace with what comes before it.
void JsonPieces::writePiece(QByteArray& text)
{
    if (!m_started) {
        text += '{';
        m_started = true;
    }
    for (;;) {
        if (m_element >= 0) {
            if (m_element < m_elements.size()) {
                if (m_element > 0)
                    text += ',';
                text += compactText(m_elements.at(m_element++));
                return;
            }
            text += ']';
            m_elements = QJsonArray();
            m_element = -1;
            ++m_member;
        }
        if (m_member == m_object.size()) {
            text += '}';
            m_finished = true;
            return;
        }
        if (m_member > 0)
            text += ',';
        const auto member = m_object.constBegin() + m_member;
        text += memberName(member.key());
        if (!member->isArray()) {
            text += compactText(member.value());
            ++m_member;
            return;
        }
        m_elements = member->toArray();
        m_element = 0;
        text += '[';
    }
}
