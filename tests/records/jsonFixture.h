#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

// A JSON object written in the test; a malformed fixture stops the run.
inline QJsonObject jsonObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad JSON fixture: %s", text.constData());
    return document.object();
}

// {"key": value}, or {} when value is empty (the key is missing).
inline QJsonObject withValue(const char* key, const QByteArray& value)
{
    if (value.isEmpty())
        return QJsonObject();
    return jsonObject("{\"" + QByteArray(key) + "\": " + value + "}");
}
