/*
 * Runs one friend search in two phases. First, loadAfter walks the chosen sources in enum order
 * (Twitter, Facebook, address book), collecting each source's identifiers as comma-joined text
 * through the AppUser callbacks or the address-book read. Then updateStateAndFindFriends starts
 * the service phase: askAfter sends each chosen source's text to the server bridge, and the
 * handlers registered in answerReplies merge the returned users into m_friends before moving on.
 * m_state guards the phases, and m_loadingFriendsState and m_findingFriendsState name the source
 * under way. The finder must come from finderWithFindingOnTwitter, because weak_from_this and
 * shared_from_this need a shared owner.
 */
#include "rezuraviziz/people/FriendsFinder.h"

#include "platform/base/Dispatch.h"
#include "platform/services/AddressBook.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Each item's text followed by "," unless it is the last; an item without text adds only its comma.
QString joinIds(const QStringList& items)
{
    QString joined;
    joined.reserve(2000);
    // Empty items still get their separator; for example {"a", "", "b"} gives "a,,b".
    for (int i = 0; i < items.size(); ++i) {
        joined += items.at(i);
        if (i + 1 < items.size())
            joined += QLatin1Char(',');
    }
    return joined;
}

// Gives the analytics name of a source. Anything other than Twitter or Facebook, including
// FriendsFinderNone and the address book, counts as "email".
QString sourceNetwork(int source)
{
    switch (source) {
    case FriendsFinderTwitter: return QStringLiteral("twitter");
    case FriendsFinderFacebook: return QStringLiteral("facebook");
    default: return QStringLiteral("email");
    }
}

}

// The delegates are registered only after the shared_ptr exists, so that answerReplies'
// weak_from_this is not empty. Both registrations hold the finder weakly.
std::shared_ptr<FriendsFinder> FriendsFinder::finderWithFindingOnTwitter(bool twitter, bool facebook, bool addressBook)
{
    std::shared_ptr<FriendsFinder> finder(new FriendsFinder(twitter, facebook, addressBook));
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::weak_ptr<AppUserDelegate>(finder));
        finder->m_currentUser = user;
    }
    finder->m_serverBridge->setDelegate(std::weak_ptr<AppDataServerBridgeDelegate>(finder));
    finder->answerReplies();
    return finder;
}

FriendsFinder::FriendsFinder(bool twitter, bool facebook, bool addressBook)
    : m_serverBridge(AppDataServerBridge::bridge()),
      m_findingOnTwitter(twitter),
      m_findingOnFacebook(facebook),
      m_findingWithAddressBook(addressBook)
{
}

// Detaches the finder from the user and the bridge and cancels any request still pending, so no
// reply reaches a destroyed finder.
FriendsFinder::~FriendsFinder()
{
    if (auto user = m_currentUser.lock())
        user->removeDelegate(this);
    m_serverBridge->cancelRequest(m_currentServerBridgeRequest);
    m_serverBridge->setDelegate({});
}

void FriendsFinder::answerReplies()
{
    std::weak_ptr<FriendsFinder> weak = weak_from_this();
    // Each source gets two handlers. Success merges the returned users and goes on to the next
    // source; failure only goes on. The handlers hold a weak pointer, so they never keep the
    // finder alive.
    const auto onReply = [&](const char* success, const char* failure, int source) {
        answer(QLatin1String(success), [weak, source](const QVariantMap& userData) {
            if (auto self = weak.lock()) {
                self->parseFriends(userData);
                self->askAfter(source);
            }
        });
        answer(QLatin1String(failure), [weak, source](const QVariantMap&) {
            if (auto self = weak.lock())
                self->askAfter(source);
        });
    };
    using namespace ServerCallback;
    onReply(allTwFriendsDidSucceedForUserData, allTwFriendsDidFailForUserData, FriendsFinderTwitter);
    onReply(allFbFriendsDidSucceedForUserData, allFbFriendsDidFailForUserData, FriendsFinderFacebook);
    onReply(allEmailFriendsDidSucceedForUserData, allEmailFriendsDidFailForUserData, FriendsFinderAddressBook);
}

// FriendsFinderNone and any value outside the enum count as not chosen.
bool FriendsFinder::chosen(int source) const
{
    switch (source) {
    case FriendsFinderTwitter: return m_findingOnTwitter;
    case FriendsFinderFacebook: return m_findingOnFacebook;
    case FriendsFinderAddressBook: return m_findingWithAddressBook;
    default: return false;
    }
}

void FriendsFinder::findFriends()
{
    // A second call during a search is ignored. A search that ends in any way leaves the finder
    // idle, ready for the next one.
    if (m_state != FriendsFinderIdle)
        return;
    m_commaSeparatedTwitterFriends.clear();
    m_commaSeparatedFacebookFriends.clear();
    m_state = FriendsFinderCollecting;
    m_existingFriendIds.clear();
    m_friends.clear();
    // With no source chosen, failure is reported at once and no analytics event is sent, because
    // the argument is false.
    if (!m_findingOnTwitter && !m_findingOnFacebook && !m_findingWithAddressBook) {
        notifyFailure(false);
        return;
    }
    // Starting from FriendsFinderNone (0) makes the loop below begin at Twitter (1).
    loadAfter(FriendsFinderNone);
}

// Starts collecting the identifiers of the first chosen source after `source`, or the service phase.
void FriendsFinder::loadAfter(int source)
{
    // For example, with only Facebook and the address book chosen, loadAfter(None) skips 1 and
    // loads 2; after Facebook, loadAfter(Facebook) loads 3.
    for (int next = source + 1; next <= FriendsFinderAddressBook; ++next) {
        if (chosen(next)) {
            loadSource(next);
            return;
        }
    }
    // Reached when no chosen source remains after `source`, for instance after Facebook when the
    // address book was not chosen.
    updateStateAndFindFriends();
}

void FriendsFinder::loadSource(int source)
{
    // Set before the request so that the callbacks below accept this source's answer and drop
    // answers for any other source.
    m_loadingFriendsState = source;
    auto user = MivoGetCurrentUser();
    if (source == FriendsFinderTwitter) {
        // Without a signed-in user, the failure handler runs at once so the chain still moves on
        // to the next source.
        if (user)
            user->getFriendsForTwitter();
        else
            failedToGetTwitterFriendsForAppUser(*AppUser::userWithId({}));
    } else if (source == FriendsFinderFacebook) {
        if (user)
            user->getFriendsForFacebook();
        else
            failedToGetFacebookFriendsForAppUser(*AppUser::userWithId({}));
    } else {
        std::weak_ptr<FriendsFinder> weak = weak_from_this();
        readAddressBookEmails([weak](const QString& emails) {
            if (auto self = weak.lock())
                self->didLoadEmailFriends(emails);
        });
    }
}

void FriendsFinder::readAddressBookEmails(std::function<void(const QString& emails)> done)
{
    // The book is read and its addresses joined on a background thread; the text comes back to the main thread.
    auto read = [done = std::move(done)](bool granted) {
        // A refusal still calls done, with empty text, so the chain of sources never stalls.
        if (!granted) {
            base::dispatchMain([done] { done(QString()); });
            return;
        }
        services::AddressBook::shared().withContactsInBackground([done](std::optional<std::vector<services::ContactRecord>> records) {
            QStringList emails;
            // An absent record list yields empty text. Otherwise the addresses of every record are
            // joined in order, e.g. ["a@x"] and ["b@y","c@z"] give "a@x,b@y,c@z".
            if (records) {
                for (const auto& record : *records)
                    emails += record.emails;
            }
            base::dispatchMain([done, joined = emails.join(QLatin1Char(','))] { done(joined); });
        });
    };
    auto& book = services::AddressBook::shared();
    // An address book that is already authorized is read without asking; any other status goes
    // through requestAccess.
    if (book.authorizationStatus() == services::ContactsAuthorization::Authorized)
        read(true);
    else
        book.requestAccess(std::move(read));   // refused when the person says anything but yes
}

void FriendsFinder::didGetTwitterFriendsForAppUser(AppUser&, const QStringList& friendIds)
{
    // Answers that come while Twitter is not the source being loaded, including those after a
    // cancel, are dropped.
    if (m_loadingFriendsState != FriendsFinderTwitter)
        return;
    m_commaSeparatedTwitterFriends = joinIds(friendIds);
    loadAfter(FriendsFinderTwitter);
}

void FriendsFinder::failedToGetTwitterFriendsForAppUser(AppUser&)
{
    if (m_loadingFriendsState != FriendsFinderTwitter)
        return;
    // A failed source leaves its text empty but does not end the search. Only all texts being
    // empty ends it, in updateStateAndFindFriends.
    m_commaSeparatedTwitterFriends.clear();
    loadAfter(FriendsFinderTwitter);
}

void FriendsFinder::didGetFacebookFriendsForAppUser(AppUser&, const QJsonArray& result)
{
    if (m_loadingFriendsState != FriendsFinderFacebook)
        return;
    QStringList ids;
    // Each entry contributes its "id"; an entry without one still adds an empty item between
    // commas.
    for (const auto& entry : result) {
        const QString id = MivoGetStringValue(MivoGetJSONValue(entry.toObject(), QStringLiteral("id")));
        ids << (id.isNull() ? QString() : id);
    }
    m_commaSeparatedFacebookFriends = joinIds(ids);
    loadAfter(FriendsFinderFacebook);
}

void FriendsFinder::failedToGetFacebookFriendsForAppUser(AppUser&)
{
    if (m_loadingFriendsState != FriendsFinderFacebook)
        return;
    m_commaSeparatedFacebookFriends.clear();
    loadAfter(FriendsFinderFacebook);
}

void FriendsFinder::didLoadEmailFriends(const QString& emails)
{
    // The flag set by cancelFindFriends swallows the next address-book result once and is then
    // reset.
    if (m_cancelledAddressBookTask) {
        m_cancelledAddressBookTask = false;
        m_loadingFriendsState = FriendsFinderNone;
        return;
    }
    if (m_loadingFriendsState != FriendsFinderAddressBook)
        return;
    // The address book is always the last source, so its result leads straight to the service
    // phase.
    m_commaSeparatedEmailFriends = emails;
    updateStateAndFindFriends();
}

void FriendsFinder::updateStateAndFindFriends()
{
    m_state = FriendsFinderIdle;
    m_loadingFriendsState = FriendsFinderNone;
    const bool anyChosen = m_findingOnTwitter || m_findingOnFacebook || m_findingWithAddressBook;
    // For example, if only Twitter was chosen and its request failed, every text is empty: failure
    // is reported without an analytics event.
    if (!anyChosen
        || (m_commaSeparatedTwitterFriends.isEmpty() && m_commaSeparatedFacebookFriends.isEmpty()
            && m_commaSeparatedEmailFriends.isEmpty())) {
        notifyFailure(false);
        return;
    }
    // Only the Asking state lets askAfter proceed; cancelling resets it, so late server replies
    // stop there.
    m_state = FriendsFinderAsking;
    askAfter(FriendsFinderNone);
}

void FriendsFinder::askAfter(int source)
{
    if (m_state != FriendsFinderAsking)
        return;
    // Each chosen source is asked, even when the text collected for it is empty.
    for (int next = source + 1; next <= FriendsFinderAddressBook; ++next) {
        if (chosen(next)) {
            askSource(next);
            return;
        }
    }
    // After the last source, success needs at least one user merged across all replies; otherwise
    // the failure is tracked as happening after the service phase.
    if (!m_friends.empty())
        notifySuccess();
    else
        notifyFailure(true);
}

void FriendsFinder::askSource(int source)
{
    // Kept so notifySuccess and notifyFailure can report it. Because they run after the last
    // source, the reported source is the last one asked: with Twitter and Facebook chosen,
    // "facebook".
    m_findingFriendsState = source;
    const auto user = MivoGetCurrentUser();
    switch (source) {
    case FriendsFinderTwitter:
        // The request handle is kept so cancelFindFriends and the destructor can cancel it. The
        // auto-follow choice travels with each request.
        m_currentServerBridgeRequest = m_serverBridge->allTwFriendsForUser(user, m_commaSeparatedTwitterFriends, m_autoFollowFriends);
        break;
    case FriendsFinderFacebook:
        m_currentServerBridgeRequest = m_serverBridge->allFbFriendsForUser(user, m_commaSeparatedFacebookFriends, m_autoFollowFriends);
        break;
    default:
        m_currentServerBridgeRequest = m_serverBridge->allEmailFriendsForUser(user, m_commaSeparatedEmailFriends, m_autoFollowFriends);
        break;
    }
}

// Reads the "friends" array inside the reply's "jsonObjectResponse". Users without an id, users
// already found through an earlier source, and the signed-in user are skipped. For example,
// Twitter returning A,B and Facebook returning B,C leaves A,B,C.
void FriendsFinder::parseFriends(const QVariantMap& userData)
{
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    const auto current = MivoGetCurrentUser();
    const QString currentId = current ? current->objectId() : QString();
    for (const auto& user : AppUser::usersFromJSON(MivoGetJSONValue(reply, QStringLiteral("friends")).toArray())) {
        const QString id = user->objectId();
        if (id.isEmpty() || m_existingFriendIds.contains(id) || id == currentId)
            continue;
        m_existingFriendIds.insert(id);
        m_friends.push_back(user);
    }
}

void FriendsFinder::notifySuccess()
{
    auto keep = shared_from_this();   // the delegate may drop the finder while it hears the result
    // Read before the reset below, so the analytics event still names the source.
    const int source = m_findingFriendsState;
    m_state = FriendsFinderIdle;
    m_findingFriendsState = FriendsFinderNone;
    m_currentServerBridgeRequest.reset();
    if (auto delegate = m_delegate.lock())
        delegate->didFindFriends(m_friends, *this);
    // The event is sent after the delegate has heard the result, so it counts the users the
    // delegate received.
    MivoTrackEvent(MivoEventFoundFriendsSuccess(), {{QStringLiteral("sourceNetwork"), sourceNetwork(source)},
                                                   {QStringLiteral("numFoundFriends"), int(m_friends.size())}});
}

void FriendsFinder::notifyFailure(bool afterServicePhase)
{
    // The same guard as in notifySuccess: the delegate may release the finder during the call.
    auto keep = shared_from_this();
    const int source = m_findingFriendsState;
    m_state = FriendsFinderIdle;
    m_findingFriendsState = FriendsFinderNone;
    m_currentServerBridgeRequest.reset();
    if (auto delegate = m_delegate.lock())
        delegate->failedToFindFriends(*this);
    // Only failures from the service phase are tracked. The early failures from findFriends and
    // updateStateAndFindFriends pass false.
    if (afterServicePhase)
        MivoTrackEvent(MivoEventFoundFriendsFailure(), {{QStringLiteral("sourceNetwork"), sourceNetwork(source)}});
}

void FriendsFinder::cancelFindFriends()
{
    // Works in any phase. The idle state stops askAfter, and m_loadingFriendsState None makes late
    // Twitter or Facebook answers return early.
    m_state = FriendsFinderIdle;
    m_findingFriendsState = FriendsFinderNone;
    m_loadingFriendsState = FriendsFinderNone;
    m_serverBridge->cancelRequest(m_currentServerBridgeRequest);
    if (auto user = MivoGetCurrentUser()) {
        user->cancelFriendsRequestForTwitter();
        user->cancelFriendsRequestForFacebook();
    }
    m_currentServerBridgeRequest.reset();
    m_cancelledAddressBookTask = true;   // an address-book read under way ends without effect
}
