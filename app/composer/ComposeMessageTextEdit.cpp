#include "composer/ComposeMessageTextEdit.h"

#include "window/MainWindow.h"

#include <QImage>
#include <QMimeData>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

ComposeMessageTextEdit::ComposeMessageTextEdit(QWidget* parent) : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, &ComposeMessageTextEdit::onTextChanged);
    setAcceptRichText(false);
}

void ComposeMessageTextEdit::onTextChanged()
{
    if (mBaseHeight < 0)
        mBaseHeight = minimumHeight();
    int lines = std::min(document()->lineCount(), kMaxLines);
    setFixedHeight(std::max(lines * kLineHeight + kExtraHeight, mBaseHeight));
}

bool ComposeMessageTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source && ((source->hasText() && !source->text().isEmpty()) || source->hasHtml() || source->hasUrls() ||
                      source->hasImage());
}

void ComposeMessageTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    if (source->hasUrls() && mpWindow && mpWindow->attachMimeData(source))
        return;
    if (source->hasImage() && mpWindow) {
        QImage image = qvariant_cast<QImage>(source->imageData());
        if (image.width() >= kMinPictureSide && image.height() >= kMinPictureSide) {
            QString path = mpWindow->saveScreenshot(&image, QStringLiteral("Image"), true);
            if (!path.isEmpty())
                mpWindow->attachFile(path);
        }
    }
    // Only ever plain text: markup from a web page or a document stays out
    // of the message, and nothing it refers to is loaded.
    QString text;
    if (source->hasText()) {
        text = source->text();
    } else if (source->hasUrls()) {
        QStringList names;
        for (const QUrl& url : source->urls())
            names << url.toDisplayString();
        text = names.join(QLatin1Char('\n'));
    } else if (source->hasHtml()) {
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
        // Pictures and other objects of the markup leave a placeholder each.
        text.remove(QChar::ObjectReplacementCharacter);
    }
    if (!text.isEmpty())
        insertPlainText(text);
}
