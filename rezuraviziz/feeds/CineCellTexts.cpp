/*
 * Builds the texts, links and sizes of CineCell's labels, and from them the height of a whole
 * card. textForType turns a style and a cine or comment into a string. The configureLabel
 * overloads apply that string, a color, a font, a line count and a frame, and the attributed
 * variant adds link ranges for users, mentions, tags and URLs. sizeForTextStyle measures a
 * throwaway label and keeps the result in a process-wide table. heightForRezuraviziz adds fixed
 * margins to those sizes, so it follows whatever widths and fonts configureLabel uses.
 */
#include "rezuraviziz/feeds/CineCell.h"

#include "platform/kit/Label.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace {

// The kelmora link of a host with one id, the id percent-encoded so that no text can change the link's shape.
QUrl appLink(const QString& host, const QString& id)
{
    return QUrl(QStringLiteral("kelmora://") + host + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                QUrl::StrictMode);
}

kit::TextAttributes linkAttributes(const QFont& font)
{
    kit::TextAttributes attributes;
    attributes.color = MivoGetOrangeColor();
    attributes.font = font;
    return attributes;
}

// Each key in sizes appears exactly once in order: entries are added only after a lookup miss and
// are removed from both containers together.
struct MeasuredSizes {
    QHash<QString, QSizeF> sizes;
    QStringList order;   // insertion order, for dropping the oldest half when full
};

// One slot per CineCellTextStyle value, built on first use and shared by every caller.
std::array<MeasuredSizes, 9>& measuredSizes()
{
    static std::array<MeasuredSizes, 9> cache;
    return cache;
}

// One line of the font: the smallest height a one-line label takes, whatever smaller bound it is fitted in.
// A size handed in as "none": the label is sized from its text.
bool isUnset(QSizeF size)
{
    // QSizeF() (-1, -1) and (0, 0) count as unset, while (290, 0) does not, so a given width alone
    // makes the size count as set.
    return size.width() <= 0 && size.height() <= 0;
}

double lineHeight(const QFont& font)
{
    // Rounded up so one-line frames get a whole-unit height, e.g. a font height of 17.6 gives 18.
    return std::ceil(QFontMetricsF(font).height());
}

}

QColor CineCell::outerBgColor() { return Qt::white; }
QColor CineCell::innerBgColor() { return QColor(213, 211, 209); }
QColor CineCell::separatorColor() { return QColor(240, 240, 240); }
QColor CineCell::lightGrayTextColor() { return QColor::fromRgbF(0.8f, 0.8f, 0.8f); }
QColor CineCell::darkGrayTextColor() { return QColor(66, 66, 66); }

const QFont& CineCell::usernamesFont()
{
    static const QFont font = MivoGetMediumFont(15);
    return font;
}

const QFont& CineCell::timeLocationFont()
{
    static const QFont font = MivoGetMediumFont(14);
    return font;
}

const QFont& CineCell::commentsFont()
{
    static const QFont font = MivoGetBookFont(15);
    return font;
}

QString CineCell::textForType(int style, const Rezuraviziz* cine, const Comment* comment)
{
    // The comment style reads only the comment and every other style only the cine; a missing
    // source gives an empty string, which sizeForTextStyle turns into a zero size.
    if (style == CineCellTextStyleComment) {
        if (!comment)
            return {};
        const QString name = comment->commenter() ? comment->commenter()->name() : QString();
        // The commenter name, one space, then the comment text, or a leading space when there is
        // no commenter; insertLinksForAttributedLabel relies on the comment text being the tail of
        // this string.
        return QStringLiteral("%1 %2").arg(name, comment->text());
    }
    if (!cine)
        return {};
    switch (style) {
    case CineCellTextStyleCreatorName:
        return cine->creator() ? cine->creator()->name() : QString();
    case CineCellTextStyleOriginalCreatorName: {
        const auto& original = cine->originalRezuravizizContext();
        return original && original->creator() ? original->creator()->name() : QString();
    }
    case CineCellTextStyleLocation: {
        const auto& place = cine->place();
        if (!place)
            return {};
        if (!place->venueName().isEmpty())
            return place->venueName();
        return QStringLiteral("%1, %2").arg(place->city(), place->country());
    }
    case CineCellTextStyleTimeAgo:
        return MivoGetReduxAgoStringFromDate(cine->createdAt());
    case CineCellTextStyleLikers: {
        // This threshold of 10 must match configureLikersLabel's. Below it, the names of non-null
        // likers are joined with ", ", e.g. "ana, bo".
        if (cine->likes() >= 10)
            return QStringLiteral("%1 like%2").arg(cine->likes()).arg(MivoGetPluralSuffix(cine->likes()));
        QStringList names;
        for (const auto& liker : cine->likersUserObjects())
            if (liker)
                names << liker->name();
        return names.join(QStringLiteral(", "));
    }
    case CineCellTextStyleReposts:
        return QStringLiteral("%1 repost%2").arg(cine->reposts()).arg(MivoGetPluralSuffix(cine->reposts()));
    case CineCellTextStyleViewAllComments:
        return QStringLiteral("view all %1 comment%2").arg(cine->commentsCount()).arg(MivoGetPluralSuffix(cine->commentsCount()));
    case CineCellTextStyleCaption:
        return cine->name();
    default:
        return {};
    }
}

kit::Label& CineCell::configureLabel(kit::Label& label, int style, const Rezuraviziz* cine, QSizeF size)
{
    // The frame is cleared, then set to the given size or to zero when unset, so a reused label
    // keeps no geometry from its previous style.
    label.setFrame(QRectF());
    label.setBackgroundColor(outerBgColor());
    label.setText(textForType(style, cine, nullptr));
    label.setFrame(QRectF(QPointF(), isUnset(size) ? QSizeF(0, 0) : size));
    label.setNumberOfLines(1);
    // The width is the fitted width rounded up and capped at maxWidth, and the height is one font
    // line. Empty text gets an empty size. Example: a name fitting in 130.2 with cap 249 gets
    // width 131, and one needing 300 gets 249.
    const auto fit = [&label](double maxWidth, const QFont& font) {
        const QSizeF fitted = label.sizeThatFits(QSizeF(maxWidth, 1e6));
        label.setFrame(QRectF(label.frame().topLeft(),
                              label.text().isEmpty() ? QSizeF() : QSizeF(std::min(std::ceil(fitted.width()), maxWidth), lineHeight(font))));
    };
    const bool repost = cine && cine->originalRezuravizizContext();
    switch (style) {
    case CineCellTextStyleCreatorName:
    case CineCellTextStyleOriginalCreatorName:
        label.setTextColor(MivoGetOrangeColor());
        label.setFont(usernamesFont());
        fit(repost ? 111.5 : 249, usernamesFont());
        break;
    case CineCellTextStyleLocation:
        label.setTextColor(MivoGetOrangeColor());
        label.setFont(timeLocationFont());
        // Location and view-all-comments keep a caller's size and are fitted only when it is
        // unset; names and time-ago are always fitted.
        if (isUnset(size))
            fit(160, timeLocationFont());
        break;
    case CineCellTextStyleTimeAgo:
        label.setTextColor(lightGrayTextColor());
        label.setFont(timeLocationFont());
        fit(100, timeLocationFont());
        break;
    case CineCellTextStyleViewAllComments:
        label.setTextColor(lightGrayTextColor());
        label.setFont(usernamesFont());
        if (isUnset(size))
            fit(200, usernamesFont());
        break;
    case CineCellTextStyleReposts: {
        label.setTextColor(MivoGetOrangeColor());
        label.setFont(timeLocationFont());
        label.setNumberOfLines(0);
        // Reposts wrap at a width of 284. The height is measured when the size is unset and taken
        // from the caller otherwise. Empty text gets a height of zero.
        const double height = isUnset(size) ? std::ceil(label.sizeThatFits(QSizeF(284, 1e6)).height()) : size.height();
        label.setFrame(QRectF(label.frame().topLeft(), QSizeF(284, label.text().isEmpty() ? 0 : height)));
        break;
    }
    default:
        break;
    }
    return label;
}

// Same frame rules as the plain-label overload, plus the wrapping styles. Link helpers run after
// setText because they find their ranges in label.text(). Wrapping styles are measured last, after
// their links are in.
kit::AttributedLabel& CineCell::configureLabel(kit::AttributedLabel& label, int style, const Rezuraviziz* cine,
                                               const std::shared_ptr<Comment>& comment, QSizeF size)
{
    label.setFrame(QRectF());
    label.setBackgroundColor(outerBgColor());
    label.setText(textForType(style, cine, comment.get()));
    label.setFrame(QRectF(QPointF(), isUnset(size) ? QSizeF(0, 0) : size));
    const bool repost = cine && cine->originalRezuravizizContext();
    const auto fitOneLine = [&label](double maxWidth, const QFont& font) {
        const QSizeF fitted = label.sizeThatFits(QSizeF(maxWidth, 1e6));
        label.setFrame(QRectF(label.frame().topLeft(),
                              label.text().isEmpty() ? QSizeF() : QSizeF(std::min(std::ceil(fitted.width()), maxWidth), lineHeight(font))));
    };
    const auto fixedWidth = [&label, size](double width) {
        // Sets the width and keeps the caller's height clamped at zero, so an unset QSizeF()
        // leaves 0 until the wrap measurement below.
        label.setFrame(QRectF(label.frame().topLeft(), QSizeF(width, std::max(0.0, size.height()))));
    };
    switch (style) {
    case CineCellTextStyleCreatorName:
    case CineCellTextStyleOriginalCreatorName:
        label.setTextColor(MivoGetOrangeColor());
        label.setNumberOfLines(1);
        label.setFont(usernamesFont());
        fitOneLine(repost ? 111.5 : 249, usernamesFont());
        break;
    case CineCellTextStyleLocation:
        label.setTextColor(MivoGetOrangeColor());
        label.setNumberOfLines(1);
        label.setFont(timeLocationFont());
        if (isUnset(size))
            fitOneLine(160, timeLocationFont());
        break;
    case CineCellTextStyleTimeAgo:
        label.setTextColor(lightGrayTextColor());
        label.setNumberOfLines(1);
        label.setFont(timeLocationFont());
        fitOneLine(100, timeLocationFont());
        break;
    case CineCellTextStyleLikers:
        label.setTextColor(darkGrayTextColor());
        label.setFont(timeLocationFont());
        fixedWidth(272);
        label.setNumberOfLines(0);
        configureLikersLabel(label, cine);
        break;
    case CineCellTextStyleReposts:
        label.setTextColor(MivoGetOrangeColor());
        label.setFont(timeLocationFont());
        fixedWidth(284);
        label.setNumberOfLines(0);
        break;
    case CineCellTextStyleViewAllComments:
        label.setTextColor(lightGrayTextColor());
        label.setNumberOfLines(1);
        label.setFont(usernamesFont());
        if (isUnset(size))
            fitOneLine(200, usernamesFont());
        break;
    case CineCellTextStyleComment:
        label.setFont(commentsFont());
        label.setTextColor(darkGrayTextColor());
        if (comment)
            configureCommentLabel(*comment, cine, label);
        fixedWidth(269);
        label.setNumberOfLines(2);
        break;
    case CineCellTextStyleCaption:
        label.setFont(commentsFont());
        label.setTextColor(darkGrayTextColor());
        // The caption text comes from the cine's name, while its links come from the caption
        // comment, shifted by the difference in length between the two texts.
        if (comment)
            configureCaptionLabel(*comment, cine, label);
        fixedWidth(290);
        label.setNumberOfLines(0);
        break;
    default:
        break;
    }
    const bool wraps = style == CineCellTextStyleLikers || style == CineCellTextStyleReposts
                       || style == CineCellTextStyleComment || style == CineCellTextStyleCaption;
    // Only the four wrapping styles get a measured height, and only when no size was given. The
    // width set by fixedWidth is kept. The height is the fitted height rounded up, or zero for
    // empty text.
    if (wraps && isUnset(size)) {
        const double width = label.frame().width();
        const QSizeF fitted = label.text().isEmpty() ? QSizeF(width, 0) : label.sizeThatFits(QSizeF(width, 1e6));
        label.setFrame(QRectF(label.frame().topLeft(), QSizeF(width, std::ceil(fitted.height()))));
    }
    return label;
}

std::shared_ptr<kit::AttributedLabel> CineCell::createAndConfigureLabelForType(int style, const Rezuraviziz* cine,
                                                                               const std::shared_ptr<Comment>& comment,
                                                                               QSizeF size)
{
    auto label = kit::AttributedLabel::make(QRectF());
    label->setNumberOfLines(3);
    configureLabel(*label, style, cine, comment, size);
    return label;
}

QSizeF CineCell::sizeForTextStyle(int style, const Rezuraviziz* cine, const std::shared_ptr<Comment>& comment)
{
    if (style < 0 || style > CineCellTextStyleCaption)
        return QSizeF(0, 0);
    const QString text = textForType(style, cine, comment.get());
    if (text.isEmpty())
        return QSizeF(0, 0);
    MeasuredSizes& cache = measuredSizes()[size_t(style)];
    // The key is the text alone, so a later call with the same style and text gets the first
    // measurement, whatever cine or comment it comes with.
    if (auto it = cache.sizes.constFind(text); it != cache.sizes.constEnd())
        return *it;
    const QSizeF size = createAndConfigureLabelForType(style, cine, comment, QSizeF())->frame().size();
    // At 2000 entries the next new text drops the 1000 oldest from both containers, leaving 1001
    // after the insert. A hit does not refresh an entry, so the oldest means the first inserted.
    if (cache.order.size() >= measuredSizesPerStyle) {
        const int drop = measuredSizesPerStyle / 2;
        for (int i = 0; i < drop; ++i)
            cache.sizes.remove(cache.order.at(i));
        cache.order.erase(cache.order.begin(), cache.order.begin() + drop);
    }
    cache.sizes.insert(text, size);
    cache.order << text;
    return size;
}

int CineCell::measuredSizeCount()
{
    int count = 0;
    for (const MeasuredSizes& cache : measuredSizes())
        count += int(cache.sizes.size());
    return count;
}

void CineCell::clearMeasuredSizes()
{
    for (MeasuredSizes& cache : measuredSizes())
        cache = {};
}

void CineCell::configureCaptionLabel(Comment& caption, const Rezuraviziz* cine, kit::AttributedLabel& label)
{
    insertLinksForAttributedLabel(label, caption, cine);
}

void CineCell::configureCommentLabel(Comment& comment, const Rezuraviziz* cine, kit::AttributedLabel& label)
{
    label.setLinkAttributes(linkAttributes(usernamesFont()));
    const auto& commenter = comment.commenter();
    // textForType puts the name first, so indexOf finds it at 0, e.g. "ana hi" links {0, 3} to a
    // feedcomment link with the commenter's id. An empty id or name adds no link.
    if (commenter && !commenter->objectId().isEmpty() && !commenter->name().isEmpty()) {
        const int at = int(label.text().indexOf(commenter->name()));
        if (at >= 0)
            label.addLinkToURL(appLink(QStringLiteral("feedcomment"), commenter->objectId()), {at, int(commenter->name().size())});
    }
    insertLinksForAttributedLabel(label, comment, cine);
}

void CineCell::insertLinksForAttributedLabel(kit::AttributedLabel& label, Comment& comment, const Rezuraviziz*)
{
    label.setLinkAttributes(linkAttributes(commentsFont()));
    // The parser runs on the comment only when it has XML but no mentions yet. It runs before the
    // mention and tag ranges are read below, and this is why the comment is taken as non-const.
    if (!comment.textXML().isEmpty() && comment.userMentions().empty()) {
        CommentXMLParser parser;
        parser.loadAndParse(comment);
    }
    const QString& text = label.text();
    // Mention and tag ranges count from the start of the comment text, which is the end of the
    // label text. Example: label "ana hi @bo" with comment text "hi @bo" gives offset 4, so a
    // mention at {3, 3} becomes {7, 3}.
    const int offset = int(text.size() - comment.text().size());
    // A shifted range is linked only if it starts at zero or later, is non-empty and ends within
    // the text.
    const auto inText = [&text](TextRange r) { return r.location >= 0 && r.length > 0 && r.end() <= text.size(); };
    for (const CommentMention& mention : comment.userMentions()) {
        if (!mention.range || mention.userId.isEmpty())
            continue;
        const TextRange range{mention.range->location + offset, mention.range->length};
        if (inText(range))
            label.addLinkToURL(appLink(QStringLiteral("feedmention"), mention.userId), {range.location, range.length});
    }
    const QStringList tags = comment.allTags();
    const std::vector<TextRange> ranges = comment.allTagRanges();
    for (size_t i = 0; i < ranges.size() && i < size_t(tags.size()); ++i) {
        const TextRange range{ranges[i].location + offset, ranges[i].length};
        // Tags and ranges are paired by index up to the shorter list. The link id drops the tag's
        // first character, so a one-character tag gets no link.
        if (inText(range) && tags[int(i)].size() > 1)
            label.addLinkToURL(appLink(QStringLiteral("tag"), tags[int(i)].mid(1)), {range.location, range.length});
    }
    // Compiled once. URLs are matched over the whole label text, so their ranges need no offset. A
    // match whose normalized form is not a valid URL is skipped.
    static const QRegularExpression urls(MivoGetUrlRegex());
    for (auto it = urls.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QUrl url(MivoNormalizeUrl(match.captured()));
        if (url.isValid())
            label.addLinkToURL(url, {int(match.capturedStart()), int(match.capturedLength())});
    }
}

void CineCell::configureLikersLabel(kit::AttributedLabel& label, const Rezuraviziz* cine)
{
    label.setLinkAttributes(linkAttributes(timeLocationFont()));
    if (!cine)
        return;
    const QString& text = label.text();
    if (cine->likes() >= 10) {
        if (!text.isEmpty())
            label.addLinkToURL(QUrl(QStringLiteral("kelmora://likers")), {0, int(text.size())});
        return;
    }
    // from moves past each name found, so in "bo, bo" two likers named bo get {0, 2} and {4, 2}. A
    // name not found leaves from unchanged, and a liker with no id moves it but gets no link.
    qsizetype from = 0;
    for (const auto& liker : cine->likersUserObjects()) {
        if (!liker || liker->name().isEmpty())
            continue;
        const qsizetype at = text.indexOf(liker->name(), from);
        if (at < 0)
            continue;
        if (!liker->objectId().isEmpty())
            label.addLinkToURL(appLink(QStringLiteral("feedliker"), liker->objectId()), {int(at), int(liker->name().size())});
        from = at + liker->name().size();
    }
}

float CineCell::heightForRezuraviziz(const Rezuraviziz* cine)
{
    // The fixed 83 and final 50 of the sum below, with no movie and no text rows.
    if (!cine)
        return 83 + 50;
    // Measured only to fill the cache; the results are discarded here.
    for (int style : {0, 3, 1, 2, 4, 5, 6})
        sizeForTextStyle(style, cine, nullptr);
    // Movie height at width 300 plus 83 of fixed spacing. A cine with no caption, likes, reposts
    // or comments ends at this plus 50, e.g. a 300-high movie gives 433.
    double h = cine->sizeConstrainedToWidth(300).height() + 13 + 13 + 44 + 13;
    if (cine->hasCaption())
        h += sizeForTextStyle(CineCellTextStyleCaption, cine, cine->caption()).height() + 13;
    if (cine->hasLikesOrReposts()) {
        h += 13;
        if (cine->hasLikes())
            h += sizeForTextStyle(CineCellTextStyleLikers, cine, nullptr).height() + (cine->hasReposts() ? 8 : 13);
        if (cine->hasReposts())
            h += sizeForTextStyle(CineCellTextStyleReposts, cine, nullptr).height() + 13;
    }
    const auto comments = cine->comments();
    if (!comments.empty()) {
        h += 14;
        if (cine->hasExcessiveComments())
            h += 15 + 4;
        // At most excessiveCommentsLimit comments are counted, starting from the last in the list.
        // With two comments the sum is the height of comments[1], then 2, then the height of
        // comments[0].
        const int shown = std::min<int>(int(comments.size()), Rezuraviziz::excessiveCommentsLimit);
        for (int i = 0; i < shown; ++i) {
            h += sizeForTextStyle(CineCellTextStyleComment, cine, comments[comments.size() - 1 - size_t(i)]).height();
            if (i + 1 < shown)
                h += 2;
        }
        h += 13;
    }
    return float(h + 50);
}
