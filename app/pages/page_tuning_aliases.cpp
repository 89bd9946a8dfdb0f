// Tuning sub-page 6, "Aliases": the device's alias file as text.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QPlainTextEdit>

// Fills a plain text editor that never wraps lines with a sample alias file: a [freq] section with
// one entry and a [common] section holding a region value and eight channel entries.
void TOstrelForm::BuildAliasSubPage() {
    using namespace ostrel;
    auto* column = ColumnIn(sTabSheet11, 6, 4);
    OSTREL_CREATE(sRichEdit1, QPlainTextEdit, sTabSheet11);
    sRichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    sRichEdit1->setPlainText(QStringLiteral("[freq]\n92.70=Name\n\n[common]\nregion=46\n"
                                            "ch.1=LineIn.1\nch.2=LineIn.2\nch.3=LineIn.3\nch.4=LineIn.4\n"
                                            "ch.5=LineIn.5\nch.6=LineIn.6\nch.7=LineIn.7\nch.8=LineIn.8"));
    column->addWidget(sRichEdit1);
}
