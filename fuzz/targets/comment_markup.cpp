#include "fuzz/FuzzTarget.h"

#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/CommentXMLParser.h"

#include <QFont>

namespace {

// A label that checks every link lies inside the text it was given.
class CheckingLabel final : public CommentLinkLabel {
public:
    QFont font() const override { return QFont(); }
    void setLinkAttributes(const QColor&, const QFont&) override {}
    void setText(const QString& text) override { m_text = text; }
    void addLinkToURL(const QUrl& url, TextRange range) override
    {
        if (!url.isValid() || range.location < 0 || range.length < 0 || range.end() > m_text.size())
            std::abort();
    }

private:
    QString m_text;
};

}

// Comment markup from the service: the mentions read for a comment, and the linked text of a label.
KELMORA_FUZZ_TARGET(comment_markup)
{
    const QString markup = QString::fromUtf8(fuzz::bytes(data, size));

    Comment comment;
    comment.setTextXML(markup);
    CommentXMLParser parser;
    parser.loadAndParse(comment);

    CheckingLabel label;
    CommentXMLParser().setTextInAttributedLabel(label, markup);
}
