/*
 * Works in two passes: the first walks the document's blocks and fragments, feeds their characters
 * to one ScriptRule and notes the stretches to take out; the second edits the document through a
 * cursor. Kept apart, the edits cannot disturb the fragment iterators or the positions being
 * noted.
 */
#include "documentScripts.h"

#include "apiText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace DocumentScripts {

void replaceExcess(QTextDocument& document)
{
    using API::TextRules::ScriptRule;
    struct Run
    {
        int position;
        int length;
        // The run's first character: the mark goes in its place. A run
        // carried on from another fragment only goes.
        bool marked;
        QTextCharFormat format;
    };
    std::vector<Run> runs;
    ScriptRule rule;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        rule.endRun();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            int start = -1;
            bool marked = false;
            // Runs one step past the end, where the verdict stays Keep and closes a stretch still
            // open: one begun at 3 in a text of 5 gets length 2.
            for (qsizetype i = 0; i <= text.size();) {
                ScriptRule::Verdict verdict = ScriptRule::Verdict::Keep;
                qsizetype width = 1;
                if (i < text.size()) {
                    char32_t c = text.at(i).unicode();
                    // A surrogate pair is judged as one code point, so a stretch never cuts it in
                    // half.
                    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                        c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                        width = 2;
                    }
                    verdict = rule.next(c);
                }
                const bool ends = verdict == ScriptRule::Verdict::Keep || verdict == ScriptRule::Verdict::Replace;
                if (start >= 0 && ends) {
                    runs.push_back({fragment.position() + start, int(i) - start, marked, fragment.charFormat()});
                    start = -1;
                }
                if (verdict != ScriptRule::Verdict::Keep && start < 0) {
                    start = int(i);
                    marked = verdict == ScriptRule::Verdict::Replace;
                }
                i += width;
            }
        }
    }
    QTextCursor cursor(&document);
    // Last stretch first, as an edit shifts what follows it: with stretches at 4 and 10, changing
    // 10 first leaves 4 valid.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        cursor.setPosition(run->position);
        cursor.setPosition(run->position + run->length, QTextCursor::KeepAnchor);
        if (run->marked)
            cursor.insertText(QString(API::ReplacedMark), run->format);
        else
            cursor.removeSelectedText();
    }
}

} // namespace DocumentScripts
