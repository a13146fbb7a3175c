/*
 * Two nib-loaded feed rows. The first names up to two friends and a count of the rest in one
 * linked sentence, with up to four profile thumbnails and an arrow; the second is a fixed-height
 * prompt with a centred label above a button picture. Each is built through loadFromNib, and
 * awakeFromNib then loads the nib, adds its view and runs initialize. updateAppearance sizes the
 * row and fills its text and pictures, then leaves placement to layoutSubviews. Taps on the
 * thumbnails or links go to the weakly held delegate. heightForFriends measures with the same text
 * layout the row draws with, so the measured height matches the shown one.
 */
#include "rezuraviziz/people/NewFriendsCellView.h"

#include "platform/kit/ImageView.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"

// The constructor is private, so this is the only way shown to build the row; the object is owned
// by a shared_ptr before any setup because initialize calls shared_from_this.
std::shared_ptr<NewFriendsCellView> NewFriendsCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<NewFriendsCellView>(new NewFriendsCellView()));
}

const kit::NibOwnerClass<NewFriendsCellView>& NewFriendsCellView::nibOwnerClass()
{
    // Built once and shared by every instance. It binds nib outlet names to weak_ptr members, so a
    // member stays empty when the nib lacks that outlet, which is why every use below locks and
    // checks it.
    static const auto table = NibHostView::nibOwnerClass<NewFriendsCellView>(className())
        .outlet(QStringLiteral("commentLabel"), &NewFriendsCellView::m_commentLabel)
        .outlet(QStringLiteral("backgroundImageView"), &NewFriendsCellView::m_backgroundImageView)
        .outlet(QStringLiteral("arrowView"), &NewFriendsCellView::m_arrowView);
    return table;
}

void NewFriendsCellView::awakeFromNib()
{
    // initialize reads the outlets and adds the thumbnails to view(), so it has to run after the
    // nib is loaded and its view added.
    loadNib(className(), nibOwnerClass());
    addNibView();
    initialize();
}

void NewFriendsCellView::initialize()
{
    // The label takes its delegate as a weak_ptr, which needs the owning shared_ptr;
    // shared_from_this throws std::bad_weak_ptr if the row is not already owned by one.
    auto self = std::static_pointer_cast<NewFriendsCellView>(shared_from_this());
    setBackgroundColor(CineCell::innerBgColor());
    if (auto label = m_commentLabel.lock()) {
        label->setUserInteractionEnabled(true);
        label->setDelegate(std::weak_ptr<kit::AttributedLabelDelegate>(self));
        label->setFont(MivoGetMediumFont(15));
    }
    // The tap actions capture a weak pointer: the row owns the thumbnails and they own their
    // recognizers, so capturing self strongly would keep the row alive through its own children.
    std::weak_ptr<NewFriendsCellView> weak = self;
    // Exactly four 45×45 thumbnails, invisible until updateAppearance gives one to each friend; if
    // view() is null they are still kept in m_cineThumbs but sit in no view.
    for (int i = 0; i < 4; ++i) {
        auto thumb = CineThumbnailView::make(1.0);
        thumb->setFrame(QRectF(0, 0, 45, 45));
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto row = weak.lock())
                row->didTapOnCineThumbnails();
        });
        thumb->addGestureRecognizer(tap);
        thumb->setAlpha(0);
        if (view())
            view()->addSubview(thumb);
        m_cineThumbs.push_back(thumb);
    }
    if (auto arrow = m_arrowView.lock()) {
        const kit::Image image = kit::Image::named(QStringLiteral("IconArrow.png"));
        arrow->setImage(image);
        // The arrow is sized once here at 1.5 times its picture; layoutSubviews keeps that size
        // and only moves it.
        arrow->setSize(image.size() * 1.5);
    }
}

// Worked cases: none gives empty text and no links; one gives "Ann is on" plus the app name; two
// give "Ann and Bo are on …"; five give "Ann, Bo and 3 other friend" with the plural suffix for 3,
// then "are on …".
NewFriendsCellView::Sentence NewFriendsCellView::sentenceForFriends(const Users& friends)
{
    Sentence sentence;
    const int n = int(friends.size());
    if (n == 0)
        return sentence;
    QString text = friends[0]->name();
    if (n >= 2)
        text += (n == 2 ? QStringLiteral(" and ") : QStringLiteral(", ")) + friends[1]->name();
    const QString verb = n == 1 ? QStringLiteral("is on") : QStringLiteral("are on");
    QString others;
    if (n < 3) {
        text += QStringLiteral(" %1 Kelmora!").arg(verb);
    } else {
        others = QStringLiteral("%1 other friend%2").arg(n - 2).arg(MivoGetPluralSuffix(n - 2));
        text += QStringLiteral(" and %1 %2 Kelmora!").arg(others, verb);
    }
    sentence.text = text;
    // Each of the first two names gets a user link over the first place indexOf finds that name in
    // the whole sentence; an empty name gets no link.
    for (int i = 0; i < std::min(n, 2); ++i) {
        const int at = int(text.indexOf(friends[size_t(i)]->name()));
        if (at >= 0 && !friends[size_t(i)]->name().isEmpty())
            sentence.links.push_back({MivoUserLink(friends[size_t(i)]->objectId()), {at, int(friends[size_t(i)]->name().size())}});
    }
    // The count text ("3 other friend…") gets the users link, which didSelectLinkWithURL treats
    // like a tap on the whole row.
    if (n > 2) {
        const int at = int(text.indexOf(others));
        if (at >= 0)
            sentence.links.push_back({QUrl(QStringLiteral("kelmora://users")), {at, int(others.size())}});
    }
    return sentence;
}

// Width is pinned to 236 with the origin kept; after the text and links are set the label is sized
// to fit 236 wide and up to 10000 high, so with numberOfLines 0 its height grows with the number
// of wrapped lines. Link runs use the medium font, the rest the book font.
void NewFriendsCellView::layoutTextForLabel(kit::AttributedLabel& label, const Users& friends)
{
    label.setFrame(QRectF(label.frame().topLeft(), QSizeF(236, label.frame().height())));
    label.setNumberOfLines(0);
    label.setFont(MivoGetBookFont(int(MivoGetCommentFontSize())));
    label.setTextColor(MivoGetDarkGreyColor());
    label.setTextAlignment(kit::TextAlignment::Left);
    const Sentence sentence = sentenceForFriends(friends);
    label.setText(sentence.text);
    label.setLinkAttributes({MivoGetMediumFont(int(MivoGetCommentFontSize())), std::nullopt, std::nullopt});
    for (const auto& link : sentence.links)
        label.addLinkToURL(link.url, link.range);
    label.setSize(label.sizeThatFits(QSizeF(236, 10000)));
}

// Measures with a throwaway label through layoutTextForLabel, so the height matches the drawn
// text. A label 20 high gives 114; the row is never under 65.
double NewFriendsCellView::heightForFriends(const Users& friends)
{
    auto label = kit::AttributedLabel::make(QRectF(0, 0, 236, 20));
    label->setNumberOfLines(0);
    label->setFont(MivoGetMediumFont(int(MivoGetCommentFontSize())));
    layoutTextForLabel(*label, friends);
    return std::max(65.0, label->frame().height() + 94);
}

void NewFriendsCellView::updateAppearance()
{
    if (view())
        view()->setBackgroundColor(CineCell::innerBgColor());
    // Keeps the width it already has, or 320 before its first layout, and recomputes the height
    // from the current friends.
    setSize(QSizeF(bounds().width() > 0 ? bounds().width() : 320, heightForFriends(m_friends)));
    if (auto label = m_commentLabel.lock())
        layoutTextForLabel(*label, m_friends);
    // With friends, the first min(4, n) thumbnails show their picture and the rest are hidden;
    // friends past the fourth have no picture. An empty list leaves the thumbnails as they were.
    if (!m_friends.empty()) {
        for (size_t i = 0; i < m_cineThumbs.size(); ++i) {
            const bool shown = i < m_friends.size();
            m_cineThumbs[i]->setAlpha(shown ? 1.0 : 0);
            if (shown)
                m_cineThumbs[i]->setImageURL(m_friends[i]->profilePictureDisplayUrl());
        }
    }
    setNeedsLayout();
}

void NewFriendsCellView::layoutSubviews()
{
    // Label at (19, 13); thumbnails in a row 6 below its bottom, 51 apart, so with a label they
    // start at x 19, 70, 121 and 172. Without a label they sit at y 40. The background reaches 2
    // past each side and stops 13 above the bottom; the arrow sits 15 from the right edge, 3 above
    // the vertical centre.
    const QRectF full(QPointF(0, 0), bounds().size());
    if (view())
        view()->setFrame(full);
    auto label = m_commentLabel.lock();
    if (label)
        label->setOrigin(QPointF(19, 13));
    const double top = label ? label->frame().bottom() + 6 : 40;
    const double left = label ? label->frame().left() : 19;
    for (size_t i = 0; i < m_cineThumbs.size(); ++i)
        m_cineThumbs[i]->setOrigin(QPointF(left + 51.0 * double(i), top));
    if (auto background = m_backgroundImageView.lock()) {
        background->setImage(MivoResizableCenteredImage(QStringLiteral("CineCellAssets/ContentBase.png")));
        background->setBackgroundColor(CineCell::innerBgColor());
        background->setFrame(QRectF(-2, 0, full.width() + 4, full.height() - 13));
    }
    if (auto arrow = m_arrowView.lock()) {
        const QSizeF size = arrow->frame().size();
        arrow->setFrame(QRectF(full.width() - 15 - size.width(), full.height() / 2 - 3 - size.height() / 2, size.width(), size.height()));
    }
}

void NewFriendsCellView::didTapOnCineThumbnails()
{
    // With no delegate the tap does nothing.
    if (auto delegate = m_delegate.lock())
        delegate->didTapOnCellForNewFriendsCellView(*this);
}

void NewFriendsCellView::didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    // A user link opens that user through the delegate; the users link counts as a tap on the row;
    // any other URL is ignored, as is every link when no delegate is set.
    const ConversationLink link = MivoReadConversationLink(url);
    if (link.kind == ConversationLink::Kind::User)
        delegate->didTapOnUserForNewFriendsCellView(AppUser::userWithId(link.value));
    else if (url.scheme() == QLatin1String("kelmora") && url.host() == QLatin1String("users"))
        delegate->didTapOnCellForNewFriendsCellView(*this);
}

std::shared_ptr<FacebookFindFriendsCellView> FacebookFindFriendsCellView::loadFromNib()
{
    // Same two-step construction as the friends row: owned by a shared_ptr before its setup runs.
    return finishLoading(std::shared_ptr<FacebookFindFriendsCellView>(new FacebookFindFriendsCellView()));
}

const kit::NibOwnerClass<FacebookFindFriendsCellView>& FacebookFindFriendsCellView::nibOwnerClass()
{
    using V = FacebookFindFriendsCellView;
    static const auto table = NibHostView::nibOwnerClass<V>(className())
        .outlet(QStringLiteral("commentLabel"), &V::m_commentLabel)
        .outlet(QStringLiteral("findFriendsView"), &V::m_findFriendsView)
        .outlet(QStringLiteral("backgroundImageView"), &V::m_backgroundImageView);
    return table;
}

void FacebookFindFriendsCellView::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    initialize();
}

void FacebookFindFriendsCellView::initialize()
{
    setBackgroundColor(CineCell::innerBgColor());
    for (int i = 0; i < 4; ++i) {
        auto thumb = CineThumbnailView::make(1.0);
        thumb->setAlpha(0);
        if (view())
            view()->addSubview(thumb);
        m_cineThumbs.push_back(thumb);
    }
    // The button only shows the picture and title; with interaction off, touches on it fall
    // through to the row. The title is shifted 52 points right inside the picture.
    if (auto button = m_findFriendsView.lock()) {
        const kit::Image image = kit::Image::named(QStringLiteral("SettingsAssets/btn_findfacebook.png"));
        button->setBackgroundImage(image);
        button->setSize(image.size());
        button->setTitleEdgeInsets({0, 52, 0, 0});
        button->titleLabel().setFont(MivoGetMediumFont(15));
        button->setTitleColor(Qt::white);
        button->setTitle(QStringLiteral("Find Facebook Friends"));
        button->setUserInteractionEnabled(false);
    }
    if (auto label = m_commentLabel.lock()) {
        label->setUserInteractionEnabled(false);
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setFont(MivoGetMediumFont(15));
        label->setTextColor(QColor(66, 66, 66));
        label->setNumberOfLines(0);
        label->setText(QStringLiteral("Many of your facebook friends are also on kelmora!"));
    }
    if (auto background = m_backgroundImageView.lock()) {
        background->setImage(MivoResizableCenteredImage(QStringLiteral("CineCellAssets/ContentBase.png")));
        background->setBackgroundColor(CineCell::innerBgColor());
    }
    // Runs last so the row takes its fixed size once the label and button are set up.
    updateAppearance();
}

void FacebookFindFriendsCellView::updateAppearance()
{
    if (view())
        view()->setBackgroundColor(CineCell::innerBgColor());
    // Always the fixed height of 140; width as it is, or 320 before the first layout.
    setSize(QSizeF(bounds().width() > 0 ? bounds().width() : 320, height));
    setNeedsLayout();
}

void FacebookFindFriendsCellView::layoutSubviews()
{
    const QRectF full(QPointF(0, 0), bounds().size());
    if (view())
        view()->setFrame(full);
    auto label = m_commentLabel.lock();
    if (label) {
        // The label takes 70% of the width, centred 13 from the top, with its height fitted to the
        // text: at 320 wide it is 224 wide at x 48. The button is centred 13 below the label's
        // bottom.
        const double width = full.width() * 0.7;
        const QSizeF size = label->sizeThatFits(QSizeF(width, 1000));
        label->setFrame(QRectF(full.width() / 2 - width / 2, 13, width, size.height()));
    }
    if (auto button = m_findFriendsView.lock()) {
        const QSizeF size = button->frame().size();
        button->setFrame(QRectF(full.width() / 2 - size.width() / 2, (label ? label->frame().bottom() : 13) + 13, size.width(), size.height()));
    }
    if (auto background = m_backgroundImageView.lock())
        background->setFrame(QRectF(-2, 0, full.width() + 4, full.height() - 13));
}
