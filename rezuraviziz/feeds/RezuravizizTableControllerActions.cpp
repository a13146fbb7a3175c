/*
 * Handles the taps that cine cells and the profile header send to the table controller, and the
 * reports that AppData sends back. A like or repost changes the tapped cine's mark and count at
 * once and hands the request to AppData. AppData's later did/failed reports are then copied onto
 * every object in the data source that has the same object id, and the visible cells are redrawn.
 * Several screen-opening taps check and set m_pushingController before going through pushScreen.
 * Share, flag, delete and block choices come back through action sheets and alert views, and their
 * shared callbacks route by comparing the sheet or alert with the member that holds it.
 */
#include "rezuraviziz/feeds/RezuravizizTableController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/ProgressHud.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/PromptPresenter.h"
#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/FeedsLog.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

namespace {

// Lists the signed-in user once among the likers shown under a cine, or takes them off. Users are compared by id:
// the likers a page brings are objects of their own, not the signed-in user's.
void showCurrentUserAmongLikers(Rezuraviziz& cine, bool among)
{
    // With no signed-in user there is no one to list or remove, so the likers stay as they are.
    const auto current = MivoGetCurrentUser();
    if (!current)
        return;
    const auto isCurrent = [&current](const std::shared_ptr<AppUser>& liker) {
        // A liker is the current user when it is the same object or, if the current user has a
        // non-empty id, has the same id. Comparing empty ids would match every other user who also
        // has no id.
        return liker && (liker == current || (!current->objectId().isEmpty() && liker->objectId() == current->objectId()));
    };
    // The check and the removal run over the same list, which is then set back as a whole.
    auto likers = cine.likersUserObjects();
    const bool listed = std::any_of(likers.begin(), likers.end(), isCurrent);
    // Both branches test listed first, so calling twice with the same flag adds or removes the
    // user only once. A like report that arrives after the tap already added the user leaves a
    // single entry.
    if (among && !listed) {
        cine.addLiker(current);
    } else if (!among && listed) {
        std::erase_if(likers, isCurrent);
        cine.setLikersUserObjects(std::move(likers));
    }
}

}

// The sign-in gate: a signed-out user's engagement only reaches the delegate.
bool RezuravizizTableController::signInGate()
{
    // Returns true to let the caller go on. A signed-out user's tap goes to the delegate, if there
    // is one, and the caller must stop.
    if (isSignedIn())
        return true;
    if (auto d = delegate())
        d->tappedEngagementButtonWhileNotLogged(*this);
    return false;
}

void RezuravizizTableController::pushScreen(std::shared_ptr<kit::ViewController> screen)
{
    // A navigator set on this controller is used before the navigation controller it sits in.
    kit::NavigationController* nav = navigator() ? navigator() : navigationController();
    // A null screen, or no navigation controller at all, drops the push without any notice.
    if (screen && nav)
        nav->pushViewController(std::move(screen), true);
}

void RezuravizizTableController::showEngagementAnimation(const QString& imageName)
{
    if (!isViewLoaded())
        return;
    // The image is centred across the view and placed 30 points above the vertical centre. For a
    // 400x600 view and a 100x100 image, the origin is (150, 220).
    const kit::Image image = kit::Image::named(imageName);
    auto imageView = kit::ImageView::make(image);
    const QSizeF size = image.size();
    const QRectF bounds = view()->bounds();
    imageView->setFrame(QRectF(QPointF(bounds.width() * 0.5 - size.width() / 2, bounds.height() * 0.5 - 30 - size.height() / 2), size));
    imageView->setAlpha(0);
    view()->addSubview(imageView);
    // Fades in over 0.35 s, holds for 1 s, then fades out over 0.35 s and removes itself. An
    // interrupted fade-in removes the view at once.
    kit::animate(0.35, [imageView] { imageView->setAlpha(1); }, [imageView](bool finished) {
        if (!finished) {
            imageView->removeFromSuperview();
            return;
        }
        kit::AnimationOptions options;
        options.delay = 1.0;
        kit::animate(0.35, options, [imageView] { imageView->setAlpha(0); }, [imageView](bool) { imageView->removeFromSuperview(); });
    });
}

bool RezuravizizTableController::refuseCineNotOnService(const Rezuraviziz& cine)
{
    // An own cine the service has not taken yet cannot be liked or reposted there: a mark set here would stay with
    // nothing behind it, so the tap says the service was not reached instead.
    if (cine.syncState() != RezuravizizSyncState::Local)
        return false;
    // The hint appears only while the feed is visible, but the tap is refused either way.
    if (m_viewVisible)
        HelpLabel::showHelpLabelWithText(MivoGetLocalizedText(249));
    return true;
}

// Returns false only when no user is signed in. Every other exit returns true, including the ones
// that change nothing.
bool RezuravizizTableController::internalLikeOrUnlikeRezuraviziz(CineCell& cell, const QVariantMap& properties)
{
    if (!isSignedIn())
        return false;
    const Cine cine = cell.rezuraviziz();
    auto appData = MivoGetAppData();
    if (!cine || !appData || refuseCineNotOnService(*cine))
        return true;
    // The heart plays on a like tap even when the steps below end up doing nothing, such as while
    // an earlier like request is still pending.
    if (!cine->isLiked())
        showEngagementAnimation(QStringLiteral("CineCellAssets/Liked.png"));
    // While a request for this cine is in flight, or when the cine has no creator, the mark stays
    // as it is, so a second tap during a pending request changes nothing.
    if (appData->isLikingRezuraviziz(cine) || !cine->creator())
        return true;
    // The mark, count and likers are set before AppData sends the request, and AppData's
    // did/failed reports settle them later. Liking a cine with 10 likes shows 11 at once.
    if (cine->isLiked()) {
        cine->setIsLiked(false);
        cine->setLikes(cine->likes() - 1);
        showCurrentUserAmongLikers(*cine, false);
        appData->unlikeRezuraviziz(cine);
    } else {
        cine->setIsLiked(true);
        cine->setLikes(cine->likes() + 1);
        showCurrentUserAmongLikers(*cine, true);
        appData->likeRezuraviziz(cine, properties);
    }
    updateVisibleCellsAppearance();
    return true;
}

// Unlike the like path, this has no sign-in check of its own; the tap handler passes signInGate
// first.
void RezuravizizTableController::internalRepostOrUnrepostKelmora(CineCell& cell)
{
    const Cine cine = cell.rezuraviziz();
    auto appData = MivoGetAppData();
    if (!cine || !appData || refuseCineNotOnService(*cine) || appData->isRepostingRezuraviziz(cine) || !cine->creator())
        return;
    Cine target = cine;
    // When the user reposts their own copy that carries an original as context, the request names
    // the original. The mark and count still change on the cine in the cell.
    if (cine->creator()->isCurrentUser() && cine->originalRezuravizizContext())
        target = cine->originalRezuravizizContext();
    if (cine->isReposted()) {
        cine->setIsReposted(false);
        cine->setReposts(cine->reposts() - 1);
        appData->unrepostRezuraviziz(target);
    } else {
        cine->setIsReposted(true);
        cine->setReposts(cine->reposts() + 1);
        appData->repostRezuraviziz(target);
        // The animation plays only for a new repost, after the request has been handed on.
        showEngagementAnimation(QStringLiteral("CineCellAssets/Reposted.png"));
    }
    updateVisibleCellsAppearance();
}

void RezuravizizTableController::didTapLikeButtonForCineCell(CineCell& cell)
{
    if (!signInGate())
        return;
    // The properties passed to AppData mark this as a button tap rather than a double tap, and say
    // that it does not come from a comment.
    internalLikeOrUnlikeRezuraviziz(cell, {{QStringLiteral("isDoubleTap"), false}, {QStringLiteral("isComment"), false}});
}

void RezuravizizTableController::didDoubleTapOnCineForCineCell(CineCell& cell)
{
    // A double tap only ever likes and is ignored on a cine that is already liked. It skips
    // signInGate, so a signed-out double tap ends at internalLikeOrUnlikeRezuraviziz returning
    // false, and the delegate is not told.
    if (cell.rezuraviziz() && !cell.rezuraviziz()->isLiked())
        internalLikeOrUnlikeRezuraviziz(cell, {{QStringLiteral("isDoubleTap"), true}, {QStringLiteral("isComment"), false}});
}

void RezuravizizTableController::didTapRepostButtonForCineCell(CineCell& cell)
{
    if (signInGate())
        internalRepostOrUnrepostKelmora(cell);
}

// Returns the pushed comments screen. It returns null when a push is already under way, when there
// is no cine, or when the factory made no screen.
std::shared_ptr<kit::ViewController> RezuravizizTableController::presentCommentController(const Cine& cine, bool editMode)
{
    if (m_pushingController || !cine)
        return nullptr;
    CommentsScreenRequest request;
    request.cine = cine;
    request.editMode = editMode;
    request.shouldPopAfterCommenting = true;
    // Done pops the comments screen: it was pushed, so there is no presentation to dismiss.
    std::weak_ptr<RezuravizizTableController> weak = self();
    // Holds the controller only weakly; if the controller is gone, nothing is popped.
    request.done = [weak] {
        auto s = weak.lock();
        kit::NavigationController* nav = s ? (s->navigator() ? s->navigator() : s->navigationController()) : nullptr;
        // Pops back only when some screen lies above this controller, so a second done call does
        // nothing.
        if (nav && nav->topViewController() != s.get())
            nav->popToViewController(s.get(), true);
    };
    auto screen = MivoMakeCommentsScreen(request);
    if (!screen)
        return nullptr;
    // The flag is set only once a screen exists, so a failed factory call does not block later
    // pushes.
    m_pushingController = true;
    // The screen is sized to this controller's frame before it is pushed.
    if (isViewLoaded())
        screen->view()->setFrame(QRectF(QPointF(), view()->frame().size()));
    if (auto appData = MivoGetAppData())
        appData->updateRezuravizizFromServerData(cine);
    pushScreen(screen);
    return screen;
}

void RezuravizizTableController::didTapCommentButtonForCineCell(CineCell& cell)
{
    // Writing a comment needs sign-in and opens the screen with editMode true. Seeing commenters
    // below opens it with editMode false and no sign-in check.
    if (signInGate())
        presentCommentController(cell.rezuraviziz(), true);
}

void RezuravizizTableController::didTapSeeCommentersForCineCell(CineCell& cell)
{
    presentCommentController(cell.rezuraviziz(), false);
}

void RezuravizizTableController::didTapLikersForCineCell(CineCell& cell)
{
    // The factory is a hook that may be unset, and then the tap does nothing. These two list
    // pushes check m_pushingController but do not set it.
    const auto& factory = MivoFeedsHooks().peopleScreen;
    if (m_pushingController || !factory)
        return;
    pushScreen(factory(4, nullptr, cell.rezuraviziz()));
    MivoTrackEvent(QStringLiteral("TappedLikers"));
}

void RezuravizizTableController::didTapRepostersForCineCell(CineCell& cell)
{
    const auto& factory = MivoFeedsHooks().peopleScreen;
    if (m_pushingController || !factory)
        return;
    pushScreen(factory(5, nullptr, cell.rezuraviziz()));
    MivoTrackEvent(QStringLiteral("TappedReposters"));
}

void RezuravizizTableController::didTapUser(const std::shared_ptr<AppUser>& user, CineCell& cell, const QString& linkType)
{
    if (m_pushingController || !user)
        return;
    const Cine& cine = cell.rezuraviziz();
    if (cine) {
        const auto& original = cine->originalRezuravizizContext();
        const auto sameUser = [&user](const std::shared_ptr<AppUser>& other) { return other && other->objectId() == user->objectId(); };
        // At most one of these three events is logged. The reposter event fires when the tapped
        // user made this repost, the creator event when the user made a plain cine, and the
        // original-creator event when the user created the original behind a repost. Any other
        // user logs none of the three.
        if (original && sameUser(cine->creator()))
            MivoTrackEvent(QStringLiteral("TappedReposter"));
        else if (!original && sameUser(cine->creator()))
            MivoTrackEvent(QStringLiteral("TappedCreator"));
        else if (original && sameUser(original->creator()))
            MivoTrackEvent(QStringLiteral("TappedOriginalCreator"));
    }
    // The general event is logged with linkType even when the push below is refused.
    MivoTrackEvent(QStringLiteral("DidTapUserInFeed"), {{QStringLiteral("followSource"), linkType}});
    pushUserRezuravizizs(user, linkType);
}

void RezuravizizTableController::pushUserRezuravizizs(const std::shared_ptr<AppUser>& user, const QString& linkType)
{
    // Tapping the user whose profile this controller already shows does nothing, so the same
    // profile is never pushed on top of itself.
    if (!user || m_pushingController || (m_user && m_user->objectId() == user->objectId()))
        return;
    m_pushingController = true;
    // The new controller lists the user's public creations and gets style 0 before it is pushed.
    auto screen = controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, user), user);
    screen->setStyle(0);
    // A follow from the pushed profile tells where its user was found.
    if (auto* header = screen->userCellView(); header && !linkType.isEmpty())
        header->addFollowEventProperty(QStringLiteral("followSource"), linkType);
    pushScreen(screen);
    // The event records this screen's view state as text under the feed key.
    MivoTrackEvent(QStringLiteral("CheckUser"), {{QStringLiteral("eventLocation"), QStringLiteral("feed")},
                                                 {QStringLiteral("feed"), MivoGetViewStateAsString()}});
}

void RezuravizizTableController::didTapTag(const QString& tag, CineCell&)
{
    // An empty tag is ignored before the push flag is set.
    if (tag.isEmpty() || m_pushingController)
        return;
    m_pushingController = true;
    auto screen = controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, tag), tag);
    screen->setStyle(0);
    pushScreen(screen);
    MivoTrackEvent(QStringLiteral("TagViewed"));
}

void RezuravizizTableController::didTapLocationForCineCell(CineCell& cell)
{
    if (m_pushingController || !cell.rezuraviziz())
        return;
    m_pushingController = true;
    // The location feed is built around the tapped cine itself and opens with no user.
    auto screen = controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeAroundCine, cell.rezuraviziz()), std::shared_ptr<AppUser>());
    screen->setStyle(0);
    pushScreen(screen);
    MivoTrackEvent(QStringLiteral("LocationView"));
}

void RezuravizizTableController::didSetFullScreen(bool fullScreen, CineCell&)
{
    // Entering full screen mutes the active player; leaving it hands sound back to
    // muteOrUnmuteVisibleCells with true.
    if (fullScreen)
        CinePlayer::muteActivePlayer();
    else
        muteOrUnmuteVisibleCells(true);
}

// AppData reports: every copy of the cine in the feed follows.

void RezuravizizTableController::copyValue(const Cine& reported, CopyFn copy)
{
    // A report with no cine, or one that arrives while there is no data source, changes nothing
    // and triggers no redraw.
    if (!reported || !m_dataSource)
        return;
    copyToFeedCopies(reported, copy);
    updateVisibleCellsAppearance();
}

bool RezuravizizTableController::copyToFeedCopies(const Cine& reported, CopyFn copy)
{
    bool held = false;
    // Matching is by object id, so one cine held as several objects in the feed gets the values on
    // each of them.
    for (const auto& cine : m_dataSource->cinemagraphs()) {
        if (cine->objectId() != reported->objectId())
            continue;
        // held is true whenever the id is in the feed, even if the only match is the reported
        // object itself, which is skipped because it already has the values.
        held = true;
        if (cine != reported)
            copy(*cine, *reported);
    }
    return held;
}

void RezuravizizTableController::copyCaption(Rezuraviziz& to, const Rezuraviziz& from)
{
    // The name and its XML form are copied together so the two never disagree.
    to.setName(from.name());
    to.setNameXML(from.nameXML());
}

namespace {

// The mark goes with the count: a copy that kept its heart after an unlike elsewhere would be unliked by the next
// tap on it, the opposite of what its look offers. The user's name among the likers follows the mark.
void copyLikes(Rezuraviziz& to, const Rezuraviziz& from)
{
    to.setLikes(from.likes());
    to.setIsLiked(from.isLiked());
    showCurrentUserAmongLikers(to, from.isLiked());
}

void copyReposts(Rezuraviziz& to, const Rezuraviziz& from)
{
    // The repost count and mark travel together, as the likes do; no list of reposters is kept in
    // step.
    to.setReposts(from.reposts());
    to.setIsReposted(from.isReposted());
}
void copyComments(Rezuraviziz& to, const Rezuraviziz& from)
{
    // The comment list and its count are copied as a pair.
    to.setComments(from.comments());
    to.setCommentsCount(from.commentsCount());
}

}

void RezuravizizTableController::didLikeRezuraviziz(const Cine& cine, AppData&)
{
    if (!cine)
        return;
    // A liked cine with 0 likes is raised to 1, and the copies below take that count too.
    if (cine->likes() == 0)
        cine->setLikes(1);
    // Adding again is harmless because the helper adds the user only when they are missing.
    showCurrentUserAmongLikers(*cine, true);
    copyValue(cine, copyLikes);
}

// A like or unlike that did not reach the service: the data model has put the mark and count back, and the likers
// shown go back with them.
void RezuravizizTableController::failedToLikeRezuraviziz(const Cine& cine, AppData&)
{
    if (cine)
        showCurrentUserAmongLikers(*cine, false);
    // copyValue is reached even for a null cine, and then it returns at once.
    copyValue(cine, copyLikes);
}

// The likers were already changed at the tap, so this report only spreads them to the other
// copies.
void RezuravizizTableController::didUnlikeRezuraviziz(const Cine& cine, AppData&) { copyValue(cine, copyLikes); }

void RezuravizizTableController::failedToUnlikeRezuraviziz(const Cine& cine, AppData&)
{
    // A failed unlike puts the user back among the likers before the copies follow.
    if (cine)
        showCurrentUserAmongLikers(*cine, true);
    copyValue(cine, copyLikes);
}

void RezuravizizTableController::didRepostRezuraviziz(const Cine& cine, AppData&)
{
    // Same rule as for likes: a reposted cine reported with 0 reposts shows 1.
    if (cine && cine->reposts() == 0)
        cine->setReposts(1);
    copyValue(cine, copyReposts);
}

// The remaining repost reports only spread the count and mark that AppData left on the cine.
void RezuravizizTableController::failedToRepostRezuraviziz(const Cine& cine, AppData&) { copyValue(cine, copyReposts); }
void RezuravizizTableController::didUnrepostRezuraviziz(const Cine& cine, AppData&) { copyValue(cine, copyReposts); }
void RezuravizizTableController::failedToUnrepostRezuraviziz(const Cine& cine, AppData&) { copyValue(cine, copyReposts); }
// A share report copies the comment list and count to the other copies.
void RezuravizizTableController::didShareRezuravizizOnKelmora(const Cine& cine, AppData&) { copyValue(cine, copyComments); }

void RezuravizizTableController::didDeleteComment(const std::shared_ptr<Comment>&, const Cine& cine, AppData&)
{
    // The count never drops below zero: 0 stays 0, and 3 becomes 2.
    if (cine && cine->commentsCount() > 0)
        cine->setCommentsCount(cine->commentsCount() - 1);
    copyValue(cine, copyComments);
}

// Only redraws; no values are copied between objects here.
void RezuravizizTableController::didUpdateRezuraviziz(const Cine&, AppData&) { updateVisibleCellsAppearance(); }

// An own cine's metadata reached the service. A feed refreshed before that holds the service's older copy in
// place of the own cine, so that copy takes the caption the service has now.
void RezuravizizTableController::didSyncRezuraviziz(const Cine& cine, AppData&) { copyValue(cine, copyCaption); }

void RezuravizizTableController::didBlockUser(const User&, AppData&)
{
    // The hud is shown and at once switched to the success message.
    kit::ProgressHud::show();
    kit::ProgressHud::showSuccess(MivoGetLocalizedText(224));
}

// Both follow outcomes only take down the busy overlay; nothing else changes here.
void RezuravizizTableController::didFollowUser(const User&, AppData&) { MivoHideBusyOverlay(); }
void RezuravizizTableController::failedToFollowUser(const User&, AppData&) { MivoHideBusyOverlay(); }

// Sharing, flagging, deleting and blocking.

void RezuravizizTableController::didTapShareButtonForCineCell(CineCell& cell)
{
    if (!signInGate() || !cell.rezuraviziz())
        return;
    // Full screen is left before the sheet comes up.
    setFullScreen(false, true);
    // The selection is kept in a member because the sheet answers later through
    // clickedButtonAtIndex, and handleOptionsActionSheet reads it then.
    m_currentlySelectedRezuraviziz = cell.rezuraviziz();
    const Cine& cine = m_currentlySelectedRezuraviziz;
    const auto& original = cine->originalRezuravizizContext();
    // For a repost the owner is the original's creator. A user who reposted someone else's cine
    // gets the flag button, while the original's creator gets Delete even on another user's
    // repost.
    const auto owner = original && original->creator() ? original->creator() : cine->creator();
    const auto current = MivoGetCurrentUser();
    const bool own = owner && current && owner->objectId() == current->objectId();
    // The buttons come in this order: blog share, mail only when mail can be sent, text message,
    // copy link, then flag or Delete last.
    QStringList buttons{MivoGetLocalizedText(194)};
    if (MivoCanSendMail())
        buttons << MivoGetLocalizedText(141);
    buttons << QStringLiteral("iMessage") << MivoGetLocalizedText(180);
    const QString last = own ? QStringLiteral("Delete") : MivoGetLocalizedText(181);
    buttons << last;
    m_optionsActionSheet = kit::ActionSheet::make(QString(), std::weak_ptr<kit::ActionSheetDelegate>(self()), MivoGetLocalizedText(60),
                                                  QString(), buttons);
    // The last button is marked destructive. With mail available there are five buttons and index
    // 4 is destructive; without mail there are four and index 3 is.
    m_optionsActionSheet->setDestructiveButtonIndex(int(buttons.size()) - 1);
    m_optionsActionSheet->showInView(presentingView().get());
    MivoTrackEvent(QStringLiteral("TappedSendTo"));
}

std::shared_ptr<kit::View> RezuravizizTableController::presentingView()
{
    // The host's presenting controller's view is tried first, then the window, then this
    // controller's own view.
    const auto host = MivoGetAppHost();
    if (const auto presenting = host ? host->presentingController() : nullptr)
        return presenting->view();
    // Without the app around it (a screen shown on its own), its window stands in.
    if (kit::View* window = view()->window())
        return window->shared_from_this();
    return view();
}

void RezuravizizTableController::handleOptionsActionSheet(int buttonIndex)
{
    // Choices are matched by title, which keeps working whether or not the mail button shifted the
    // later indexes.
    auto sheet = m_optionsActionSheet;
    if (!sheet || !m_currentlySelectedRezuraviziz || buttonIndex == sheet->cancelButtonIndex())
        return;
    const QString title = sheet->buttonTitleAtIndex(buttonIndex);
    const Cine cine = m_currentlySelectedRezuraviziz;
    if (title == MivoGetLocalizedText(141)) {
        // Mail is checked again at the tap, and a notice is shown if it cannot be sent.
        if (!MivoCanSendMail()) {
            services::presentCannotSendMail();
            return;
        }
        std::weak_ptr<RezuravizizTableController> weak = self();
        // Once the mail screen is done, whatever the result, the selection is cleared if the
        // controller still exists.
        MivoEmailCine(*cine, [weak](services::MailResult result) {
            if (result == services::MailResult::Failed)
                services::presentMailFailed();
            MivoTrackEvent(QStringLiteral("EmailRezuraviziz"));
            if (auto s = weak.lock())
                s->m_currentlySelectedRezuraviziz.reset();
        });
    } else if (title == QLatin1String("iMessage")) {
        // A GIF already on the device goes straight to the clipboard. Otherwise one is generated,
        // and didGenerateGif or failedToGenerateGifForGenerator takes the answer.
        if (cine->isFinalGifCachedLocally()) {
            copyGifAndShowIMessageAlertView(*cine);
        } else {
            // The GIF is made from the downloaded movie off the main thread; the answer comes back here.
            MivoShowBusyOverlay();
            m_gifGenerator = GifGenerator::generatorWithRezuraviziz(cine->gifGeneratorCine());
            m_gifGenerator->setDelegate(std::weak_ptr<GifGeneratorDelegate>(self()));
            m_gifGenerator->asyncGenerateGif();
        }
    } else if (title == MivoGetLocalizedText(180)) {
        services::Pasteboard::general().setString(MivoGetCinePageLink(*cine));
        MivoTrackEvent(QStringLiteral("CopyLink"));
    } else if (title == MivoGetLocalizedText(181)) {
        // Recorded so the Flag event can tell this path from others that reach
        // askUserToFlagRezuraviziz.
        m_isUsingOptionsActionSheet = true;
        askUserToFlagRezuraviziz(cine);
    } else if (title == QLatin1String("Delete")) {
        // Kept for performRezuravizizRemoval, which runs only when the alert's confirm button is
        // tapped.
        m_rezuravizizToRemove = cine;
        m_confirmRemoveAlertView = kit::AlertView::make(MivoGetLocalizedText(72), MivoGetLocalizedText(73),
                                                        std::weak_ptr<kit::AlertViewDelegate>(self()), MivoGetLocalizedText(60),
                                                        {MivoGetLocalizedText(74)});
        m_confirmRemoveAlertView->show();
    } else if (title == MivoGetLocalizedText(194)) {
        const auto& makeForm = MivoFeedsHooks().blogShareForm;
        std::weak_ptr<RezuravizizTableController> weak = self();
        // The form's done callback holds the controller weakly and fades the form out. Without the
        // hook no form is made, and the tap does nothing.
        auto form = makeForm ? makeForm(cine, [weak] {
            if (auto s = weak.lock())
                s->dismissTumblrShareController();
        })
                             : nullptr;
        const auto host = presentingView();
        if (form && host) {
            // Kept so dismissTumblrShareController can find the form. Its view covers the host and
            // fades in over 0.2 s.
            m_tumblrShareController = form;
            auto formView = form->view();
            formView->setFrame(host->bounds());
            formView->setAlpha(0);
            host->addSubview(formView);
            kit::animate(0.2, [formView] { formView->setAlpha(1); });
        }
    }
}

void RezuravizizTableController::showIMessageAlertView()
{
    m_iMessageAlertView = kit::AlertView::make(MivoGetLocalizedText(202), MivoGetLocalizedText(203),
                                               std::weak_ptr<kit::AlertViewDelegate>(self()), MivoGetLocalizedText(60),
                                               {MivoGetLocalizedText(223)});
    m_iMessageAlertView->show();
}

// The hint says the cine is on the clipboard: it shows only when it is, and a cine whose GIF could not go there
// (one too large or that cannot be read) is told instead.
void RezuravizizTableController::copyGifAndShowIMessageAlertView(Rezuraviziz& cine)
{
    if (MivoCopyGifToPasteboard(cine)) {
        showIMessageAlertView();
        return;
    }
    qCWarning(lcFeeds) << "the GIF of cine" << cine.objectId() << "could not be put on the clipboard";
    services::presentNotice(QStringLiteral("Cine Not Copied"), QStringLiteral("Its GIF could not be put on the clipboard."));
}

// The path argument is not read; the GIF is taken from the selected cine, which must still be set.
void RezuravizizTableController::didGenerateGif(const QString&, GifGenerator&)
{
    MivoHideBusyOverlay();
    // If the selection was cleared in the meantime, the GIF is made but nothing is copied.
    if (m_currentlySelectedRezuraviziz)
        copyGifAndShowIMessageAlertView(*m_currentlySelectedRezuraviziz);
}

void RezuravizizTableController::dismissTumblrShareController()
{
    // The member is read into a local first, so the completion can tell whether a newer form
    // replaced it during the fade.
    auto form = m_tumblrShareController;
    if (!form)
        return;
    auto formView = form->view();
    std::weak_ptr<RezuravizizTableController> weak = self();
    kit::animate(0.2, [formView] { formView->setAlpha(0); }, [weak, formView, form](bool) {
        formView->removeFromSuperview();
        auto s = weak.lock();
        // The member is cleared only if it still holds this form, so a form shown during the 0.2 s
        // fade stays.
        if (s && s->m_tumblrShareController == form)
            s->m_tumblrShareController.reset();
    });
}

void RezuravizizTableController::failedToGenerateGifForGenerator(GifGenerator& generator)
{
    // On failure the overlay goes away and the reason is only logged; no alert is shown.
    MivoHideBusyOverlay();
    qCWarning(lcFeeds) << "the GIF for iMessage was not made:" << generator.error().description;
}

void RezuravizizTableController::askUserToFlagRezuraviziz(const Cine& cine)
{
    // m_rezuravizizToRemove doubles as the flag target, and flagCurrentRezuraviziz reads it when a
    // reason is picked.
    m_rezuravizizToRemove = cine;
    m_flagActionSheet = kit::ActionSheet::make(MivoGetLocalizedText(188), std::weak_ptr<kit::ActionSheetDelegate>(self()),
                                               MivoGetLocalizedText(60), QString(),
                                               {MivoGetLocalizedText(185), MivoGetLocalizedText(186), MivoGetLocalizedText(187)});
    // The sheet is shown in the superview when there is one, otherwise in this view.
    m_flagActionSheet->showInView(view()->superview() ? view()->superview() : view().get());
}

void RezuravizizTableController::removeRowOfRezuraviziz(const Cine& cine, kit::TableView::RowAnimation animation)
{
    // The position in m_shownCines is the row; the third cine shown is row 2 of the cines section.
    const auto at = std::find(m_shownCines.begin(), m_shownCines.end(), cine);
    const int section = sectionIndexForSectionId(SectionCines);
    if (at == m_shownCines.end() || section < 0 || m_style != 0 || !m_tableView || !isViewLoaded()) {
        // The list was replaced meanwhile: deleting by position would remove another cine's row.
        leaveOutRezuraviziz(cine);
        return;
    }
    // The data source, the shown list and the table each lose the cine, so after endUpdates the
    // table sees one row fewer.
    if (m_dataSource)
        m_dataSource->removeRezuraviziz(cine);
    const int row = int(at - m_shownCines.begin());
    m_shownCines.erase(at);
    m_tableView->beginUpdates();
    m_tableView->deleteRowsAtIndexPaths({kit::IndexPath::forRow(row, section)}, animation);
    m_tableView->endUpdates();
    // The cine that moved up into the removed one's place plays as when a scroll comes to rest there.
    makeVisibleAndNextCellsReadyForDisplay(true);
}

void RezuravizizTableController::flagCurrentRezuraviziz(const QString& reason)
{
    // Flagging works only in style 0 and only with a target set by askUserToFlagRezuraviziz.
    if (m_style != 0 || !m_rezuravizizToRemove)
        return;
    const Cine cine = m_rezuravizizToRemove;
    if (auto appData = MivoGetAppData())
        appData->flagRezuraviziz(cine);
    // Besides telling AppData, the cine's key is added to the flagged ids.
    MivoFeedsAddFlaggedId(RezuravizizDataSource::keyOfRezuraviziz(*cine));
    removeRowOfRezuraviziz(cine, kit::TableView::RowAnimation::Automatic);
    m_rezuravizizToRemove.reset();
    // A null reason is logged as Unknown; an empty but non-null reason is logged as it is.
    MivoTrackEvent(QStringLiteral("Flag"), {{QStringLiteral("isUsingOptionsActionSheet"), m_isUsingOptionsActionSheet},
                                            {QStringLiteral("reason"), reason.isNull() ? QStringLiteral("Unknown") : reason}});
}

void RezuravizizTableController::performRezuravizizRemoval()
{
    if (m_style != 0 || !m_rezuravizizToRemove)
        return;
    const Cine cine = m_rezuravizizToRemove;
    const auto current = MivoGetCurrentUser();
    const auto appData = MivoGetAppData();
    // Ownership is decided by comparing the creator's id with the signed-in user's id.
    const bool own = current && cine->creator() && cine->creator()->objectId() == current->objectId();
    // An own cine not synced yet is counted from the device's list of such cines, which the removal below leaves
    // it out of; the user's counts are the service's and go down only for a cine counted there.
    const auto unsynced = appData ? appData->unsyncedRezuravizizs() : std::vector<Cine>();
    const bool countedAsUnsynced = std::any_of(unsynced.begin(), unsynced.end(), [&](const Cine& pending) {
        return pending == cine || (!cine->objectId().isEmpty() && pending->objectId() == cine->objectId());
    });
    if (own && !countedAsUnsynced) {
        // Both counts are clamped at zero, so 0 stays 0.
        current->setPublicCreationsCount(std::max(0, current->publicCreationsCount() - 1));
        current->setAllCreationsCount(std::max(0, current->allCreationsCount() - 1));
    }
    // With m_popAfterDelete set, the delegate is told of the removal and this screen is popped; no
    // row is deleted here.
    if (m_popAfterDelete) {
        if (auto d = delegate())
            d->didRemoveRezuraviziz(cine, *this);
        if (auto nav = navigationController())
            nav->popViewControllerAnimated(true);
    } else {
        if (appData)
            appData->removeRezuraviziz(cine);
        // The row slides out to the right.
        removeRowOfRezuraviziz(cine, kit::TableView::RowAnimation::Right);
    }
    // The header counts once the cine is out of the device's lists.
    if (own) {
        updateUserCellView();
        if (m_userCellView)
            m_userCellView->updateAppearance();
    }
    // The target is cleared on both paths.
    m_rezuravizizToRemove.reset();
}

// Called with another controller that removed a cine. It takes the cine out of AppData and this
// feed, then redraws the header.
void RezuravizizTableController::didRemoveRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizTableController&)
{
    if (auto appData = MivoGetAppData())
        appData->removeRezuraviziz(cine);
    leaveOutRezuraviziz(cine);
    if (m_userCellView)
        m_userCellView->updateAppearance();
}

// Removes the cine by reloading the whole table rather than by row position.
void RezuravizizTableController::leaveOutRezuraviziz(const Cine& cine)
{
    if (m_dataSource)
        m_dataSource->removeRezuraviziz(cine);
    updateSections();
    if (m_tableView && isViewLoaded())
        m_tableView->reloadData();
    // The cine that moved up into the removed one's place plays as when a scroll comes to rest there.
    makeVisibleAndNextCellsReadyForDisplay(true);
}

void RezuravizizTableController::handleDidTapBlockUserButton()
{
    if (m_pushingController)
        return;
    // The sheet acts on m_user, the user of this profile.
    m_blockUserActionSheet = kit::ActionSheet::make(QString(), std::weak_ptr<kit::ActionSheetDelegate>(self()), MivoGetLocalizedText(60),
                                                    MivoGetLocalizedText(220));
    m_blockUserActionSheet->showInView(view()->superview() ? view()->superview() : view().get());
}

void RezuravizizTableController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    // Three sheets share this callback. The flag and block sheets are matched by identity, and
    // anything else is treated as the options sheet.
    if (&sheet == m_flagActionSheet.get()) {
        if (index != sheet.cancelButtonIndex()) {
            const QString title = sheet.buttonTitleAtIndex(index);
            // Reasons are matched by button title and logged with the Flag event; a title that
            // matches none is logged as Unknown.
            const QString reason = title == MivoGetLocalizedText(185)   ? QStringLiteral("nudity")
                                   : title == MivoGetLocalizedText(186) ? QStringLiteral("copyright")
                                   : title == MivoGetLocalizedText(187) ? QStringLiteral("terms")
                                                                        : QStringLiteral("Unknown");
            flagCurrentRezuraviziz(reason);
            // The flag sheet is released only after a choice; cancelling keeps it.
            m_flagActionSheet.reset();
        }
        return;
    }
    if (&sheet == m_blockUserActionSheet.get()) {
        // Only the destructive button blocks, and it blocks m_user, the profile's user, not a
        // cine's creator.
        if (index != sheet.cancelButtonIndex() && m_user) {
            if (index == sheet.destructiveButtonIndex()) {
                if (auto appData = MivoGetAppData())
                    appData->blockUser(m_user);
                MivoTrackEvent(QStringLiteral("BlockUserEvent"), {{QStringLiteral("isDirectMessage"), false}});
            }
            m_blockUserActionSheet.reset();
        }
        return;
    }
    handleOptionsActionSheet(index);
}

void RezuravizizTableController::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    // Cancelling either alert does nothing.
    if (index == alert.cancelButtonIndex())
        return;
    if (&alert == m_confirmRemoveAlertView.get()) {
        performRezuravizizRemoval();
    } else if (&alert == m_iMessageAlertView.get()) {
        // The GIF is on the pasteboard; the text message program opens empty for the person to paste it.
        auto& composer = services::TextMessageComposer::shared();
        if (!composer.canSendText()) {
            services::presentCannotSendText();
            return;
        }
        // The composer opens with no recipients and no body.
        composer.compose({}, {}, [](services::TextMessageResult result) {
            if (result == services::TextMessageResult::Failed)
                services::presentTextMessageFailed();
        });
        MivoTrackEvent(QStringLiteral("iMessage"));
    }
}

// The profile header.

void RezuravizizTableController::didTapFriendsButtonForUserCellView(ProfileHeader& header)
{
    // Uses the same factory hook as the likers list, here with the header's user and no cine.
    const auto& factory = MivoFeedsHooks().peopleScreen;
    if (m_pushingController || !factory)
        return;
    m_pushingController = true;
    pushScreen(factory(2, header.user(), nullptr));
    MivoTrackEvent(QStringLiteral("TappedFriends"), {{QStringLiteral("isCurrentUser"), isOwnProfile()}});
}

void RezuravizizTableController::didTapFollowersButtonForUserCellView(ProfileHeader& header)
{
    const auto& factory = MivoFeedsHooks().peopleScreen;
    if (m_pushingController || !factory)
        return;
    m_pushingController = true;
    pushScreen(factory(3, header.user(), nullptr));
    MivoTrackEvent(QStringLiteral("TappedFollowers"), {{QStringLiteral("isCurrentUser"), isOwnProfile()}});
}

void RezuravizizTableController::didTapCreationsButtonForUserCellView(ProfileHeader&)
{
    // An empty creations list is fetched again before the table reloads, and then the table
    // scrolls to the cines.
    if (m_dataSource && m_dataSource->cinemagraphs().empty())
        m_dataSource->refresh();
    updateSections();
    if (m_tableView)
        m_tableView->reloadData();
    scrollToCines();
}

void RezuravizizTableController::didtapOnTaggedCinesForUserCellView(ProfileHeader&)
{
    // The tagged feed is pushed directly on the navigation controller, without pushScreen or
    // m_pushingController.
    auto* navigation = navigationController();
    if (!m_user || !navigation)
        return;
    auto tagged = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeTagged, m_user), std::shared_ptr<AppUser>());
    navigation->pushViewController(tagged, true);
}

void RezuravizizTableController::showModeDidChange(ProfileHeader& header)
{
    // Everything tied to the old feed is dropped first, so no cell from the previous data source
    // stays readied or cached: pending asset loads, readied cells, cells cached by id and the
    // active cells.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    unreadyActiveCells();
    m_rezuravizizIdToCachedCells.clear();
    m_activeCells.clear();
    // The offset is read before the switch and restored only when going back to creations.
    const QPointF offset = m_tableView ? m_tableView->contentOffset() : QPointF();
    if (header.showMode() != 0) {
        setDataSource(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePersonal, m_user));
        updateSections();
        if (m_tableView && isViewLoaded())
            m_tableView->reloadData();
        MivoTrackEvent(QStringLiteral("TappedAllCines"));
    } else {
        // The header decides whether creations means all of them or only the public ones.
        const int type = header.useAllCreations() ? RezuravizizFeedTypeCreations : RezuravizizFeedTypePublicCreations;
        setDataSource(RezuravizizDataSource::dataSourceWithRemoteType(type, m_user));
        updateSections();
        if (m_tableView && isViewLoaded()) {
            m_tableView->reloadData();
            m_tableView->setContentOffset(offset, false);
        }
        MivoTrackEvent(QStringLiteral("TappedCreations"));
    }
    // Metadata, header, nav bar buttons and scroll position are brought up to date for either
    // mode.
    updateDataSourceMetaData();
    updateUserCellView();
    updateNavBarButtons();
    scrollToCines();
}

// A view state change in the header switches this table's style.
void RezuravizizTableController::viewStateDidChange(ProfileHeader&) { handleDidTapSwitchStyle(); }

// The table measures the header's row again a moment later.
void RezuravizizTableController::appearanceDidChange(ProfileHeader&)
{
    if (!isViewLoaded())
        return;
    std::weak_ptr<RezuravizizTableController> weak = self();
    // Runs after 0.1 s, and only if the controller and its table still exist. The empty update
    // pair reloads no cells.
    afterDelay(0.1, [weak] {
        if (auto s = weak.lock(); s && s->m_tableView) {
            s->m_tableView->beginUpdates();
            s->m_tableView->endUpdates();
        }
    });
}
