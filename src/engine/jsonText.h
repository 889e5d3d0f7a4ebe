#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QStringView>

#include <charconv>
#include <string>

// JSON written as compact text and read back once. Filling a QJsonObject or
// QJsonArray value by value copies each key and value through several
// temporaries: on a subscription of thousands of nodes that was most of the
// time spent. One JsonText is one object; members, nested objects included,
// are added in key order, the order the document writes.
class JsonText
{
public:
    JsonText() { m_text.reserve(512); }

    JsonText& text(const char* key, QStringView value)
    {
        name(key);
        appendString(m_text, value);
        return *this;
    }
    JsonText& number(const char* key, int value)
    {
        name(key);
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_text.append(digits, end);
        return *this;
    }
    JsonText& isTrue(const char* key)
    {
        name(key);
        m_text += "true";
        return *this;
    }
    JsonText& strings(const char* key, const QStringList& values)
    {
        name(key);
        appendArray(m_text, values);
        return *this;
    }
    // A nested object: its members follow, up to close().
    JsonText& open(const char* key)
    {
        name(key);
        m_text += '{';
        return *this;
    }
    JsonText& close()
    {
        m_text += '}';
        return *this;
    }

    // The object; empty should the text not read back, which the escaping
    // rules out.
    QJsonObject take()
    {
        m_text += '}';
        return read(m_text).object();
    }

    static QJsonArray array(const QStringList& values)
    {
        std::string text;
        text.reserve(values.size() * 16 + 2);
        appendArray(text, values);
        return read(text).array();
    }

private:
    static QJsonDocument read(const std::string& text)
    {
        return QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    }

    void name(const char* key)
    {
        if (m_text.back() != '{')
            m_text += ',';
        m_text += '"';
        m_text += key;
        m_text += "\":";
    }

    static void appendArray(std::string& text, const QStringList& values)
    {
        text += '[';
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                text += ',';
            appendString(text, values.at(i));
        }
        text += ']';
    }

    static void appendString(std::string& text, QStringView value)
    {
        text += '"';
        // Mostly plain ASCII, copied as it is.
        const std::size_t start = text.size();
        text.resize(start + std::size_t(value.size()));
        char* out = text.data() + start;
        qsizetype i = 0;
        for (; i < value.size(); ++i) {
            const char16_t c = value.at(i).unicode();
            if (c < 0x20 || c >= 0x80 || c == u'"' || c == u'\\')
                break;
            *out++ = char(c);
        }
        if (i < value.size()) {
            text.resize(start + std::size_t(i));
            appendEscaped(text, value.mid(i));
        }
        text += '"';
    }

    static void appendEscaped(std::string& text, QStringView value)
    {
        const QByteArray utf8 = value.toUtf8();
        for (const char c : utf8) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '"' || byte == '\\') {
                text += '\\';
                text += c;
            } else if (byte < 0x20) {
                text += "\\u00";
                text += "0123456789abcdef"[byte >> 4];
                text += "0123456789abcdef"[byte & 0xf];
            } else {
                text += c;
            }
        }
    }

    std::string m_text{"{"};
};
