#pragma once

#include "platform/base/Clock.h"
#include "platform/base/DelegateList.h"
#include "rezuraviziz/foundation/SerializableRootObject.h"
#include "rezuraviziz/model/AppDataDelegate.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppDataSharePipeline.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/BusyWait.h"
#include "rezuraviziz/model/CineCallQueue.h"
#include "rezuraviziz/model/ContactsSource.h"
#include "rezuraviziz/model/FacebookActionQueue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class Comment;
class Rezuraviziz;
class SharingOptions;
class Source;

// The root model: the current user, the user's own cines with their server sync, the default publishing
// switches, its own service client, the share pipeline and the Facebook action queue. One AppData is current
// at a time (made at launch, replaced at logout); everything reaches it through MivoGetAppData(). Results go
// to the delegate list. Main thread only, except save(), which may be called from any thread.
//
// Archived in the Library file it is named after, under the key "AppData". A write that fails is reported
// and tried again; a file that cannot be read is moved aside and a new AppData takes its place.
class AppData final : public SerializableRootObject,
                      public AppDataServerBridgeDelegate,
                      public AppUserDelegate,
                      public AppDelegateListener,
                      public AppDataShareManagerDelegate,
                      public FacebookGraphShareManagerDelegate {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;
    using User = std::shared_ptr<AppUser>;
    using Users = std::vector<std::shared_ptr<AppUser>>;
    using Request = AppDataServerBridge::Request;

    // Seconds before a failed archive write is tried again, and how many times in a row.
    static constexpr double saveRetryDelay = 5.0;
    static constexpr int maxSaveRetries = 3;

    QString archiveClassName() const override { return QStringLiteral("AppData"); }

    // Use the factories below: an AppData made otherwise is not yet the delegate of its own parts.
    AppData();
    ~AppData() override;

    // The AppData archived in name; null when there is no such file. A file that exists but cannot be read
    // is moved aside and a new AppData for that name is returned.
    static std::shared_ptr<AppData> loadAppDataFromSaveFileName(const QString& name);
    // A new AppData that saves to name; nothing is written until it saves.
    static std::shared_ptr<AppData> appDataWithSaveFileName(const QString& name);

    // The current user, signed in or not. Setting it stores a copy.
    const User& user() const { return m_user; }
    void setUser(const User& user);
    const std::shared_ptr<AppDataServerBridge>& appDataBridge() const { return m_appDataBridge; }
    const std::shared_ptr<AppDataSharePipeline>& shareManager() const { return m_shareManager; }
    const std::shared_ptr<FacebookActionQueue>& facebookShareManager() const { return m_facebookShareManager; }

    // Own cines in the order added, and those removed whose server delete is not yet confirmed.
    const std::vector<Cine>& cinemagraphs() const { return m_cinemagraphs; }
    // The cine object is one of the own cines. From any thread (a background parse asks it).
    bool isOwnCine(const Rezuraviziz& cine) const;
    const std::vector<Cine>& cinemagraphsToDelete() const { return m_deleteQueue.cines(); }
    // True while the delete of the cine with this id is on its way: sent, and its answer not heard yet.
    bool isDeletingRezuraviziz(const QString& cineId) const { return m_deleteQueue.isSending(cineId); }
    // The ids of the cines removed here that no list may show: those whose delete is queued, and those the service
    // deleted in this run (a page it read before the delete went still lists them).
    QSet<QString> removedRezuravizizIds() const;
    // Cines the user flagged whose report the service has not taken yet.
    const std::vector<Cine>& cinemagraphsToFlag() const { return m_flagQueue.cines(); }
    // True while a report of the cine with this id is on its way: sent, and its answer not heard yet.
    bool isSendingFlag(const QString& cineId) const { return m_flagQueue.isSending(cineId); }
    // Own cines whose private send a busy service asked to wait for: each goes again once its wait has passed, unless
    // the cine is removed meanwhile.
    const std::vector<Cine>& cinemagraphsToSendPrivately() const { return m_privateSendQueue.cines(); }
    // The local file number of the next own cine.
    int currentFileId() const { return m_currentFileId; }
    bool appHasStarted_V9() const { return m_appHasStarted_V9; }
    void setAppHasStarted_V9(bool started) { m_appHasStarted_V9 = started; }
    // Cine-view analytics are sent for this AppData: drawn once, 1 chance in 50, when it is first made.
    bool isLoggingCineView() const { return m_isLoggingCineView; }

    // Work in flight, not archived.
    const QSet<QString>& rezuravizizIdsBeingLiked() const { return m_rezuravizizIdsBeingLiked; }
    const QSet<QString>& rezuravizizIdsBeingReposted() const { return m_rezuravizizIdsBeingReposted; }
    const QSet<QString>& cinemagraphsBeingUpdated() const { return m_cinemagraphsBeingUpdated; }
    // Cines whose like (or repost) the server confirmed since this AppData was made.
    const QSet<QString>& cachedLikes() const { return m_cachedLikes; }
    const QSet<QString>& cachedReposts() const { return m_cachedReposts; }
    bool isSyncingUser() const { return m_isSyncingUser; }
    const Request& userRequest() const { return m_userRequest; }
    int sharingBackgroundTask() const { return m_sharingBackgroundTask; }
    int syncingBackgroundTask() const { return m_syncingBackgroundTask; }

    // Delegates, held without ownership; each event walks the list as it was when the event began.
    // After logout nobody joins any more.
    void addDelegate(std::weak_ptr<AppDataDelegate> delegate)
    {
        if (!m_delegatesDropped)
            m_delegates.add(std::move(delegate));
    }
    void removeDelegate(const AppDataDelegate* delegate) { m_delegates.remove(delegate); }
    std::vector<std::shared_ptr<AppDataDelegate>> unwrappedDelegates() const { return m_delegates.delegates(); }

    // Own cines and their server sync: "new" (state 0 -> 1), "upload" (1 -> 2), "update" (2 -> 3), one request
    // per cine at a time, resumed at the step reached after a failure or a relaunch.
    Cine createRezuravizizWithTmpMovieFilePath(const QString& tmpMovieFilePath, bool syncCine, int recordingOrientation,
                                               int recordingCameraType, const QTransform& recordingTransform);
    void addRezuraviziz(const Cine& cine);
    // Sends the metadata again (state 3 goes back to 2; a running "update" is restarted).
    void updateRezuraviziz(const Cine& cine);
    // Sends the movie again (states 1 to 3 go back to 1; a cine in state 0 waits for "new").
    void uploadRezuraviziz(const Cine& cine);
    // Starts the cine's next step unless it is synced or syncing.
    void syncRezuraviziz(const Cine& cine);
    void syncRezuravizizsIfNecessary();
    void cancelSyncForRezuraviziz(const Cine& cine);
    bool isRezuravizizSyncing(const Cine& cine) const;
    Request requestForRezuraviziz(const Cine& cine) const;
    // The cines with a request in flight, oldest first.
    std::vector<Cine> syncingRezuravizizs() const;
    // The own cines not yet synced, newest first.
    std::vector<Cine> unsyncedRezuravizizs() const;
    const Cine& lastSyncedCine() const { return m_lastSyncedCine; }
    bool failedToSyncRezuravizizs() const { return m_failedToSyncRezuravizizs; }
    // Removes the cine (or, for a feed's copy, the own cine with its id) from the own list and stops any sync
    // step of it. A cine the server has is deleted there first and its files afterwards; a cine the server
    // never had loses its files at once. Only files the cine owns go: a copy that owns none deletes none. A delete
    // the service does not take is kept (archived) and sent again, by itself while the service is busy or away.
    void removeRezuraviziz(const Cine& cine);
    // The creation workflow gives a cine up: it leaves the own list, its step in flight stops, its files go at
    // once, and a cine the service has already is deleted there.
    void cancelRezuravizizCreation(const Cine& cine);
    // Drops synced cines whose publishing is done, and unsynced cines whose final movie is gone.
    void cleanupRezuravizizs();
    // Refreshes any synced cine from the service ("show").
    void updateRezuravizizFromServerData(const Cine& cine);
    bool isUpdatingRezuraviziz(const Cine& cine) const;

    // Publishing switches. defaultSharingOptions() returns the stored object itself, with every network the
    // user is not signed in to switched off in it; the setters store copies.
    std::shared_ptr<SharingOptions> defaultSharingOptions();
    void setDefaultSharingOptions(const std::shared_ptr<SharingOptions>& options);
    std::shared_ptr<SharingOptions> repostSharingOptions();
    void setRepostSharingOptions(const std::shared_ptr<SharingOptions>& options);
    // Hands a cine that has its GIF page to the share pipeline.
    void shareRezuraviziz(const Cine& cine, const QStringList& tags, const QString& message);
    void shareRezuraviziz(const Cine& cine, const std::shared_ptr<Comment>& comment);

    // Likes and reposts of the signed-in user. The screens change the cine first; a refusal restores it.
    void likeRezuraviziz(const Cine& cine, const QVariantMap& properties = {});
    void unlikeRezuraviziz(const Cine& cine);
    void repostRezuraviziz(const Cine& cine);
    void unrepostRezuraviziz(const Cine& cine);
    bool isLikingRezuraviziz(const Cine& cine) const;
    bool isRepostingRezuraviziz(const Cine& cine) const;
    bool isLiked_Temp(const Cine& cine) const;
    bool isReposted_Temp(const Cine& cine) const;
    void echoRepostToLinkedServices(const Cine& cine);

    // Moderation and comment actions. A flag the service does not take is kept (archived) and sent again at
    // every sync until it does, and by itself while the service is busy or away.
    void flagRezuraviziz(const Cine& cine);
    void blockUser(const User& user);
    void deleteComment(const Cine& cine, const std::shared_ptr<Comment>& comment);
    void likeComment(const std::shared_ptr<Comment>& comment);

    // Follows, friends and featured users.
    void followUser(const User& user, const QVariantMap& properties = {});
    void unfollowUser(const User& user);
    bool isFollowingUser(const User& user) const;
    void followUsers(const Users& users);
    void unfollowUsers(const Users& users);
    void reloadFriends();
    bool didLoadFriends() const;
    void recacheFeaturedUsers();
    // Null until the first reply.
    const std::optional<Users>& featuredUsers() const { return m_featuredUsers; }
    const Request& featuredUsersRequest() const { return m_featuredUsersRequest; }
    void sendSelectedCategories(const QJsonArray& categories, const User& user);
    void usersForCategory(const QString& category, const User& user);
    void getFeaturedSources();
    static QSet<QString> internalParseFriendIds(const QVariantMap& userData);

    // The signed-in user's profile on the service.
    void syncUser(const User& user);
    void forceSyncUser();
    void cancelUserRequest();
    // Takes an edited user as the current user, or forces a sync of the current one.
    void updateUser(const User& user);
    // The catch-all of every activation: the user, the own cines, their publishing and the pending deletes and
    // flags.
    void syncWithServer();
    User postRequestCleanupForUser(const QVariantMap& userData);
    // After a profile update that could not reach the service: sends it again once the service answers any call or
    // the system reports the network back.
    void resendUserWhenServiceIsBack();
    void stopWaitingForService();

    // Address-book friends and invitations.
    void addFriends();
    static QJsonObject createServerFriendData(const AddressBookContact& contact);
    void inviteFriends(const QJsonArray& contacts);
    void shareRezuravizizId(const QString& cineId, const QJsonArray& contacts);

    // Application events, memory and logout.
    void applicationDidEnterBackground() override;
    void clearCache();
    // Stops every save and callback, logs the user out and deletes the archive and the user's files. The
    // caller then makes a new AppData.
    void logoutFromKelmora();

    // AppUserDelegate
    void didGetFacebookDataForAppUser(AppUser& user) override;
    void didGetTwitterDataForAppUser(AppUser& user) override;
    void didGetSinaWeiboDataForAppUser(AppUser& user) override;
    void didUpdateFromServerForAppUser(AppUser& user) override;

    // AppDataShareManagerDelegate
    void didShareRezuravizizOnTumblr(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuravizizOnTumblr(const Cine& cine, AppDataSharePipeline&) override;
    void didShareRezuravizizOnTwitter(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuravizizOnTwitter(const Cine& cine, AppDataSharePipeline&) override;
    void didShareRezuravizizOnSinaWeibo(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuravizizOnSinaWeibo(const Cine& cine, AppDataSharePipeline&) override;
    void didShareRezuravizizOnFacebook(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuravizizOnFacebook(const Cine& cine, AppDataSharePipeline&) override;
    void didShareRezuravizizOnKelmora(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuravizizOnKelmora(const Cine& cine, AppDataSharePipeline&) override;
    void didShareRezuraviziz(const Cine& cine, AppDataSharePipeline&) override;
    void failedToShareRezuraviziz(const Cine& cine, AppDataSharePipeline&) override;
    void didShareAllRezuravizizsForShareManager(AppDataSharePipeline&) override;

    // FacebookGraphShareManagerDelegate
    void didPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue&,
                          const QByteArray& responseData) override;
    void failedToPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue&) override;

    // AppDataServerBridgeDelegate
    void didUploadProgressForRequest(const std::shared_ptr<net::FormRequest>& request, float progress) override;

    // The service's reason for refusing what the user wrote or sent (answered status, 413 unless named; empty when it
    // gave none), which it would refuse again whenever it is sent; nothing for any other failure. userData: a failed
    // call's.
    static std::optional<QString> refusalReason(const QVariantMap& userData, int status = 413);
    // The reason a failed call's answer gives ({"error": "..."}, without its closing full stop), whatever its
    // status; empty when it gave none.
    static QString answeredReason(const QVariantMap& userData);
    // Tells the user that the service refused what they wrote (or sent), and why; outcome, when given, follows as its
    // own sentence. Without a reason the answer's status is named.
    static void tellRefused(const QString& title, const QString& what, const QString& reason, const QString& outcome = {},
                            int status = 413);

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;
    QString rootKey() const override { return QStringLiteral("AppData"); }
    void didFinishSaving(bool ok) override;

private:
    // Makes AppData the delegate of its user, bridge, pipeline and action queue and a listener of the
    // application delegate; once, right after it is made or restored.
    void attach();
    void answerServerCallbacks();
    std::shared_ptr<AppData> self() { return std::static_pointer_cast<AppData>(shared_from_this()); }

    template<class Fn>
    void tellDelegates(Fn&& fn)
    {
        m_delegates.forEach([&](AppDataDelegate& delegate) { fn(delegate, *this); });
    }

    // Own-cine sync replies.
    void newDidSucceed(const QVariantMap& userData);
    void uploadDidSucceed(const QVariantMap& userData);
    void updateDidSucceed(const QVariantMap& userData);
    // refusal: the service's reason for refusing the cine's texts (refusalReason).
    void syncStepDidFail(const QVariantMap& userData, const std::optional<QString>& refusal = std::nullopt);
    // A sync step of the cine failed (status 0: no answer from the service): it is tried again later.
    void syncFailed(const Cine& cine, int status);
    void tellSyncFailure(const Cine& cine, int status);
    // The service answered a step of the cine "not now": the cine's next step waits seconds, then goes by itself.
    void waitBeforeSyncing(const Cine& cine, double seconds);
    // The wait of the cine's next step, and what sends that step once it has passed.
    BusyWait& syncWaitOf(const Cine& cine);
    std::function<void()> syncStepCall(const Cine& cine);
    // The service refused the cine's movie, for the reason given: at its upload (413) or at its update (415).
    void movieRefused(const Cine& cine, const QString& reason, int status = 413);
    // True while the cine's next step waits for the time a busy service asked for.
    bool waitsForBusyService(const Cine& cine);
    // The service answered a private send of the cine "not now": it goes again once the wait asked for has passed.
    void sendPrivateCineAgainLater(const Cine& cine, const QVariantMap& userData);
    // A private send was answered (succeeded) or refused: it leaves the queue, and the user hears what did not go.
    void privateSendDidEnd(const QVariantMap& userData, bool succeeded);
    // True when the answered private send is of a cine the user has removed since it went: nothing more of it is
    // sent or told.
    bool privateSendOfRemovedCine(const Rezuraviziz& cine) const;
    // Sends the private cines whose busy wait has passed (as the user now, who made them).
    void sendQueuedPrivateCines();
    // Tells the user that something of theirs did not reach the service (status 0: it could not be reached) and
    // is kept to be sent again.
    static void tellNotOnService(const QString& title, const QString& what, const QString& notYet,
                                 const QString& keptSubject, int status);
    // The service refused a field of an own cine's "update" (its reason names the field).
    void cineFieldRefused(const Cine& cine, const QString& reason);
    // Gives the refused fields of an own cine the service's copy of them (held: the service's JSON of the cine, or
    // nothing when it could not be had), then sends its "update" again.
    void takeServicesFields(const Cine& cine, const QJsonObject& held);
    // True when the reply answers the request an own cine's sync is waiting on.
    bool answersSyncRequest(const Cine& cine, const QVariantMap& userData) const;
    void deleteDidSucceed(const QVariantMap& userData);
    // The answer to a call about a cine the service does not have (or not of this user): a queued delete or flag
    // of it has nothing left to do there.
    static constexpr int noSuchCineStatus = 404;
    // The status a failed queued delete or flag was answered with; 0 when it got no answer of the service: it could
    // not be reached, or a 404 came from something in between.
    static int queuedCallStatus(const QVariantMap& userData);
    // The call of a queued delete or flag failed.
    void queuedCallDidFail(CineCallQueue& queue, const QVariantMap& userData);
    void createShortDidSucceed(const QVariantMap& userData);
    void showDidSucceed(const QVariantMap& userData);
    void showDidFail(const QVariantMap& userData);
    void forgetSyncRequest(const Rezuraviziz* cine);
    void endSyncingBackgroundTask();
    void sendQueuedDeletes();
    void sendQueuedFlags();
    void setCinemagraphsToDelete(std::vector<Cine> cines) { m_deleteQueue.setCines(std::move(cines)); }
    void setCinemagraphsToFlag(std::vector<Cine> cines) { m_flagQueue.setCines(std::move(cines)); }
    void setCinemagraphsToSendPrivately(std::vector<Cine> cines) { m_privateSendQueue.setCines(std::move(cines)); }
    // Whether the files numbered as this cine are its own: no other own cine holds its file number.
    bool ownsItsFiles(const Rezuraviziz& cine) const;
    void setCinemagraphs(std::vector<Cine> cines);
    // The archived forms of m_toldSyncFailures, m_refusedMovies and m_cinesTakingServiceFields: own cines by file
    // number (as text), with their refused fields. Set after the own cines, whose marks they restore.
    QStringList syncFailuresTold() const { return fileIdsOf(m_toldSyncFailures); }
    void setSyncFailuresTold(const QStringList& fileIds) { markByFileIds(m_toldSyncFailures, fileIds); }
    QStringList moviesRefused() const { return fileIdsOf(m_refusedMovies); }
    void setMoviesRefused(const QStringList& fileIds) { markByFileIds(m_refusedMovies, fileIds); }
    QJsonObject cinesTakingServiceFields() const;
    void setCinesTakingServiceFields(const QJsonObject& fieldsByFileId);
    // The archived form of the waits a busy service asked for, which hold across a restart: of the profile, of own
    // cines' steps (by file number), of queued deletes, flags and private sends (by id), each as the time it ends.
    // Set after the own cines and the queues.
    QJsonObject serviceWaits() const;
    void setServiceWaits(const QJsonObject& waits);

    // Likes and reposts.
    enum class SocialAction { Like, Unlike, Repost, Unrepost };
    static bool isLikeAction(SocialAction action) { return action == SocialAction::Like || action == SocialAction::Unlike; }
    void sendSocialAction(SocialAction action, const Cine& cine, const QVariantMap& properties);
    void socialActionDidSucceed(SocialAction action, const QVariantMap& userData);
    void socialActionDidFail(SocialAction action, const QVariantMap& userData);
    // Sets the cine's like or repost mark and count, and the cached likes or reposts, after an action's answer.
    void setSocialMark(SocialAction action, Rezuraviziz& cine, bool on, int count);
    void publishFacebookLike(const Cine& cine);
    void publishFacebookUnlike(const Cine& cine);

    // Follows and the rest.
    void registerSocialCallbacks();
    void registerUserCallbacks();
    void uploadContacts(const std::vector<AddressBookContact>& contacts);

    User m_user;
    std::shared_ptr<AppDataServerBridge> m_appDataBridge;
    std::shared_ptr<AppDataSharePipeline> m_shareManager;
    std::shared_ptr<FacebookActionQueue> m_facebookShareManager;
    base::DelegateList<AppDataDelegate> m_delegates;
    bool m_delegatesDropped = false;
    bool m_attached = false;

    mutable std::mutex m_optionsMutex;   // guards the two option objects
    std::shared_ptr<SharingOptions> m_defaultSharingOptions;
    std::shared_ptr<SharingOptions> m_repostSharingOptions;

    mutable std::mutex m_cinemagraphsMutex;   // guards replacing the own list against isOwnCine
    std::vector<Cine> m_cinemagraphs;
    CineCallQueue m_deleteQueue;
    CineCallQueue m_flagQueue;
    CineCallQueue m_privateSendQueue;   // private sends a busy service asked to wait for
    QSet<QString> m_flagsToTell;   // flagged in this run and not answered yet: a failure is told once
    int m_currentFileId = 0;
    bool m_appHasStarted_V9 = false;
    bool m_isLoggingCineView = false;

    struct SyncEntry {
        std::weak_ptr<Rezuraviziz> cine;
        Request request;
    };
    std::unordered_map<const Rezuraviziz*, SyncEntry> m_rezuravizizRequests;
    struct SyncWait {
        std::weak_ptr<Rezuraviziz> cine;
        BusyWait wait;
    };
    // Cines whose next step waits until a busy service's wait has passed.
    std::unordered_map<const Rezuraviziz*, SyncWait> m_syncWaits;
    Cine m_lastSyncedCine;
    bool m_failedToSyncRezuravizizs = false;
    // Cines held without keeping them alive: one that is gone drops out.
    class WeakCines {
    public:
        bool contains(const Rezuraviziz* cine) const
        {
            return std::any_of(m_cines.begin(), m_cines.end(),
                               [&](const std::weak_ptr<Rezuraviziz>& held) { return held.lock().get() == cine; });
        }
        void insert(const Cine& cine)
        {
            std::erase_if(m_cines, [](const std::weak_ptr<Rezuraviziz>& held) { return held.expired(); });
            if (!contains(cine.get()))
                m_cines.push_back(cine);
        }
        void remove(const Rezuraviziz* cine)
        {
            std::erase_if(m_cines, [&](const std::weak_ptr<Rezuraviziz>& held) {
                return held.expired() || held.lock().get() == cine;
            });
        }

    private:
        std::vector<std::weak_ptr<Rezuraviziz>> m_cines;
    };
    // Own cines whose failed upload the user has heard of; told again only after the cine reached the service.
    // Archived with the file numbers of the cines, as are the cines taking the service's fields below.
    WeakCines m_toldSyncFailures;
    // Own cines whose movie the service refused (the user has heard why): not uploaded again until made anew.
    WeakCines m_refusedMovies;
    // The own cines, by file number (as text), that are among marked.
    QStringList fileIdsOf(const WeakCines& marked) const;
    void markByFileIds(WeakCines& marks, const QStringList& fileIds);
    // Own cines some of whose fields the service refused (the user has heard of it), with those fields
    // (CineFields): their "update" goes once more with the service's copy of those fields and the user's other
    // choices, until one is taken.
    class WeakCineFields {
    public:
        unsigned fieldsOf(const Rezuraviziz* cine) const
        {
            const auto it = std::find_if(m_cines.begin(), m_cines.end(),
                                         [&](const auto& held) { return held.first.lock().get() == cine; });
            return it == m_cines.end() ? 0u : it->second;
        }
        bool contains(const Rezuraviziz* cine) const { return fieldsOf(cine) != 0; }
        void add(const Cine& cine, unsigned fields)
        {
            const unsigned held = fieldsOf(cine.get());
            remove(cine.get());
            m_cines.emplace_back(cine, held | fields);
        }
        // True when the cine had fields marked.
        bool remove(const Rezuraviziz* cine)
        {
            const bool had = contains(cine);
            std::erase_if(m_cines, [&](const auto& held) { return held.first.expired() || held.first.lock().get() == cine; });
            return had;
        }

    private:
        std::vector<std::pair<std::weak_ptr<Rezuraviziz>, unsigned>> m_cines;
    };
    WeakCineFields m_cinesTakingServiceFields;
    QSet<QString> m_cinemagraphsBeingUpdated;
    QSet<QString> m_deletedIds;   // own cines the service deleted in this run

    QSet<QString> m_rezuravizizIdsBeingLiked;
    QSet<QString> m_rezuravizizIdsBeingReposted;
    QSet<QString> m_cachedLikes;
    QSet<QString> m_cachedReposts;

    bool m_isSyncingUser = false;
    Request m_userRequest;
    BusyWait m_userWait;   // the profile, after a busy service's answer
    std::function<void()> userSyncCall();
    // The status and reason of the last profile refusal the user was told of, until the service takes the profile
    // again: the same refusal of each field being edited in turn is told once.
    std::optional<std::pair<int, QString>> m_toldProfileRefusal;
    std::uint64_t m_serviceAnsweredObservation = 0;   // while a profile waits for the service to be reachable
    std::uint64_t m_reachabilityObservation = 0;

    std::optional<Users> m_featuredUsers;
    Request m_featuredUsersRequest;
    Request m_featuredSourcesRequest;

    int m_sharingBackgroundTask = 0;
    int m_syncingBackgroundTask = 0;
    int m_saveRetries = 0;
    bool m_toldSaveFailure = false;   // until a write lands again: a full disk is told once, not at every change
    base::TimerHandle m_saveRetry;
};
