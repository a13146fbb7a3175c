/*
 * Shows a sealed HTML document inside a scroll view. loadHtml sets the base URL and content,
 * resets the offset and asks for layout and display. layoutSubviews lays the text out at the
 * view's width and sizes the scrollable content to the document's height. draw paints the laid-out
 * document within the dirty rectangle. A touch that ends on an anchor opens the resolved link.
 */
#include "platform/kit/HtmlTextView.h"

#include "platform/kit/Fonts.h"
#include "platform/kit/Touch.h"
#include "platform/kit/UrlOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace kit {

namespace {

// A document that loads nothing from outside: no files, no network, no style sheets.
class SealedDocument final : public QTextDocument {
public:
    SealedDocument() = default;

protected:
    // Every resource request returns an empty value, so images and linked style sheets come out
    // missing.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}

std::shared_ptr<HtmlTextView> HtmlTextView::make(const QRectF& frame)
{
    return std::shared_ptr<HtmlTextView>(new HtmlTextView(frame));
}

HtmlTextView::HtmlTextView(const QRectF& frame)
    : ScrollView(frame)
    , m_document(std::make_unique<SealedDocument>())
{
    setBackgroundColor(Qt::white);
    setAlwaysBounceVertical(true);
    m_document->setDefaultFont(Fonts::book(15));
    m_document->setDocumentMargin(margin);
}

HtmlTextView::~HtmlTextView() = default;

void HtmlTextView::loadHtml(const QString& html, const QUrl& baseUrl)
{
    m_baseUrl = baseUrl;
    m_document->setBaseUrl(baseUrl);
    m_document->setHtml(html);
    // A new page starts at the minimum content offset, whatever the previous page was scrolled to.
    setContentOffset(minimumContentOffset());
    setNeedsLayout();
    setNeedsDisplay();
}

QString HtmlTextView::plainText() const
{
    return m_document->toPlainText();
}

void HtmlTextView::layoutSubviews()
{
    const double width = bounds().width();
    // Setting the width lays the document out again, so it is skipped when the width has not
    // changed.
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
    setContentSize(QSizeF(width, m_document->size().height()));
    ScrollView::layoutSubviews();
}

void HtmlTextView::draw(QPainter& painter, const QRectF& rect)
{
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = rect;
    context.palette.setColor(QPalette::Text, Qt::black);
    // IntersectClip narrows any clip the painter already has rather than replacing it.
    painter.setClipRect(rect, Qt::IntersectClip);
    m_document->documentLayout()->draw(&painter, context);
}

QUrl HtmlTextView::linkAt(const QPointF& point) const
{
    const QString anchor = m_document->documentLayout()->anchorAt(point);
    if (anchor.isEmpty())
        return {};
    return m_baseUrl.resolved(QUrl(anchor));
}

void HtmlTextView::touchesEnded(const TouchSet& touches)
{
    // A touch that stopped a scroll opens no link, and View's handler is not called here.
    if (touches.empty() || touchStoppedScrolling())
        return;
    const QUrl link = linkAt(touches.front()->locationInView(this));
    if (!link.isEmpty())
        UrlOpener::open(link);
}

}
