#pragma once

#include "platform/kit/AttributedString.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/View.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

class AttributedLabel;

class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void didSelectLinkWithURL(AttributedLabel&, const QUrl& url) { (void)url; }
    // A tap on the drawn text outside the links, heard only from a label that takes touches on its text.
    virtual void didTapTextOutsideLinks(AttributedLabel&) {}
};

// A text with fonts and colours on ranges and links on ranges, wrapped within the label's width and centred
// vertically. Its text is never read as markup. A tap on a link tells the delegate; the label takes touches
// only over its links (or, when it takes touches on its text, over any character it draws), so a tap elsewhere
// goes to the views behind it and their recognisers.
class AttributedLabel : public View {
public:
    struct Link {
        QUrl url;
        TextRange range;
    };

    static std::shared_ptr<AttributedLabel> make(const QRectF& frame = {});

    // The plain text; the label's font and colour apply to all of it.
    const QString& text() const { return m_text.string(); }
    void setText(const QString& text);
    // The text with the label's font and colour, then whatever configure adds. Links are cleared.
    void setText(const QString& text, const std::function<void(AttributedString&)>& configure);
    const AttributedString& attributedText() const { return m_text; }
    void setAttributedText(AttributedString text);

    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { changeSetting(m_alignment, alignment); }
    // 0: as many lines as the text needs.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines) { changeSetting(m_numberOfLines, std::max(0, lines)); }

    // Given to the links added from now on.
    const TextAttributes& linkAttributes() const { return m_linkAttributes; }
    void setLinkAttributes(const TextAttributes& attributes) { m_linkAttributes = attributes; }
    void addLinkToURL(const QUrl& url, TextRange range);
    const std::vector<Link>& links() const { return m_links; }
    // The first link added whose range holds the character at point.
    std::optional<Link> linkAtPoint(const QPointF& point) const;

    void setDelegate(std::weak_ptr<AttributedLabelDelegate> delegate) { m_delegate = std::move(delegate); }
    // Whether touches on the drawn text outside the links are the label's too (off: they pass to the views behind).
    bool takesTouchesOnText() const { return m_takesTouchesOnText; }
    void setTakesTouchesOnText(bool takes) { m_takesTouchesOnText = takes; }

    QSizeF sizeThatFits(const QSizeF& size) const override;
    bool pointInside(const QPointF& point) const override;
    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;

protected:
    explicit AttributedLabel(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

private:
    // The text set in lines within width (unbounded when 0 or less) and its height.
    struct Set {
        double width = 0;
        std::shared_ptr<const QTextLayout> layout;
        double height = 0;
    };
    // Sets the text in lines within width; returns its height.
    double layOut(QTextLayout& layout, double width) const;
    // The text set within width, kept for the last two widths it was set in (measuring and painting again
    // reuse them) until the text or how it is set changes.
    const Set& setWithin(double width) const;
    void textChanged();
    template <typename T>
    void changeSetting(T& member, const T& value)
    {
        if (member == value)
            return;
        textChanged();
        changeDisplayed(member, value);
    }
    QPointF textOrigin(double height) const;
    int characterAt(const QPointF& point) const;

    AttributedString m_text;
    QFont m_font;
    QColor m_textColor = Qt::black;
    TextAlignment m_alignment = TextAlignment::Left;
    int m_numberOfLines = 1;
    TextAttributes m_linkAttributes;
    std::vector<Link> m_links;
    std::optional<Link> m_pressedLink;
    bool m_pressedText = false;   // the touch began on the text outside the links
    bool m_takesTouchesOnText = false;
    std::weak_ptr<AttributedLabelDelegate> m_delegate;
    mutable std::vector<Set> m_sets;   // most recent first
};

}
