/*
 * Keeps the signed-in user's friends in three forms: their ids, the users in name order, and
 * search entries. It loads them through the service's "allFriends" call and saves a bounded part
 * of them in the "friendsCache" archive. A reply is parsed on a background queue and applied on
 * the main thread only while its request is still the current one. Follows and unfollows made
 * while a load runs are recorded and replayed on the parsed list. A nonzero m_state means a load
 * is in flight.
 */
#include "rezuraviziz/model/FriendsCache.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ModelClasses.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcFriends, "kelmora.model.friends")

icu::UnicodeString toIcu(const QString& text)
{
    // Both QString and ICU hold UTF-16, so the buffer is handed over with its code-unit count and
    // no conversion.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Removes accents and other combining marks ("é" -> "e") and spells the Latin letters that have none to remove
// in their plain letters ("ø" -> "o", "ł" -> "l", "æ" -> "ae"), so that a name is found as it is typed without them.
// Other scripts are left as they are. One transliterator per thread: ICU's are not shared.
QString foldDiacritics(const QString& text)
{
    // Built once per thread on first use. If createInstance fails, folder stays null and every
    // later call on that thread returns the text unchanged.
    thread_local std::unique_ptr<icu::Transliterator> folder = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Decomposes the text, drops nonspacing marks, recomposes it, then maps the remaining
        // Latin letters to ASCII.
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "NFD; [:Nonspacing Mark:] Remove; NFC; [:Latin:] Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qCWarning(lcFriends) << "No diacritics folding:" << u_errorName(status);
            made.reset();
        }
        return made;
    }();
    if (!folder)
        return text;
    icu::UnicodeString folded = toIcu(text);
    folder->transliterate(folded);
    return fromIcu(folded);
}

QString lettersOnly(const QString& text)
{
    const icu::UnicodeString source = toIcu(text);
    icu::UnicodeString letters;
    // Steps by code point, not by code unit, so a letter stored as a surrogate pair is tested and
    // copied whole; U16_LENGTH gives 1 or 2.
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        // Digits, spaces, hyphens and apostrophes fail u_isalpha, so "o'brien-2" gives "obrien".
        if (u_isalpha(c))
            letters.append(c);
        i += U16_LENGTH(c);
    }
    return fromIcu(letters);
}

bool startsWithLetter(const QString& lowercase)
{
    if (lowercase.isEmpty())
        return false;
    const icu::UnicodeString text = toIcu(lowercase);
    return u_isalpha(text.char32At(0));
}

// The mutex guards only the creation and reset of the shared cache; the cache's own members are
// not locked.
std::mutex defaultCacheMutex;
std::shared_ptr<FriendsCache> sharedCache;

// Puts the entries in name order and returns their users in that order.
FriendsCache::Users sortedUsers(FriendsCache::Entries& entries)
{
    // A stable sort keeps entries whose lowercase names are equal in their reply order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return FriendSearchEntry::isOrderedBefore(*a, *b); });
    FriendsCache::Users users;
    users.reserve(entries.size());
    for (const auto& entry : entries)
        users.push_back(entry->user());
    return users;
}

}

// Search entries

const SerializableObject::PropertyTable& FriendSearchEntry::objectPropertiesToSerialize() const
{
    static const PropertyTable table = {
        property("name", &FriendSearchEntry::m_name),
        property("user", &FriendSearchEntry::m_user),
        property("searchStrings", &FriendSearchEntry::m_searchStrings),
    };
    return table;
}

QStringList FriendSearchEntry::searchStringsForName(const QString& name)
{
    const QString lowercase = name.toLower();
    const QString folded = foldDiacritics(lowercase);
    // Example: "Zoë Ørsted" gives "zoeorsted", "zoe orsted" and "zoë ørsted", and a search term is
    // looked for in each of them.
    return {lettersOnly(folded), folded, lowercase};
}

std::shared_ptr<FriendSearchEntry> FriendSearchEntry::entryForUser(const std::shared_ptr<AppUser>& user)
{
    auto entry = std::make_shared<FriendSearchEntry>();
    // A null user gives an entry with no name, no user and no search strings, which never matches
    // a non-empty term.
    if (!user)
        return entry;
    entry->m_name = user->name();
    entry->m_user = user;
    entry->m_searchStrings = searchStringsForName(user->name());
    return entry;
}

bool FriendSearchEntry::isOrderedBefore(const FriendSearchEntry& a, const FriendSearchEntry& b)
{
    const QString left = a.m_name.toLower(), right = b.m_name.toLower();
    const bool leftLetter = startsWithLetter(left), rightLetter = startsWithLetter(right);
    if (leftLetter != rightLetter)
        return leftLetter;
    // Names that begin with a letter come first. The rest of the order compares lowercase names by
    // code unit, so "émile" sorts after "zoe".
    return QString::compare(left, right, Qt::CaseSensitive) < 0;
}

bool FriendSearchEntry::matches(const QString& term) const
{
    const QString folded = foldDiacritics(term.toLower());
    // The folded term and the merely lowercased term are both tried. So "zoe" finds "zoë" through
    // the folded form, and "zoeor" finds "Zoë Ørsted" through the letters-only form.
    return std::any_of(m_searchStrings.begin(), m_searchStrings.end(),
                       [&](const QString& text) { return text.contains(folded) || text.contains(term.toLower()); });
}

// The cache

FriendsCache::FriendsCache()
{
    // Ties the allFriends success and failure selectors to the two handlers. The bridge itself is
    // only made later, by bridge().
    answer(AppDataServerBridge::successCallbackSelectorWithCallId(QStringLiteral("allFriends")),
           [this](const QVariantMap& userData) { allFriendsDidSucceed(userData); });
    answer(AppDataServerBridge::failureCallbackSelectorWithCallId(QStringLiteral("allFriends")),
           [this](const QVariantMap& userData) { allFriendsDidFail(userData); });
}

FriendsCache::~FriendsCache()
{
    // Only bridge() makes m_bridge, so a cache that never loaded has nothing to cancel.
    if (m_bridge)
        m_bridge->cancellAll();
}

std::shared_ptr<FriendsCache> FriendsCache::defaultCache()
{
    std::lock_guard lock(defaultCacheMutex);
    if (!sharedCache) {
        // The model classes are registered before the archive is read. This happens once, because
        // later calls return the same instance.
        MivoRegisterModelClasses();
        sharedCache = SerializableRootObject::loadOrCreate<FriendsCache>(QStringLiteral("friendsCache"));
    }
    return sharedCache;
}

void FriendsCache::resetDefaultCacheForTesting()
{
    std::lock_guard lock(defaultCacheMutex);
    if (sharedCache && sharedCache->m_bridge)
        sharedCache->m_bridge->cancellAll();
    // Only the shared pointer is dropped; callers that still hold the cache keep it alive.
    sharedCache.reset();
}

const std::shared_ptr<AppDataServerBridge>& FriendsCache::bridge()
{
    if (!m_bridge) {
        m_bridge = AppDataServerBridge::bridge();
        // shared_from_this requires the cache to be owned by a shared_ptr already, so bridge()
        // must not run from the constructor.
        m_bridge->setDelegate(std::static_pointer_cast<FriendsCache>(shared_from_this()));
    }
    return m_bridge;
}

void FriendsCache::setDefaultValues()
{
    // Unlike clear(), this cancels every bridge request and drops the pending callbacks.
    m_friends.reset();
    m_friendIds.reset();
    m_friendsInfo.reset();
    if (m_bridge)
        m_bridge->cancellAll();
    m_state = 0;
    m_successBlock = {};
    m_failureBlock = {};
    m_currentRequest = nullptr;
    forgetChangesSinceSent();
}

FriendsCache::Entries FriendsCache::searchFriends(const QString& term) const
{
    Entries found;
    // Before any load or archive there is nothing to search. An empty term returns every entry in
    // stored order.
    if (!m_friendsInfo)
        return found;
    for (const auto& entry : *m_friendsInfo) {
        if (term.isEmpty() || entry->matches(term))
            found.push_back(entry);
    }
    return found;
}

void FriendsCache::asyncLoadFriends(std::function<void(const Users&)> success, std::function<void()> failure)
{
    if (m_state != 0) {
        // Made once the running load ends only if the friends change meanwhile: see allFriendsDidSucceed.
        m_loadAgain = true;
        if (success) {
            // Each call wraps the earlier combined callback, so callbacks queued by several calls
            // run in the order the calls were made.
            m_loadAgainSuccess = [earlier = std::move(m_loadAgainSuccess), success = std::move(success)](const Users& users) {
                if (earlier)
                    earlier(users);
                success(users);
            };
        }
        if (failure) {
            m_loadAgainFailure = [earlier = std::move(m_loadAgainFailure), failure = std::move(failure)] {
                if (earlier)
                    earlier();
                failure();
            };
        }
        return;
    }
    const auto user = MivoGetCurrentUser();
    // Without a user authorized with the service, the call returns without calling either
    // callback.
    if (!user || !user->isAuthorizedWithKelmora())
        return;
    // Starts a fresh record, so only follows and unfollows made after this send are replayed on
    // its reply.
    forgetChangesSinceSent();
    m_state = 1;
    m_successBlock = std::move(success);
    m_failureBlock = std::move(failure);
    // The request is kept so that a reply to a request that was cancelled or replaced since is
    // ignored.
    m_currentRequest = bridge()->allFriendsForUser(user);
}

FriendsCache::Parsed FriendsCache::parseFriends(const QJsonValue& reply)
{
    Parsed parsed;
    // A reply without a "friends" array parses as no friends.
    const QJsonArray list = MivoGetJSONValue(reply.toObject(), QStringLiteral("friends")).toArray();
    Entries entries;
    entries.reserve(std::max<qsizetype>(100, list.size()));
    for (const QJsonValue& element : list) {
        const QJsonObject friendJSON = element.toObject();
        const auto text = [&](const char* key) { return MivoGetStringValue(MivoGetJSONValue(friendJSON, QString::fromLatin1(key))); };
        const QString id = text("id"), name = text("name"), picture = text("thumb_url"), facebookId = text("fb_id");
        // An entry needs a non-null id and a non-empty name; its id is added only once it passes
        // this check.
        if (id.isNull() || name.isEmpty())
            continue;
        parsed.ids.insert(id);
        auto user = AppUser::userWithId(id);
        user->setName(name);
        if (!picture.isEmpty())
            user->setProfilePictureUrl(QUrl(picture));
        // The Facebook id is stored as a user-data object with the single key "id".
        if (!facebookId.isEmpty())
            user->setFacebookUserData(QJsonObject {{QStringLiteral("id"), facebookId}});
        entries.push_back(FriendSearchEntry::entryForUser(user));
    }
    // sortedUsers sorts the entries in place, so the friends and the entries end up in the same
    // order.
    parsed.friends = sortedUsers(entries);
    parsed.entries = std::move(entries);
    return parsed;
}

void FriendsCache::applyChangesSinceSent(Parsed& parsed) const
{
    if (m_changesSinceSent.empty())
        return;
    // Changes are applied in the order they were made, so following then unfollowing the same user
    // leaves them out. An appended entry is sorted into place by the sort below.
    for (const Change& change : m_changesSinceSent) {
        const QString id = change.user->objectId();
        const auto isTheirs = [&](const std::shared_ptr<FriendSearchEntry>& entry) {
            return entry->user() && entry->user()->objectId() == id;
        };
        if (change.followed) {
            parsed.ids.insert(id);
            if (std::none_of(parsed.entries.begin(), parsed.entries.end(), isTheirs))
                parsed.entries.push_back(FriendSearchEntry::entryForUser(change.user));
        } else {
            parsed.ids.remove(id);
            std::erase_if(parsed.entries, isTheirs);
        }
    }
    parsed.friends = sortedUsers(parsed.entries);
}

void FriendsCache::forgetChangesSinceSent()
{
    m_changesSinceSent.clear();
    m_loadAgain = false;
    m_loadAgainSuccess = {};
    m_loadAgainFailure = {};
}

void FriendsCache::allFriendsDidSucceed(const QVariantMap& userData)
{
    // Only a weak pointer crosses threads, so a cache that is destroyed or reset during parsing is
    // not touched when the result comes back.
    std::weak_ptr<FriendsCache> weak = std::static_pointer_cast<FriendsCache>(shared_from_this());
    const auto request = userData.value(QStringLiteral("request")).value<std::shared_ptr<net::FormRequest>>();
    const QJsonValue reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue();
    base::dispatchGlobal([weak, request, reply] {
        // parseFriends is static and reads no member, which lets it run on the global queue.
        auto parsed = std::make_shared<Parsed>(parseFriends(reply));
        base::dispatchMain([weak, request, parsed] {
            auto self = weak.lock();
            // Drops the reply when a clear or a newer load has replaced the request, or when the
            // load has already ended.
            if (!self || self->m_currentRequest != request || self->m_state == 0)
                return;
            // The service made this list when the load was sent: a follow or unfollow since then is made on it
            // again, and the list is loaded again when one was asked for meanwhile (as a follow's answer does).
            self->applyChangesSinceSent(*parsed);
            self->m_friendIds = std::move(parsed->ids);
            self->m_friends = std::move(parsed->friends);
            self->m_friendsInfo = std::move(parsed->entries);
            self->m_state = 0;
            self->m_currentRequest = nullptr;
            // The callbacks are taken out before forgetChangesSinceSent clears them and before a
            // reload can replace m_successBlock.
            const auto success = self->m_successBlock;
            // Example: a follow during the load plus an asyncLoadFriends call starts a reload. The
            // asyncLoadFriends call alone, with no change, does not, and its queued callbacks are
            // released without being called.
            const bool loadAgain = self->m_loadAgain && !self->m_changesSinceSent.empty();
            auto againSuccess = std::move(self->m_loadAgainSuccess);
            auto againFailure = std::move(self->m_loadAgainFailure);
            self->forgetChangesSinceSent();
            // The reload is sent before success runs, so success sees the fresh list while m_state
            // is already 1 again.
            if (loadAgain)
                self->asyncLoadFriends(std::move(againSuccess), std::move(againFailure));
            if (success)
                success(*self->m_friends);
            if (auto delegate = self->m_delegate.lock())
                delegate->friendsCacheDidLoadFriends();
        });
    });
}

void FriendsCache::allFriendsDidFail(const QVariantMap& userData)
{
    qCInfo(lcFriends) << "Loading the friends failed with status"
                      << userData.value(QStringLiteral("responseStatusCode")).toInt() << "; the cache keeps what it had";
    // The stored lists stay as they were; recorded changes and queued reload callbacks are
    // released without being called.
    m_state = 0;
    forgetChangesSinceSent();
    if (const auto failure = m_failureBlock)
        failure();
}

void FriendsCache::addFriend(const std::shared_ptr<AppUser>& user)
{
    if (!user || user->objectId().isNull())
        return;
    // During a load the follow is also recorded, to be replayed on that load's reply.
    if (m_state != 0)
        m_changesSinceSent.push_back({user, true});
    const QString id = user->objectId();
    if (!hasFriendId(id)) {
        // A cache that never had ids gets a set holding just this id.
        QSet<QString> ids = m_friendIds.value_or(QSet<QString>());
        ids.insert(id);
        m_friendIds = std::move(ids);
    }
    // Without a loaded list, only the ids change.
    if (!m_friends)
        return;
    const bool present = std::any_of(m_friends->begin(), m_friends->end(),
                                     [&](const auto& known) { return known && known->objectId() == id; });
    if (!present) {
        Users friends = *m_friends;
        // The user is appended at the end, not in name order, and no search entry is added, so a
        // search does not find them.
        friends.push_back(user);
        m_friends = std::move(friends);
    }
}

void FriendsCache::removeFriend(const std::shared_ptr<AppUser>& user)
{
    if (!user || user->objectId().isNull())
        return;
    if (m_state != 0)
        m_changesSinceSent.push_back({user, false});
    const QString id = user->objectId();
    if (hasFriendId(id)) {
        QSet<QString> ids = *m_friendIds;
        ids.remove(id);
        m_friendIds = std::move(ids);
    }
    if (!m_friends)
        return;
    const auto it = std::find_if(m_friends->begin(), m_friends->end(),
                                 [&](const auto& known) { return known && known->objectId() == id; });
    // Only the first matching user is removed, and the search entries are left as they are.
    if (it != m_friends->end()) {
        Users friends = *m_friends;
        friends.erase(friends.begin() + (it - m_friends->begin()));
        m_friends = std::move(friends);
    }
}

void FriendsCache::clear()
{
    m_friendIds.reset();
    m_friends.reset();
    m_friendsInfo.reset();
    m_state = 0;
    forgetChangesSinceSent();
    // Cancels only the request in flight, not other work on the bridge.
    if (m_currentRequest && m_bridge)
        m_bridge->cancelRequest(m_currentRequest);
}

void FriendsCache::destroy()
{
    // The bridge is released after the reset, so the next bridge() call makes a new one and sets
    // its delegate again.
    SerializableRootObject::destroy();
    setDefaultValues();
    if (m_bridge)
        m_bridge->cancellAll();
    m_bridge = nullptr;
}

void FriendsCache::encodeWithCoder(base::ArchiveEncoder& coder) const
{
    SerializableRootObject::encodeWithCoder(coder);
    // The whole list stays in memory; the file keeps the first friends and entries only.
    const auto firstOf = [](const auto& list) {
        // A list longer than maxSavedFriends is cut to its first maxSavedFriends entries, which in
        // name order are the alphabetically first; the id set is saved whole.
        auto first = list;
        if (first.size() > size_t(maxSavedFriends))
            first.resize(maxSavedFriends);
        return first;
    };
    // A list that was never loaded is left out, so decoding leaves it unset rather than empty.
    if (m_friends)
        coder.encodeObjects(QStringLiteral("friends"), firstOf(*m_friends));
    if (m_friendIds)
        coder.encode(QStringLiteral("friendIds"), *m_friendIds);
    if (m_friendsInfo)
        coder.encodeObjects(QStringLiteral("friendsInfo"), firstOf(*m_friendsInfo));
}

void FriendsCache::initWithCoder(const base::ArchiveDecoder& coder)
{
    SerializableRootObject::initWithCoder(coder);
    // The list is set only when the key holds an array; otherwise it stays unset, as does the id
    // set when it fails to decode.
    if (coder.value(QStringLiteral("friends")).isArray())
        m_friends = coder.decodeObjects<AppUser>(QStringLiteral("friends"));
    QSet<QString> ids;
    if (coder.decode(QStringLiteral("friendIds"), ids))
        m_friendIds = std::move(ids);
    if (coder.value(QStringLiteral("friendsInfo")).isArray())
        m_friendsInfo = coder.decodeObjects<FriendSearchEntry>(QStringLiteral("friendsInfo"));
}
