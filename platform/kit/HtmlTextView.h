#pragma once

#include "platform/kit/ScrollView.h"

#include <QTextDocument>
#include <QUrl>

#include <memory>

namespace kit {

// A scrolling page of HTML (a bundled document such as the terms), laid out by QTextDocument at the view's
// width. Nothing in it runs and nothing is fetched: scripts are not part of the document model and every
// outside resource (images, style sheets) is refused. A tapped link, resolved against the base URL, goes to
// UrlOpener::open.
class HtmlTextView : public ScrollView {
public:
    static std::shared_ptr<HtmlTextView> make(const QRectF& frame = {});
    ~HtmlTextView() override;

    void loadHtml(const QString& html, const QUrl& baseUrl = {});
    QString plainText() const;
    const QUrl& baseUrl() const { return m_baseUrl; }
    // The link at a point in content coordinates, resolved; empty where there is none.
    QUrl linkAt(const QPointF& point) const;

    static constexpr double margin = 8;

protected:
    explicit HtmlTextView(const QRectF& frame);

    void layoutSubviews() override;
    void draw(QPainter& painter, const QRectF& rect) override;
    void touchesEnded(const TouchSet& touches) override;

private:
    std::unique_ptr<QTextDocument> m_document;
    QUrl m_baseUrl;
};

}
