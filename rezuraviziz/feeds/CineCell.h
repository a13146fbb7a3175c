/*
 * Declares the feed card view CineCell, the text-style enum its labels are keyed by, and the
 * delegate interface it reports to. A cell is built only through loadFromNib, because its default
 * constructor is private. It is then bound to a cine with updateDataAndRelayout. Taps reach it
 * through the public control targets and its two delegate overrides. The cell holds its
 * CineCellDelegate only weakly. The static text and measuring operations need no cell instance, so
 * heightForRezuraviziz can size a row from the cine alone. It uses sizes kept in a cache that
 * every cell shares.
 */
#pragma once

#include "platform/kit/AttributedLabel.h"
#include "rezuraviziz/feeds/FullScreenCineView.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <array>
#include <memory>

class AppUser;
class CineCell;
class CinePlayer;
class Comment;
class Rezuraviziz;

namespace kit {
class Button;
class GestureRecognizer;
class ImageView;
class Label;
}

// The texts a feed cell shows, one per label.
enum CineCellTextStyle : int {
    // Each value also indexes the nine-slot measured-size table in CineCellTexts.cpp, and
    // sizeForTextStyle returns a zero size for anything outside 0 to CineCellTextStyleCaption, so
    // the values must stay dense and a new style needs its own slot there too.
    CineCellTextStyleCreatorName = 0,
    CineCellTextStyleOriginalCreatorName = 1,
    CineCellTextStyleLocation = 2,
    CineCellTextStyleTimeAgo = 3,
    CineCellTextStyleLikers = 4,
    CineCellTextStyleReposts = 5,
    CineCellTextStyleViewAllComments = 6,
    CineCellTextStyleComment = 7,
    CineCellTextStyleCaption = 8,
};

// What a feed cell reports; the feed screen reads the cine from the cell.
class CineCellDelegate {
public:
    // Every hook has an empty default body, so an implementer overrides only the events it
    // handles.
    virtual ~CineCellDelegate() = default;
    virtual void didTapLikeButtonForCineCell(CineCell&) {}
    virtual void didTapRepostButtonForCineCell(CineCell&) {}
    virtual void didTapCommentButtonForCineCell(CineCell&) {}
    virtual void didTapShareButtonForCineCell(CineCell&) {}
    virtual void didTapTag(const QString& /*tag*/, CineCell&) {}
    virtual void didTapUser(const std::shared_ptr<AppUser>& /*user*/, CineCell&, const QString& /*linkType*/) {}
    virtual void didTapLikersForCineCell(CineCell&) {}
    virtual void didTapRepostersForCineCell(CineCell&) {}
    virtual void didDoubleTapOnCineForCineCell(CineCell&) {}
    virtual void didTapSeeCommentersForCineCell(CineCell&) {}
    virtual void didTapLocationForCineCell(CineCell&) {}
    virtual void didSetFullScreen(bool /*fullScreen*/, CineCell&) {}
    virtual void ensureSoundIsActiveForCineCell(CineCell&) {}
};

// The card of one cine in a list-style feed: header, looping movie, caption, likers, reposts, the last comments
// and the like, repost and comment bar. Its class operations build the texts and links of its labels and
// measure them once per style and text.
class CineCell final : public CellBaseView,
                       public kit::AttributedLabelDelegate,
                       public FullScreenCineViewDelegate {
public:
    // Cells are created here, since the default constructor is private.
    static std::shared_ptr<CineCell> loadFromNib();
    static QString className() { return QStringLiteral("CineCell"); }
    static const kit::NibOwnerClass<CineCell>& nibOwnerClass();
    ~CineCell() override;

    void awakeFromNib() override;

    // Binds the cell to a cine; binding the same cine again does nothing.
    void updateDataAndRelayout(const std::shared_ptr<Rezuraviziz>& cine);
    void updateAppearance();
    // Static, so a row can be sized without a bound cell: it sums fixed margins and cached label
    // sizes for the cine, and a null cine gets a fixed 133.
    static float heightForRezuraviziz(const Rezuraviziz* cine);

    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    const std::shared_ptr<CinePlayer>& player() const { return m_player; }
    // Locks the weak pointer on each call, so it returns null once the delegate object is gone and
    // every caller has to check before reporting.
    std::shared_ptr<CineCellDelegate> delegate() const { return m_delegate.lock(); }
    // Only a weak reference is stored; the cell never keeps its delegate alive, so whoever sets it
    // must own it elsewhere.
    void setDelegate(std::weak_ptr<CineCellDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isReadyForDisplay() const { return m_isReadyForDisplay; }
    void setIsReadyForDisplay(bool ready);
    bool isReadyToPlay() const { return m_isReadyToPlay; }
    void setIsReadyToPlay(bool ready);
    bool hideTimestamp() const { return m_hideTimestamp; }
    void setHideTimestamp(bool hide);
    bool isFullScreen() const { return m_isFullScreen; }
    // Read from the current frame, not recomputed from the cine.
    float height() const { return float(frame().height()); }
    void setHeight(float height);

    // Control targets (also reached by tests through the views below).
    void didTapLikeButton();
    void didTapRepostButton();
    void didTapCommentButton();
    void didTapShareButton();
    void didTapUserView(kit::GestureRecognizer& recognizer);
    void didTapLikersView();
    void didTapRepostersView();
    void didTapSeeCommenters();
    void didTapLocationView();
    void didSingleTapOnCine();
    void didDoubleTapOnCine();
    void didLongTapOnCine();
    void internalShowFullScreen();

    void didSelectLinkWithURL(kit::AttributedLabel& label, const QUrl& url) override;
    void fullScreenCineViewDidClose(FullScreenCineView& view) override;
    void insertUserInLocalDictionary(const std::shared_ptr<AppUser>& user);

    // Looks.
    static QColor outerBgColor();
    static QColor innerBgColor();
    static QColor separatorColor();
    static QColor lightGrayTextColor();
    static QColor darkGrayTextColor();
    static const QFont& usernamesFont();
    static const QFont& timeLocationFont();
    static const QFont& commentsFont();

    // Texts and links of the labels.
    static QString textForType(int style, const Rezuraviziz* cine, const Comment* comment);
    // Clears and refills the label for one style. An unset size (both sides zero or less, as
    // QSizeF() is) lets the label be measured from its text. A given size is kept only by the
    // styles that honor it.
    static kit::AttributedLabel& configureLabel(kit::AttributedLabel& label, int style, const Rezuraviziz* cine,
                                                const std::shared_ptr<Comment>& comment, QSizeF size);
    // Plain-label variant for the one-line styles and reposts. It passes no comment, so the
    // comment style yields empty text here. Styles it does not handle get only their text, one
    // line and a frame of the given size.
    static kit::Label& configureLabel(kit::Label& label, int style, const Rezuraviziz* cine, QSizeF size);
    // Makes a fresh attributed label and configures it; sizeForTextStyle calls this with an unset
    // size to measure, then lets the label go.
    static std::shared_ptr<kit::AttributedLabel> createAndConfigureLabelForType(int style, const Rezuraviziz* cine,
                                                                                const std::shared_ptr<Comment>& comment,
                                                                                QSizeF size);
    // Gives the frame size the attributed label for this style would get, cached by style and text
    // only; empty text and out-of-range styles give a zero size without touching the cache.
    static QSizeF sizeForTextStyle(int style, const Rezuraviziz* cine, const std::shared_ptr<Comment>& comment);
    static void configureCaptionLabel(Comment& caption, const Rezuraviziz* cine, kit::AttributedLabel& label);
    static void configureCommentLabel(Comment& comment, const Rezuraviziz* cine, kit::AttributedLabel& label);
    static void configureLikersLabel(kit::AttributedLabel& label, const Rezuraviziz* cine);
    static void insertLinksForAttributedLabel(kit::AttributedLabel& label, Comment& comment, const Rezuraviziz* cine);
    // The measured sizes kept: at most this many texts per style, the oldest half dropped when full.
    static constexpr int measuredSizesPerStyle = 2000;
    // Total entries over all nine styles.
    static int measuredSizeCount();
    // Empties every style's entries; later measurements build new labels again.
    static void clearMeasuredSizes();

    // The cell's views, for the feed screen and tests.
    kit::View* playerView() const;
    kit::Label* creatorNameLabel() const { return m_creatorNameLabel.get(); }
    kit::Label* repostedNameLabel() const { return m_repostedNameLabel.get(); }
    kit::Label* timestampLabel() const { return m_timestampLabel.get(); }
    kit::Label* locationLabel() const { return m_locationLabel.get(); }
    kit::Label* commentersLabel() const { return m_commentersLabel.get(); }
    kit::AttributedLabel* captionLabel() const { return m_captionLabel.get(); }
    kit::AttributedLabel* likersLabel() const { return m_likersLabel.get(); }
    kit::Label* repostersLabel() const { return m_repostersLabel.get(); }
    const std::array<std::shared_ptr<kit::AttributedLabel>, 3>& commentLabels() const { return m_commentLabels; }
    kit::Button* likeButton() const { return m_likeButton.get(); }
    kit::Button* repostButton() const { return m_repostButton.get(); }
    kit::Button* commentButton() const { return m_commentButton.get(); }
    kit::Button* shareButton() const { return m_shareButton.get(); }
    kit::ImageView* creatorImageView() const { return m_creatorImageView.get(); }
    kit::ImageView* likersIconImageView() const { return m_likersIconImageView.get(); }
    kit::ImageView* repostersIconImageView() const { return m_repostersIconImageView.get(); }
    kit::ImageView* commentersIconImageView() const { return m_commentersIconImageView.get(); }
    kit::ImageView* locationImageView() const { return m_locationImageView.get(); }
    kit::View* headerCaptionSeparator() const { return m_headerCaptionSeparator.get(); }
    kit::View* captionLikersSeparator() const { return m_captionLikersSeparator.get(); }
    kit::View* likersCommentersSeparator() const { return m_likersCommentersSeparator.get(); }

protected:
    void layoutSubviews() override;

private:
    CineCell() = default;
    void initialize();
    void addTap(kit::View& view, void (CineCell::*action)());
    void internalLayout();

    std::shared_ptr<kit::ImageView> m_backgroundImageView;
    std::shared_ptr<kit::ImageView> m_creatorImageView;
    std::shared_ptr<kit::Label> m_creatorNameLabel;
    std::shared_ptr<kit::ImageView> m_repostedImageView;
    std::shared_ptr<kit::Label> m_repostedNameLabel;
    std::shared_ptr<kit::Label> m_timestampLabel;
    std::shared_ptr<kit::Label> m_locationLabel;
    std::shared_ptr<kit::Button> m_shareButton;
    std::shared_ptr<kit::ImageView> m_locationImageView;
    std::shared_ptr<kit::View> m_headerCaptionSeparator;
    std::shared_ptr<kit::AttributedLabel> m_captionLabel;
    std::shared_ptr<kit::View> m_captionLikersSeparator;
    std::shared_ptr<kit::ImageView> m_likersIconImageView;
    std::shared_ptr<kit::AttributedLabel> m_likersLabel;
    std::shared_ptr<kit::ImageView> m_repostersIconImageView;
    std::shared_ptr<kit::Label> m_repostersLabel;
    std::shared_ptr<kit::View> m_likersCommentersSeparator;
    std::shared_ptr<kit::ImageView> m_commentersIconImageView;
    std::shared_ptr<kit::Label> m_commentersLabel;
    std::shared_ptr<kit::Button> m_likeButton;
    std::shared_ptr<kit::Button> m_repostButton;
    std::shared_ptr<kit::Button> m_commentButton;
    std::shared_ptr<kit::ImageView> m_engagementDividerTop;
    std::shared_ptr<kit::ImageView> m_engagementDividerLeft;
    std::shared_ptr<kit::ImageView> m_engagementDividerRight;

    std::weak_ptr<CineCellDelegate> m_delegate;
    std::shared_ptr<CinePlayer> m_player;
    bool m_isReadyForDisplay = false;
    bool m_isReadyToPlay = false;
    // Shared, so the cine outlives the binding even when the feed drops it meanwhile.
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    bool m_hideTimestamp = false;
    std::shared_ptr<kit::ImageView> m_profileImageViewOverlay;
    bool m_isFullScreen = false;
    std::shared_ptr<FullScreenCineView> m_fullScreenView;
    std::array<std::shared_ptr<kit::AttributedLabel>, 3> m_commentLabels;
    QHash<QString, std::shared_ptr<AppUser>> m_userIdToPerson;
};
