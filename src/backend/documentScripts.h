#pragma once

class QTextDocument;

// The script rule of the record layer (apiText.h, TextRules::ScriptRule) on
// a parsed rich-text document, whatever spelling (characters, entities)
// brought its text: each run of characters of a script past the document's
// first MaxScripts becomes one replacement mark, in its own format.
namespace DocumentScripts {

void replaceExcess(QTextDocument& document);

} // namespace DocumentScripts
