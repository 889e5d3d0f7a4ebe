#pragma once

#include <QChar>
#include <QList>
#include <QString>

// Texts of as many scripts as a hostile panel can send: a letter or sign
// from every stretch of 128 code points that has one, up to the third plane
// (about 550 of Unicode's blocks, every script), in words of five from the
// offset on, to about so many bytes of UTF-8.
inline QString fromEveryBlock(qsizetype offset, qsizetype bytes)
{
    static const QList<char32_t> letters = [] {
        QList<char32_t> found;
        for (char32_t start = 0x20; start < 0x30000; start += 0x80) {
            for (char32_t c = start; c < start + 0x80; ++c) {
                const QChar::Category category = QChar::category(c);
                if (category != QChar::Other_NotAssigned && category != QChar::Other_Surrogate
                    && category != QChar::Other_PrivateUse && category != QChar::Other_Control
                    && QChar::script(c) != QChar::Script_Inherited) {
                    found.append(c);
                    break;
                }
            }
        }
        return found;
    }();
    QString text;
    qsizetype utf8 = 0;
    for (qsizetype i = 0; utf8 < bytes; ++i) {
        const char32_t c = letters.at((offset + i) % letters.size());
        text += QString::fromUcs4(&c, 1);
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (i % 5 == 4) {
            text += u' ';
            ++utf8;
        }
    }
    return text;
}
