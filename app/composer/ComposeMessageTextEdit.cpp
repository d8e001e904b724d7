#include "composer/ComposeMessageTextEdit.h"

#include "window/MainWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>

ComposeMessageTextEdit::ComposeMessageTextEdit(QWidget* parent) : QTextEdit(parent)
{
    connect(this, &QTextEdit::textChanged, this, &ComposeMessageTextEdit::onTextChanged);
    // A new width wraps the text anew without changing it.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ComposeMessageTextEdit::fitHeight);
    setAcceptRichText(false);
}

void ComposeMessageTextEdit::onTextChanged()
{
    if (mBaseHeight < 0)
        mBaseHeight = minimumHeight();
    fitHeight();
}

int ComposeMessageTextEdit::laidOutLineCount() const
{
    // The document's own count stops at the blocks while their layout is
    // pending; asking for the size finishes it.
    document()->documentLayout()->documentSize();
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return lines;
}

void ComposeMessageTextEdit::fitHeight()
{
    if (mBaseHeight < 0)
        return;
    int lines = std::min(laidOutLineCount(), kMaxLines);
    int height = std::max(lines * kLineHeight + kExtraHeight, mBaseHeight);
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void ComposeMessageTextEdit::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        keepStylePlaceholderColour();
}

// A style sheet colour for the editor's text also becomes the colour of its
// hint, so the empty editor would look as if the hint had been typed; the
// hint keeps the style's own, greyed colour.
void ComposeMessageTextEdit::keepStylePlaceholderColour()
{
    const QPalette style = QApplication::palette(this);
    QPalette own = palette();
    bool changed = false;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QBrush& hint = style.brush(group, QPalette::PlaceholderText);
        if (own.brush(group, QPalette::PlaceholderText) != hint) {
            own.setBrush(group, QPalette::PlaceholderText, hint);
            changed = true;
        }
    }
    // Only on a difference: setting the palette comes back here as a change.
    if (changed)
        setPalette(own);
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
    // A drop comes from elsewhere; typing goes on here.
    setFocus(Qt::OtherFocusReason);
}
