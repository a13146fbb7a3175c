/*
 * Tests AttributedString attribute ranges, the AttributedLabel's wrapping, link hit-testing and
 * delegate callbacks, and how HtmlTextView deals with scripts and links. LinkLog records what the
 * label's delegate hears, and RecordingOpener records what the page hands to the shared UrlOpener.
 * LabelOnARow places a label on a row with its own tap recogniser, so a test can tell whether a
 * tap went to the label or passed through to the row. Tap points come from QFontMetricsF advances
 * in the label's font, so they land on exact characters.
 */
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/HtmlTextView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <QFontMetricsF>

#include <functional>
#include <utility>
#include <vector>

using kit::AttributedLabel;
using kit::AttributedString;
using kit::TextAttributes;
using kit::TextRange;

namespace {

// Links in the order they were selected, and a count of the taps on the label's text outside any
// link.
class LinkLog final : public kit::AttributedLabelDelegate {
public:
    std::vector<QUrl> urls;
    int textTaps = 0;
    void didSelectLinkWithURL(AttributedLabel&, const QUrl& url) override { urls.push_back(url); }
    void didTapTextOutsideLinks(AttributedLabel&) override { ++textTaps; }
};

class RecordingOpener final : public kit::UrlOpener {
public:
    std::vector<QUrl> opened;
    // Records the link and reports it as opened.
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

// A label of book 15 text on a row that counts the single taps reaching it, in a window.
struct LabelOnARow {
    // The members are built in declaration order before this body runs, so window, row, label and
    // log all exist here. Setting zero lines lets the label wrap with no line limit.
    explicit LabelOnARow(const QString& text)
    {
        auto tap = kit::TapGestureRecognizer::make();
        tap->addAction([this](kit::GestureRecognizer&) { ++rowTaps; });
        row->addGestureRecognizer(tap);
        window->addSubview(row);
        label->setFont(kit::Fonts::book(15));
        label->setNumberOfLines(0);
        label->setText(text);
        label->setDelegate(log);
        row->addSubview(label);
    }

    std::shared_ptr<kit::Window> window = kit::Window::make({0, 0, 320, 480});
    std::shared_ptr<kit::View> row = kit::View::make({0, 0, 320, 100});
    std::shared_ptr<AttributedLabel> label = AttributedLabel::make({10, 10, 300, 40});
    std::shared_ptr<LinkLog> log = std::make_shared<LinkLog>();
    int rowTaps = 0;
};

using AttributedTextTest = AppTest;

}

// The base attributes cover all six characters. A range is {start, length}, cut to the text, so
// {2, 100} becomes {2, 4}. Where ranges overlap, a later one sets only the fields it has and
// leaves the other fields as earlier ranges set them.
TEST_F(AttributedTextTest, LaterAttributesWinWhereTheyOverlapAndRangesStayInsideTheText)
{
    AttributedString text(QStringLiteral("abcdef"), TextAttributes{.color = QColor(Qt::black)});
    text.addAttributes({1, 3}, TextAttributes{.color = QColor(Qt::red), .underline = true});
    text.addAttributes({2, 100}, TextAttributes{.font = kit::Fonts::bold(12), .color = QColor(Qt::blue)});
    text.addAttributes({-5, 2}, TextAttributes{.underline = false});   // cut to 0..0: nothing
    text.addAttributes({8, 2}, TextAttributes{.underline = false});    // past the end: nothing
    struct Case { int index; QColor color; std::optional<bool> underline; bool bold; };
    // Index 3 lies in all three ranges: its colour is the last one, blue, and it keeps underline
    // true from {1, 3}. Index 5 lies only in the base and {2, 4}, so it has no underline value.
    const Case cases[] = {
        {0, Qt::black, std::nullopt, false},
        {1, Qt::red, true, false},
        {3, Qt::blue, true, true},
        {5, Qt::blue, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const TextAttributes at = text.attributesAt(c.index);
        EXPECT_EQ(at.color, c.color);
        EXPECT_EQ(at.underline, c.underline);
        EXPECT_EQ(at.font.has_value(), c.bold);
    }
    // runs() keeps each added range as it was cut, in order. The two empty ranges are dropped,
    // leaving the base, {1, 3} and {2, 4}.
    EXPECT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs().back().first, (TextRange{2, 4}));
}

TEST_F(AttributedTextTest, TapsOnLinksGoToTheDelegateAndTapsElsewhereToTheViewsBehind)
{
    const QString text = QStringLiteral("Ann: so good #summer http://a.example");
    LabelOnARow on(text);
    auto& window = on.window;
    auto& label = on.label;
    auto& log = on.log;
    int& rowTaps = on.rowTaps;
    // The label shrinks to its text, so a point at y 60 in label coordinates is below it but still
    // on the row.
    label->sizeToFit();
    const QUrl user("kelmora://user/7"), tag("kelmora://tag/summer"), web("http://a.example"), inner("kelmora://user/8");
    label->addLinkToURL(user, {0, 5});
    label->addLinkToURL(tag, {13, 7});
    label->addLinkToURL(web, {21, 16});
    // Characters 1 and 2 lie in both this link and the first one. A tap there selects the first
    // link.
    label->addLinkToURL(inner, {1, 2});   // inside the first link: the first one added wins

    const QFontMetricsF metrics(label->font());
    const auto pointOf = [&](int index) {
        // The middle of the character: the width of the text before it plus half the width of the
        // character itself.
        const double x = metrics.horizontalAdvance(text.left(index)) + metrics.horizontalAdvance(text.at(index)) / 2;
        return label->convertPointToView(QPointF(x, label->bounds().height() / 2), nullptr);
    };
    // The taps hit the first link, the tag, the web link, and index 2 inside the overlap.
    for (int index : {1, 15, 30, 2})
        window->tap(pointOf(index));
    EXPECT_EQ(log->urls, (std::vector<QUrl>{user, tag, web, user}));
    EXPECT_EQ(rowTaps, 0);

    // Without takesTouchesOnText, a tap on plain text also passes to the row's recogniser.
    window->tap(pointOf(8));                                       // "good": no link
    window->tap(label->convertPointToView({5, 60}, nullptr));       // below the text
    EXPECT_EQ(rowTaps, 2);
    EXPECT_EQ(log->urls.size(), 4u);

    // A touch that starts on a link and lifts on another selects nothing.
    window->touchBegan(0, pointOf(1));
    window->touchEnded(0, pointOf(15));
    EXPECT_EQ(log->urls.size(), 4u);
}

// A label that takes touches on its text takes them only where a character is drawn: a tap beside a short line,
// though inside the label's frame, is the row's.
TEST_F(AttributedTextTest, ALabelTakingTouchesOnItsTextTakesThemOnlyWhereItIsDrawn)
{
    const QString text = QStringLiteral("Ann liked your cine");
    LabelOnARow on(text);
    auto& window = on.window;
    auto& label = on.label;
    auto& log = on.log;
    int& rowTaps = on.rowTaps;
    // With touches taken on text, taps on drawn characters outside a link go to
    // didTapTextOutsideLinks instead of the row.
    label->setTakesTouchesOnText(true);
    label->addLinkToURL(QUrl("kelmora://user/7"), {0, 3});

    const QFontMetricsF metrics(label->font());
    const double middle = label->bounds().height() / 2;
    const auto at = [&](double x, double y) { return label->convertPointToView(QPointF(x, y), nullptr); };
    const double liked = metrics.horizontalAdvance(QStringLiteral("Ann li"));
    struct Case { const char* where; QPointF point; int links; int textTaps; int rowTaps; };
    // The link covers the first three characters. x = advance of "A" lies inside them, while the
    // advance of the first six characters lies on plain text. The text width plus 40 is still
    // inside the 300-wide frame but past the last glyph, and y 60 is below the 40-tall label.
    const Case cases[] = {
        {"on the link", at(metrics.horizontalAdvance(QStringLiteral("A")), middle), 1, 0, 0},
        {"on the text outside the link", at(liked, middle), 0, 1, 0},
        {"beside the line's end", at(metrics.horizontalAdvance(text) + 40, middle), 0, 0, 1},
        {"below the label", at(liked, 60), 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        log->urls.clear();
        log->textTaps = 0;
        rowTaps = 0;
        window->tap(c.point);
        EXPECT_EQ(int(log->urls.size()), c.links);
        EXPECT_EQ(log->textTaps, c.textTaps);
        EXPECT_EQ(rowTaps, c.rowTaps);
    }

    // A touch that starts on the text and lifts on the link selects nothing.
    log->urls.clear();
    log->textTaps = 0;
    window->touchBegan(0, at(liked, middle));
    window->touchEnded(0, at(metrics.horizontalAdvance(QStringLiteral("A")), middle));
    EXPECT_TRUE(log->urls.empty());
    EXPECT_EQ(log->textTaps, 0);
}

TEST_F(AttributedTextTest, ALinkInACentredOrRightAlignedLineIsTappedWhereItShows)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    const QString text = QStringLiteral("See the terms");
    const QUrl terms("kelmora://terms");
    for (const kit::TextAlignment alignment : {kit::TextAlignment::Center, kit::TextAlignment::Right}) {
        SCOPED_TRACE(int(alignment));
        auto label = AttributedLabel::make({10, 10, 300, 40});
        label->setFont(kit::Fonts::book(15));
        label->setTextAlignment(alignment);
        label->setText(text);
        label->addLinkToURL(terms, {8, 5});
        auto log = std::make_shared<LinkLog>();
        label->setDelegate(log);
        window->addSubview(label);

        // Where the text shows: pushed right by the room the line leaves.
        const QFontMetricsF metrics(label->font());
        // The line leaves 300 minus its width free. Centred text starts half that way in, and
        // right-aligned text starts all the way in.
        const double room = 300 - metrics.horizontalAdvance(text);
        const double left = alignment == kit::TextAlignment::Center ? room / 2 : room;
        const auto pointOf = [&](int index) {
            const double x = left + metrics.horizontalAdvance(text.left(index)) + metrics.horizontalAdvance(text.at(index)) / 2;
            return label->convertPointToView(QPointF(x, 20), nullptr);
        };
        // The link {8, 5} covers characters 8 to 12, so taps at 12 and 9 select it and a tap at 2
        // does not.
        window->tap(pointOf(12));   // the last letter of "terms"
        window->tap(pointOf(9));
        window->tap(pointOf(2));    // "See": no link
        EXPECT_EQ(log->urls, (std::vector<QUrl>{terms, terms}));
        // Taking the label out keeps it from lying under the next alignment's label in the same
        // window.
        label->removeFromSuperview();
    }
}

TEST_F(AttributedTextTest, TextWrapsToTheWidthAndMarkupStaysLiteral)
{
    auto label = AttributedLabel::make();
    label->setFont(kit::Fonts::book(15));
    label->setNumberOfLines(0);
    label->setText(QStringLiteral("<b>bold</b> and a rather longer tail of words"));
    // A height of 0 leaves only the width as a limit. At 1000 the text fits on one line, while at
    // 80 it needs more than three lines and stays within the width.
    const QSizeF wide = label->sizeThatFits({1000, 0});
    const QSizeF narrow = label->sizeThatFits({80, 0});
    const double line = QFontMetricsF(label->font()).height();
    EXPECT_NEAR(wide.height(), line, 1);
    EXPECT_GT(narrow.height(), 3 * line - 1);
    EXPECT_LE(narrow.width(), 80);
    // The tags are text: they take their own width.
    EXPECT_NEAR(wide.width(), std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text())), 1);

    // One line caps the height at a single line, even at 80 wide.
    label->setNumberOfLines(1);
    EXPECT_NEAR(label->sizeThatFits({80, 0}).height(), line, 1);
    // The callback edits the attributed string built from the new text, here putting a font on
    // characters 16 to 21.
    label->setText(QStringLiteral("Already a user? Login!"), [](AttributedString& s) {
        s.addAttributes({16, 6}, TextAttributes{.font = kit::Fonts::medium(13)});
    });
    EXPECT_TRUE(label->attributedText().attributesAt(17).font.has_value());
    EXPECT_FALSE(label->attributedText().attributesAt(3).font.has_value());
}

TEST_F(AttributedTextTest, AKeptLayoutFollowsChangesToTheTextItsLinksLookAndWidth)
{
    // Each change, on a label that has painted and measured before, shows as on a label given all of them at once.
    const std::vector<std::pair<const char*, std::function<void(AttributedLabel&)>>> changes = {
        {"a wrapped text", [](AttributedLabel& label) {
             label.setNumberOfLines(0);
             label.setText(QStringLiteral("first words wrapped over a few lines of the label"));
         }},
        {"other text", [](AttributedLabel& label) { label.setText(QStringLiteral("second words, #tagged and @named")); }},
        {"a link", [](AttributedLabel& label) { label.addLinkToURL(QUrl(QStringLiteral("kelmora://tag/tagged")), {14, 7}); }},
        {"a narrower label", [](AttributedLabel& label) { label.setFrame({5, 5, 80, 80}); }},
        {"another font", [](AttributedLabel& label) { label.setFont(kit::Fonts::bold(12)); }},
        {"centred", [](AttributedLabel& label) { label.setTextAlignment(kit::TextAlignment::Center); }},
        {"one line", [](AttributedLabel& label) { label.setNumberOfLines(1); }},
    };
    // Renders the label at scale 2 in a fresh 160x90 white window, then takes it out again.
    const auto shown = [](AttributedLabel& label) {
        auto window = kit::Window::make({0, 0, 160, 90});
        window->setBackgroundColor(Qt::white);
        window->addSubview(label.shared_from_this());
        const QImage image = window->render(2);
        label.removeFromSuperview();
        return image;
    };
    auto label = AttributedLabel::make({5, 5, 150, 80});
    QImage before = shown(*label);
    // Each step applies one more change to the kept label, and applies all changes up to it to a
    // fresh label. Both the picture and the size at width 80 must match, and each step must change
    // the picture.
    for (size_t i = 0; i < changes.size(); ++i) {
        const auto& [what, change] = changes[i];
        change(*label);
        auto fresh = AttributedLabel::make({5, 5, 150, 80});
        for (size_t j = 0; j <= i; ++j)
            changes[j].second(*fresh);
        const QImage kept = shown(*label);
        EXPECT_TRUE(kept == shown(*fresh)) << what << ": a stale layout shows";
        EXPECT_EQ(label->sizeThatFits({80, 0}), fresh->sizeThatFits({80, 0})) << what << ": a stale layout measures";
        EXPECT_FALSE(kept == before) << what << ": the change does not show";
        before = kept;
    }
}

TEST_F(AttributedTextTest, AnHtmlPageRunsNothingAndSendsOnlySafeLinksToTheOpener)
{
    auto opener = std::make_shared<RecordingOpener>();
    kit::UrlOpener::setShared(opener);
    auto window = kit::Window::make({0, 0, 320, 480});
    auto page = kit::HtmlTextView::make({0, 0, 320, 480});
    window->addSubview(page);
    // One relative link, one custom-scheme link, and javascript, file and mailto links, all with
    // the same label text.
    const QString links[] = {"terms/more", "kelmora://user/5", "javascript:alert(1)", "file:///etc/passwd", "mailto:a@b.c"};
    QString html = "<html><head><script>document.write('ran')</script></head><body><h1>Terms</h1>"
                   "<img src='file:///etc/hostname'>";
    for (const QString& link : links)
        html += QStringLiteral("<p><a href=\"%1\">LINKLINKLINK</a></p>").arg(link);
    html += "</body></html>";
    // Relative links resolve against the http base given here.
    page->loadHtml(html, QUrl("http://kelmora.example/"));
    window->layoutIfNeeded();
    // The script's text never appears, while the heading does.
    EXPECT_FALSE(page->plainText().contains("ran"));
    EXPECT_TRUE(page->plainText().contains("Terms"));

    // Find each link on the page and tap it.
    for (int y = 0; y < 480; y += 4) {
        const QUrl link = page->linkAt({20, double(y)});
        if (!link.isEmpty() && page->linkAt({20, double(y - 4)}) != link)
            window->tap({20, double(y) + 2});
    }
    // Only the resolved relative link and the custom-scheme link reach the opener. The javascript,
    // file and mailto links do not.
    EXPECT_EQ(opener->opened, (std::vector<QUrl>{QUrl("http://kelmora.example/terms/more"), QUrl("kelmora://user/5")}));
    // The shared opener is cleared here, because TearDown does not reset it.
    kit::UrlOpener::setShared(nullptr);
}
