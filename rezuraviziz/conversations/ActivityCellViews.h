/*
 * Declares the activity screen's rows: a base type that gives a row's height for any entry, a row
 * for personal and social entries, and a row for direct messages, each with its own delegate
 * interface. Rows are made only through loadFromNib and filled through setActivity. Their static
 * text and height functions serve both sizing and drawing, so a table can size a row without
 * building one. The row holds nib outlets and its delegate weakly, and holds the entry, the badge
 * and the strip thumbnails as shared pointers.
 */
#pragma once

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <memory>
#include <vector>

class Activity;
class ActivityModel;
class AppUser;
class BadgeView;
class CineThumbnailView;
class PrivateMessagesActivity;
class Rezuraviziz;

// The base of the activity screen's rows; answers the height of a row for any entry.
class ActivityCellView : public CellBaseView {
public:
    // Dispatches on the entry's dynamic type to the matching row's height; any other entry gets 59
    // points.
    static float heightForActivity(const std::shared_ptr<Activity>& activity);

protected:
    // Only subclasses can construct the base.
    ActivityCellView() = default;
};

// Every method does nothing by default, so a delegate overrides only the taps it handles. The row
// holds its delegate weakly.
class ActivityModelCellViewDelegate {
public:
    virtual ~ActivityModelCellViewDelegate() = default;
    virtual void didTapOnUser(const std::shared_ptr<AppUser>&, const std::shared_ptr<ActivityModel>&) {}
    virtual void didTapOnRezuravizizs(const std::vector<std::shared_ptr<Rezuraviziz>>&, const std::shared_ptr<ActivityModel>&) {}
};

// One personal or social entry: the actor's picture, the text with linked names, the time ago, "follow back"
// for a follow not returned, an unread dot, and its cines framed at the right or as a strip under the text.
class ActivityModelCellView final : public ActivityCellView, public kit::AttributedLabelDelegate {
public:
    // The only way to make a row. The private constructor makes sure every row is owned by a
    // shared pointer, which initialize needs.
    static std::shared_ptr<ActivityModelCellView> loadFromNib();
    static QString className() { return QStringLiteral("ActivityModelCellView"); }
    void awakeFromNib() override;
    void resetToDefaults() override;

    // Static, so a row's height can be found without a row. It lays the text out exactly as the
    // visible label does.
    static float heightForActivity(const ActivityModel& activity);
    static void layoutTextForLabel(kit::AttributedLabel& label, const ActivityModel& activity);
    // True for two or more cines, or for one cine in the social list.
    static bool showsStrip(const ActivityModel& activity);

    const std::shared_ptr<ActivityModel>& activity() const { return m_activity; }
    // Resets the follow label, then redraws everything for the new entry.
    void setActivity(std::shared_ptr<ActivityModel> activity);
    void setDelegate(std::weak_ptr<ActivityModelCellViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // These accessors return non-owning pointers, null when the outlet is gone. A pointer stays
    // valid only while the view tree holds that view.
    kit::AttributedLabel* commentLabel() const { return m_commentLabel.lock().get(); }
    kit::Label* followLabel() const { return m_followLabel.get(); }
    kit::Label* timestampLabel() const { return m_timestampLabel.lock().get(); }
    BadgeView* badge() const { return m_badge.get(); }
    // Four thumbnails once initialize has run, whatever the entry's cine count.
    const std::vector<std::shared_ptr<CineThumbnailView>>& cineThumbs() const { return m_cineThumbs; }
    kit::ImageView* cineThumbnail() const { return m_cineThumbnail.lock().get(); }
    kit::ImageView* commenterImageView() const { return m_commenterImageView.lock().get(); }

    void updateAppearance();
    void didTapPicture();
    void didTapCines();
    void didTapFollowLabel();
    void didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url) override;
    void didTapTextOutsideLinks(kit::AttributedLabel&) override;

protected:
    void layoutSubviews() override;

private:
    ActivityModelCellView() = default;
    static const kit::NibOwnerClass<ActivityModelCellView>& nibOwnerClass();
    void initialize();

    // Outlets bound from the nib table and held weakly, so the row does not own them.
    std::weak_ptr<kit::Label> m_timestampLabel;
    std::weak_ptr<kit::ImageView> m_commenterImageView;
    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    // Null before setActivity; updateAppearance does nothing while it is unset.
    std::shared_ptr<ActivityModel> m_activity;
    std::weak_ptr<ActivityModelCellViewDelegate> m_delegate;
    std::weak_ptr<kit::ImageView> m_cineThumbnail;
    std::weak_ptr<kit::ImageView> m_cineBackgroundView;
    // Made in initialize.
    std::shared_ptr<BadgeView> m_badge;
    // Not among the nib outlets; every use checks it for null.
    std::shared_ptr<kit::Label> m_followLabel;
    std::vector<std::shared_ptr<CineThumbnailView>> m_cineThumbs;
    std::weak_ptr<kit::ImageView> m_cineStroke;
    std::weak_ptr<kit::ImageView> m_imageOverlay;
};

// Every method does nothing by default. The row holds this delegate weakly.
class DirectMessageActivityCellViewDelegate {
public:
    virtual ~DirectMessageActivityCellViewDelegate() = default;
    virtual void didTapOnCommenterForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) {}
    virtual void didTapOnCommentForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) {}
    virtual void didTapOnCineForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) {}
};

// One entry of the direct messages: the other user's picture, "Name messaged you: text" or "Name shared a
// private cine" with the cine's thumbnail, the time ago and an unread dot.
class DirectMessageActivityCellView final : public ActivityCellView, public kit::AttributedLabelDelegate {
public:
    static std::shared_ptr<DirectMessageActivityCellView> loadFromNib();
    static QString className() { return QStringLiteral("DirectMessageActivityCellView"); }
    void awakeFromNib() override;

    // Static, so a table can size a row without building one; it uses the same layouts as the
    // visible label.
    static float heightForActivity(const PrivateMessagesActivity& activity);
    static void layoutTextForPrivateCine(kit::AttributedLabel& label, const std::shared_ptr<AppUser>& commenter);
    static void layoutTextForPrivateMessage(kit::AttributedLabel& label, const QString& text, const std::shared_ptr<AppUser>& commenter);

    const std::shared_ptr<PrivateMessagesActivity>& activity() const { return m_activity; }
    void setActivity(std::shared_ptr<PrivateMessagesActivity> activity);
    void setDelegate(std::weak_ptr<DirectMessageActivityCellViewDelegate> delegate) { m_delegate = std::move(delegate); }
    // True when there is no entry or the entry is a private cine.
    bool isPrivateCine() const;

    kit::AttributedLabel* commentLabel() const { return m_commentLabel.lock().get(); }
    kit::Label* timestampLabel() const { return m_timestampLabel.lock().get(); }
    BadgeView* badge() const { return m_badge.get(); }
    kit::ImageView* cineThumbnail() const { return m_cineThumbnail.lock().get(); }
    kit::ImageView* commenterImageView() const { return m_commenterImageView.lock().get(); }

    void updateAppearance();
    void didTapOnCommenter();
    void didTapOnComment();
    void didTapOnCine();
    void didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url) override;

protected:
    void layoutSubviews() override;

private:
    DirectMessageActivityCellView() = default;
    static const kit::NibOwnerClass<DirectMessageActivityCellView>& nibOwnerClass();
    void initialize();

    std::weak_ptr<kit::Label> m_timestampLabel;
    std::weak_ptr<kit::ImageView> m_commenterImageView;
    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    // Null before setActivity; updateAppearance does nothing while it is unset.
    std::shared_ptr<PrivateMessagesActivity> m_activity;
    std::weak_ptr<DirectMessageActivityCellViewDelegate> m_delegate;
    std::weak_ptr<kit::ImageView> m_cineStroke;
    // Made in initialize.
    std::shared_ptr<BadgeView> m_badge;
    std::weak_ptr<kit::ImageView> m_imageOverlay;
    std::weak_ptr<kit::ImageView> m_cineBackgroundView;
    std::weak_ptr<kit::ImageView> m_cineThumbnail;
};
