/*
 * Declares one inline function per analytics event, each returning that event's fixed name as a
 * QString built with QStringLiteral, so the text sits in static data and a call does not allocate
 * it. Being inline in a header, each function has one definition shared by every file that
 * includes it, and a misspelt event becomes a compile error rather than a silent new name. The
 * returned text is the event name itself, case included, so changing a literal changes the name
 * under which later events are counted. A function's name and its text need not agree.
 */
#pragma once

#include <QString>

// Names of the analytics events, which the reports are built on: callers hand them to the application
// delegate's trackEvent and never write a name out themselves.

// Session and application
inline QString MivoEventSessionStarted() { return QStringLiteral("SessionStarted"); }
// SessionEnded is its own literal; nothing ties it to SessionStarted, so renaming one leaves the
// other unchanged.
inline QString MivoEventSessionEnded() { return QStringLiteral("SessionEnded"); }
inline QString MivoEventFacebookUser() { return QStringLiteral("FacebookUser"); }
inline QString MivoEventMemoryWarning() { return QStringLiteral("MemoryWarning"); }
inline QString MivoEventCineViewed() { return QStringLiteral("CineViewed"); }
inline QString MivoEventPushNotificationReceived() { return QStringLiteral("PushNotificationReceived"); }
inline QString MivoEventExternalAppEvent() { return QStringLiteral("ExternalAppEvent"); }
inline QString MivoEventFBDeepLinkEvent() { return QStringLiteral("FBDeepLinkEvent"); }
inline QString MivoEventTappedCapture() { return QStringLiteral("TappedCapture"); }

// Creation workflow
inline QString MivoEventNewCreationClipScreen() { return QStringLiteral("NewCreationClipScreen"); }
inline QString MivoEventNewCreationShareScreen() { return QStringLiteral("NewCreationShareScreen"); }
// CancelVideoEdit, CancelCreationWorkflow and CancelCreate are three distinct names, so each
// cancel path is counted apart from the others.
inline QString MivoEventCancelVideoEdit() { return QStringLiteral("CancelVideoEdit"); }
inline QString MivoEventCancelCreationWorkflow() { return QStringLiteral("CancelCreationWorkflow"); }
inline QString MivoEventCancelCreate() { return QStringLiteral("CancelCreate"); }
inline QString MivoEventCreate() { return QStringLiteral("Create"); }
inline QString MivoEventRecordTime() { return QStringLiteral("RecordTime"); }
inline QString MivoEventImportedMovie() { return QStringLiteral("ImportedMovie"); }
inline QString MivoEventImportedMovieFromApp() { return QStringLiteral("ImportedMovieFromApp"); }
inline QString MivoEventDidContactUs() { return QStringLiteral("DidContactUs"); }
inline QString MivoEventTapAndHoldRecord() { return QStringLiteral("TapAndHoldRecord"); }
inline QString MivoEventTapDrawMaskTool() { return QStringLiteral("TapDrawMaskTool"); }

// Model actions
inline QString MivoEventLike() { return QStringLiteral("Like"); }
// Undoing an action has a name of its own (Unlike, Unrepost) rather than a flag on Like or Repost,
// so an undo is a separate event and not a negative Like.
inline QString MivoEventUnlike() { return QStringLiteral("Unlike"); }
inline QString MivoEventRepost() { return QStringLiteral("Repost"); }
inline QString MivoEventUnrepost() { return QStringLiteral("Unrepost"); }
inline QString MivoEventFollow() { return QStringLiteral("Follow"); }
inline QString MivoEventFollowAll() { return QStringLiteral("FollowAll"); }

// Sharing and publishing
inline QString MivoEventComment() { return QStringLiteral("Comment"); }
inline QString MivoEventReshare() { return QStringLiteral("Reshare"); }
inline QString MivoEventTumblrRezuraviziz() { return QStringLiteral("TumblrRezuraviziz"); }
inline QString MivoEventFacebookAction() { return QStringLiteral("FacebookAction"); }
// Distinct from EmailRezuraviziz in the feed group below: the two names differ, so the sharing and
// the feed variants are counted separately.
inline QString MivoEventEmailRezuravizizFromShare() { return QStringLiteral("EmailRezuravizizFromShare"); }
inline QString MivoEventFacebookInvite() { return QStringLiteral("FacebookInvite"); }

// Feeds and cine cells
inline QString MivoEventTappedTag() { return QStringLiteral("TappedTag"); }
inline QString MivoEventTagViewed() { return QStringLiteral("TagViewed"); }
inline QString MivoEventSearch() { return QStringLiteral("Search"); }
inline QString MivoEventEmailRezuraviziz() { return QStringLiteral("EmailRezuraviziz"); }
inline QString MivoEventTweetRezuraviziz() { return QStringLiteral("TweetRezuraviziz"); }
// The only name here whose text starts with a lower-case letter; a comparison that respects case
// must use it exactly as written.
inline QString MivoEventIMessage() { return QStringLiteral("iMessage"); }
inline QString MivoEventSMS() { return QStringLiteral("SMS"); }
inline QString MivoEventTappedCreations() { return QStringLiteral("TappedCreations"); }
inline QString MivoEventTappedAllCines() { return QStringLiteral("TappedAllCines"); }
inline QString MivoEventTappedSendTo() { return QStringLiteral("TappedSendTo"); }
inline QString MivoEventTappedFriends() { return QStringLiteral("TappedFriends"); }
inline QString MivoEventTappedFollowers() { return QStringLiteral("TappedFollowers"); }
inline QString MivoEventCopyLink() { return QStringLiteral("CopyLink"); }
inline QString MivoEventFlag() { return QStringLiteral("Flag"); }
inline QString MivoEventCheckUser() { return QStringLiteral("CheckUser"); }
inline QString MivoEventBlockUserEvent() { return QStringLiteral("BlockUserEvent"); }
inline QString MivoEventDirectMessage() { return QStringLiteral("DirectMessage"); }
inline QString MivoEventRefreshKelmoras() { return QStringLiteral("RefreshKelmoras"); }
inline QString MivoEventGridCineViewed() { return QStringLiteral("GridCineViewed"); }
inline QString MivoEventTableStyleSwitch() { return QStringLiteral("TableStyleSwitch"); }
inline QString MivoEventLocationView() { return QStringLiteral("LocationView"); }
inline QString MivoEventTappedLikers() { return QStringLiteral("TappedLikers"); }
// TappedReposters and TappedReposter differ by one trailing letter and are two separate events.
inline QString MivoEventTappedReposters() { return QStringLiteral("TappedReposters"); }
inline QString MivoEventTappedReposter() { return QStringLiteral("TappedReposter"); }
inline QString MivoEventTappedCreator() { return QStringLiteral("TappedCreator"); }
inline QString MivoEventTappedOriginalCreator() { return QStringLiteral("TappedOriginalCreator"); }

// Comments, activity and messages
inline QString MivoEventTappedFindFriendsFromActivity() { return QStringLiteral("TappedFindFriendsFromActivity"); }
inline QString MivoEventTappedInviteFriendsFromActivity() { return QStringLiteral("TappedInviteFriendsFromActivity"); }
inline QString MivoEventDeleteComment() { return QStringLiteral("DeleteComment"); }
inline QString MivoEventReplyWithCine() { return QStringLiteral("ReplyWithCine"); }
inline QString MivoEventDisplayedActivities() { return QStringLiteral("DisplayedActivities"); }
inline QString MivoEventAutoFollowed() { return QStringLiteral("AutoFollowed"); }
inline QString MivoEventTapActivity() { return QStringLiteral("TapActivity"); }

// People and friends
inline QString MivoEventFoundFriendsFailure() { return QStringLiteral("FoundFriendsFailure"); }
// Success and failure of finding friends are two names, not one event with a result.
inline QString MivoEventFoundFriendsSuccess() { return QStringLiteral("FoundFriendsSuccess"); }
inline QString MivoEventSearchUser() { return QStringLiteral("SearchUser"); }
// The text keeps a "Mivo" prefix that none of the other names has, while the function name leaves
// it out.
inline QString MivoEventDidTapLargeUserImage() { return QStringLiteral("MivoDidTapLargeUserImage"); }
inline QString MivoEventInvitedFriends() { return QStringLiteral("InvitedFriends"); }
inline QString MivoEventTapInvitedAll() { return QStringLiteral("TapInvitedAll"); }

// Sign-up
inline QString MivoEventCreatedAccount() { return QStringLiteral("CreatedAccount"); }
// Like every name in this header, the text is returned as is, with no prefix or version added.
inline QString MivoEventTappedSignUp() { return QStringLiteral("TappedSignUp"); }
