#pragma once

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>

// How much of a panel's text the window is given, by what the text is. Every
// text field of a record is read through one of these kinds (apiReply.h), so
// no page is handed a text that takes longer to lay out than a frame allows,
// or that runs out of its row.
namespace API {

enum class TextKind {
    // Titles, names and subjects: one line. Line breaks and other control
    // characters become spaces.
    Name,
    // Units and currency symbols, set beside a figure that must stay whole.
    Label,
    // Messages and descriptions: line breaks kept, other control characters
    // made spaces, a break point put into every long unbroken run.
    Body,
    // Tokens, numbers, keys and addresses that the program compares, opens
    // or sends back: kept exactly, or dropped whole when longer than any
    // real one (a cut one would be wrong).
    Code,
    // An announcement's rich text, before its converter reads it: cut only,
    // and its stacks of combining marks bounded.
    Rich,
};

// A row shows one line of a name and a heading four; more is never seen.
inline constexpr qsizetype MaxNameLength = 200;
// "Month", "USD", "¥": a figure beside it must keep its room.
inline constexpr qsizetype MaxLabelLength = 10;
// The longest message or description whose chat bubble lays out within a few
// tens of milliseconds at the window's widths, whatever its shape.
inline constexpr qsizetype MaxBodyLength = 8192;
// Longer than any session token, order number or payment address.
inline constexpr qsizetype MaxCodeLength = 8192;
// The raw cap of an announcement's body, a first bound before its converter
// applies its own, far lower ones: several times the longest notice.
inline constexpr qsizetype MaxRichTextLength = 65536;
// Combining marks kept on one character: the most a living script stacks
// (Vietnamese two, pointed Hebrew four). Thousands of marks on one letter
// make one cluster that takes seconds to shape.
inline constexpr int MaxMarksPerBase = 4;
// Text layout wraps a word longer than its line in time that grows with the
// square of the word's length: a longer run of characters without a break
// point gets one, a zero-width space.
inline constexpr qsizetype MaxUnbrokenRun = 32;

// Scripts a person writes in one message (Latin, Han and kana, Cyrillic,
// Greek and a few more). Each further script costs a font fallback lookup
// on the window's thread, tens of milliseconds the first time: hundreds of
// them hold the window for seconds.
inline constexpr int MaxScripts = 8;

// What marks a text that was cut.
inline constexpr QChar CutMark(0x2026);
// What stands for a run of characters of a script past MaxScripts.
inline constexpr QChar ReplacedMark(0xFFFD);

namespace TextRules {

// Marks and the joiners that glue them into one cluster with their base.
inline bool extendsCluster(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c == 0x200C || c == 0x200D;
    }
}

inline bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == 0x2028 || c == 0x2029;
}

inline bool isControl(char32_t c)
{
    return QChar::category(c) == QChar::Other_Control || isLineBreak(c);
}

inline qsizetype limitOf(TextKind kind)
{
    switch (kind) {
    case TextKind::Name:
        return MaxNameLength;
    case TextKind::Label:
        return MaxLabelLength;
    case TextKind::Body:
        return MaxBodyLength;
    case TextKind::Code:
        return MaxCodeLength;
    case TextKind::Rich:
        break;
    }
    return MaxRichTextLength;
}

// Which characters of a text are shown by their script: those of the first
// MaxScripts scripts it uses, in the order they come. A character of any
// other script starts a run that shows as one ReplacedMark, and the marks on
// it go with it. Characters of no script of their own (digits, punctuation,
// symbols, spaces, marks) are always shown, and end a run.
class ScriptRule
{
public:
    enum class Verdict {
        Keep,
        // The first character of a run not shown: the mark goes in its place.
        Replace,
        // The rest of that run, and the marks on it.
        Drop,
    };

    Verdict next(char32_t c)
    {
        // A mark goes with its letter, and on its own when it is of a
        // script not shown.
        if (extendsCluster(c))
            return m_dropping || !admits(QChar::script(c)) ? Verdict::Drop : Verdict::Keep;
        if (admits(QChar::script(c))) {
            m_dropping = false;
            return Verdict::Keep;
        }
        const Verdict verdict = m_dropping ? Verdict::Drop : Verdict::Replace;
        m_dropping = true;
        return verdict;
    }

    // A new paragraph: a run not shown ends with its own.
    void endRun() { m_dropping = false; }

private:
    bool admits(QChar::Script script)
    {
        if (script == QChar::Script_Unknown || script == QChar::Script_Inherited || script == QChar::Script_Common)
            return true;
        const auto end = m_scripts.begin() + m_count;
        if (std::find(m_scripts.begin(), end, script) != end)
            return true;
        if (m_count == MaxScripts)
            return false;
        m_scripts[std::size_t(m_count++)] = script;
        return true;
    }

    std::array<QChar::Script, MaxScripts> m_scripts{};
    int m_count = 0;
    bool m_dropping = false;
};

// Whether the text is already as its kind allows, told by one quick look at
// each character: nearly every text the panel sends is, and is passed on as
// it is. Characters past the Basic Multilingual Plane are left to the full
// rules.
inline bool alreadyShown(const QString& text, TextKind kind)
{
    if (text.size() > limitOf(kind))
        return false;
    const bool body = kind == TextKind::Body;
    int marks = 0;
    qsizetype run = 0;
    ScriptRule scripts;
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        if (c >= 0x20 && c < 0x7F) {
            marks = 0;
            run = c == u' ' ? 0 : run + 1;
            // Latin counts among the scripts as any other.
            if (QChar::isLetter(c))
                scripts.next(c);
        } else if (unit.isSurrogate()) {
            return false;
        } else if (c < 0x80) {
            // A control character: only a body's line feeds and tabs stay.
            marks = 0;
            run = 0;
            if (kind != TextKind::Rich && (!body || (c != u'\n' && c != u'\t')))
                return false;
            continue;
        } else if (extendsCluster(c)) {
            if (++marks > MaxMarksPerBase)
                return false;
            continue;
        } else {
            if (kind != TextKind::Rich && isControl(c))
                return false;
            if (scripts.next(c) != ScriptRule::Verdict::Keep)
                return false;
            marks = 0;
            run = QChar::isSpace(c) || c == 0x200B || c == CutMark.unicode() ? 0 : run + 1;
        }
        if (body && run > MaxUnbrokenRun)
            return false;
    }
    return true;
}

// Whether every character of the text is shown by its script: a code is
// used whole or not at all.
inline bool keepsToScripts(const QString& text)
{
    ScriptRule scripts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (c < 0x80 && !QChar::isLetter(c))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (scripts.next(c) != ScriptRule::Verdict::Keep)
            return false;
    }
    return true;
}

} // namespace TextRules

// The text as the window may be given it, by its kind. One pass, and never
// more work than the limit's worth past the characters it drops.
inline QString shownText(const QString& text, TextKind kind)
{
    using namespace TextRules;
    const qsizetype limit = limitOf(kind);
    if (kind == TextKind::Code)
        return text.size() <= limit && keepsToScripts(text) ? text : QString();
    if (alreadyShown(text, kind))
        return text;

    QString shown;
    shown.reserve(std::min(text.size(), limit) + 1);
    int marks = 0;
    qsizetype run = 0;
    bool cut = false;
    ScriptRule scripts;
    const QChar replaced = ReplacedMark;
    const auto append = [&shown, limit, &cut](const QChar* units, qsizetype count) {
        if (shown.size() + count > limit) {
            cut = true;
            return;
        }
        shown.append(units, count);
    };
    for (qsizetype i = 0; i < text.size() && !cut;) {
        const QChar* units = text.constData() + i;
        char32_t c = units[0].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && units[1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(units[0], units[1]);
            width = 2;
        }
        i += width;

        switch (scripts.next(c)) {
        case ScriptRule::Verdict::Keep:
            break;
        case ScriptRule::Verdict::Drop:
            continue;
        case ScriptRule::Verdict::Replace:
            units = &replaced;
            c = replaced.unicode();
            width = 1;
            break;
        }
        if (extendsCluster(c)) {
            if (++marks > MaxMarksPerBase)
                continue;
            append(units, width);
            continue;
        }
        marks = 0;
        if (kind == TextKind::Rich) {
            append(units, width);
            continue;
        }
        if (isControl(c)) {
            const bool body = kind == TextKind::Body;
            // A CR before a line feed is part of that one break.
            if (body && c == u'\r' && i < text.size() && text.at(i) == u'\n')
                continue;
            const bool keep = body && (c == u'\t' || isLineBreak(c) || c == u'\r');
            const QChar replacement = !keep ? QChar(u' ') : c == u'\t' ? QChar(u'\t') : QChar(u'\n');
            run = 0;
            append(&replacement, 1);
            continue;
        }
        if (kind == TextKind::Body) {
            // A cut mark ends a run too, so that a bound text is its own bound.
            if (QChar::isSpace(c) || c == 0x200B || c == CutMark.unicode()) {
                run = 0;
            } else if (++run > MaxUnbrokenRun) {
                const QChar breakPoint(0x200B);
                append(&breakPoint, 1);
                run = 1;
            }
        }
        append(units, width);
    }
    if (cut) {
        qsizetype keep = limit - 1;
        if (keep > 0 && shown.at(keep - 1).isHighSurrogate())
            --keep;
        shown.truncate(keep);
        shown.append(CutMark);
    }
    return shown;
}

} // namespace API
