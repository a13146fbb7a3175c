#pragma once

#include "platform/kit/AttributedLabel.h"
#include "rezuraviziz/feeds/NewFriendsCellViewDelegate.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <QUrl>

#include <memory>
#include <vector>

class AppUser;
class CineThumbnailView;
class NewFriendsCellView;

namespace kit {
class Button;
class ImageView;
}

// A feed row announcing friends who use Kelmora: "A, B and 3 other friends are on Kelmora!" with the names and
// the count as links, four small pictures and an arrow. The feed screen opens the list of those users on its
// taps.
class NewFriendsCellView final : public CellBaseView, public NewFriendsRow, public kit::AttributedLabelDelegate {
public:
    using Users = std::vector<std::shared_ptr<AppUser>>;

    static QString className() { return QStringLiteral("NewFriendsCellView"); }
    static std::shared_ptr<NewFriendsCellView> loadFromNib();
    static const kit::NibOwnerClass<NewFriendsCellView>& nibOwnerClass();
    void awakeFromNib() override;

    // The sentence and its links ("kelmora://user/<id>" on each of the first two names, "kelmora://users" on
    // the count of the others).
    struct Sentence {
        QString text;
        std::vector<kit::AttributedLabel::Link> links;
    };
    static Sentence sentenceForFriends(const Users& friends);
    static void layoutTextForLabel(kit::AttributedLabel& label, const Users& friends);
    static double heightForFriends(const Users& friends);

    const Users& friends() const { return m_friends; }
    void setFriends(Users friends) override { m_friends = std::move(friends); }
    void setDelegate(std::weak_ptr<NewFriendsCellViewDelegate> delegate) override { m_delegate = std::move(delegate); }
    void updateAppearance() override;
    kit::AttributedLabel* commentLabel() const { return m_commentLabel.lock().get(); }
    const std::vector<std::shared_ptr<CineThumbnailView>>& cineThumbs() const { return m_cineThumbs; }

    void didTapOnCineThumbnails();
    void didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url) override;

protected:
    void layoutSubviews() override;

private:
    NewFriendsCellView() = default;
    void initialize();

    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    std::weak_ptr<NewFriendsCellViewDelegate> m_delegate;
    std::weak_ptr<kit::ImageView> m_backgroundImageView;
    std::weak_ptr<kit::ImageView> m_arrowView;
    Users m_friends;
    std::vector<std::shared_ptr<CineThumbnailView>> m_cineThumbs;
};

// A fixed feed row inviting the user to find Facebook friends: a centred sentence over the
// "Find Facebook Friends" button picture. It takes no taps of its own.
class FacebookFindFriendsCellView final : public CellBaseView {
public:
    static constexpr double height = 140;
    static QString className() { return QStringLiteral("FacebookFindFriendsCellView"); }
    static std::shared_ptr<FacebookFindFriendsCellView> loadFromNib();
    static const kit::NibOwnerClass<FacebookFindFriendsCellView>& nibOwnerClass();
    void awakeFromNib() override;
    void updateAppearance();
    kit::AttributedLabel* commentLabel() const { return m_commentLabel.lock().get(); }

protected:
    void layoutSubviews() override;

private:
    FacebookFindFriendsCellView() = default;
    void initialize();

    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    std::weak_ptr<kit::Button> m_findFriendsView;
    std::vector<std::shared_ptr<CineThumbnailView>> m_cineThumbs;
    std::weak_ptr<kit::ImageView> m_backgroundImageView;
};
