/*
 * Keeps the users of one people list and hands them to a delegate in slices of sliceLength. The
 * factory makes the source the server bridge's delegate and binds the bridge's success and failure
 * callbacks. refresh or search then starts one request for at most requestLimit users. takeReply
 * stores the whole answer and hands out the first slice, and each loadNext hands out the next.
 * m_currentEndIndex counts how many of m_internalUsers have gone out, and users() returns that
 * prefix. A failed request keeps its search term so loadNext can ask it again.
 */
#include "rezuraviziz/people/PeopleDataSource.h"

#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QJsonArray>
#include <QJsonObject>

// The delegate and the reply callbacks need a weak pointer to the source, which weak_from_this
// gives only once a shared_ptr owns it. So both are set here, after construction, and not in the
// constructor.
std::shared_ptr<PeopleDataSource> PeopleDataSource::peopleDataSourceWithKind(int kind, std::shared_ptr<AppUser> user, Users users,
                                                                             std::shared_ptr<Rezuraviziz> cine, QString category)
{
    std::shared_ptr<PeopleDataSource> source(
        new PeopleDataSource(kind, std::move(user), std::move(users), std::move(cine), std::move(category)));
    source->m_serverBridge->setDelegate(std::weak_ptr<AppDataServerBridgeDelegate>(source));
    source->answerReplies();
    return source;
}

PeopleDataSource::PeopleDataSource(int kind, std::shared_ptr<AppUser> user, Users users, std::shared_ptr<Rezuraviziz> cine,
                                   QString category)
    : m_kind(kind),
      m_serverBridge(AppDataServerBridge::bridge()),
      m_internalUsers(std::move(users)),
      m_user(std::move(user)),
      m_rezuraviziz(std::move(cine)),
      m_category(std::move(category))
{
    // A given list counts as handed out in full, so users() returns all of it at once. Other kinds
    // hold nothing until a reply comes.
    m_currentEndIndex = kind == PeopleKindGiven ? int(m_internalUsers.size()) : 0;
}

PeopleDataSource::~PeopleDataSource()
{
    // A request still running is cancelled and the bridge loses its delegate, so no reply reaches
    // a destroyed source.
    m_serverBridge->cancelRequest(m_currentRequest);
    m_serverBridge->setDelegate({});
}

void PeopleDataSource::answerReplies()
{
    std::weak_ptr<PeopleDataSource> weak = weak_from_this();
    // Binds one success and one failure callback name. The callbacks hold only a weak pointer, so
    // a reply that comes after the source is gone does nothing.
    const auto onReply = [&](const char* success, const char* failure, const QString& key, bool trackSearch) {
        answer(QLatin1String(success), [weak, key, trackSearch](const QVariantMap& userData) {
            if (auto self = weak.lock())
                self->takeReply(userData, key, trackSearch);
        });
        answer(QLatin1String(failure), [weak](const QVariantMap&) {
            if (auto self = weak.lock())
                self->failed();
        });
    };
    using namespace ServerCallback;
    // Search and suggestions read the same "friends" array as the friends list, and only these two
    // record a user-search event.
    onReply(searchUserDidSucceedForUserData, searchUserDidFailForUserData, QStringLiteral("friends"), true);
    onReply(friendsDidSucceedForUserData, friendsDidFailForUserData, QStringLiteral("friends"), false);
    onReply(followersDidSucceedForUserData, followersDidFailForUserData, QStringLiteral("followers"), false);
    onReply(likersDidSucceedForUserData, likersDidFailForUserData, QStringLiteral("likersList"), false);
    onReply(repostersDidSucceedForUserData, repostersDidFailForUserData, QStringLiteral("repostersList"), false);
    onReply(userSuggestionsDidSucceedForUserData, userSuggestionsDidFailForUserData, QStringLiteral("friends"), true);
}

std::optional<PeopleDataSource::Users> PeopleDataSource::users() const
{
    // Returns no list, rather than an empty one, until a slice has gone out. A given empty list
    // also gives none, since its end index is 0.
    if (m_currentEndIndex < 1)
        return std::nullopt;
    return Users(m_internalUsers.begin(), m_internalUsers.begin() + m_currentEndIndex);
}

QString PeopleDataSource::dataSourceType() const
{
    switch (m_kind) {
    case PeopleKindFriends: return QStringLiteral("friends");
    case PeopleKindFollowers: return QStringLiteral("followers");
    case PeopleKindLikers: return QStringLiteral("likers");
    case PeopleKindReposters: return QStringLiteral("reposters");
    case PeopleKindCategory: return QStringLiteral("category");
    default: return QStringLiteral("local");
    }
}

void PeopleDataSource::cancel()
{
    if (m_currentRequest) {
        m_serverBridge->cancelRequest(m_currentRequest);
        m_currentRequest.reset();
    }
}

void PeopleDataSource::restart()
{
    // Forgets the held users, the search and the failed search without telling the delegate, so
    // the next reply starts from index 0.
    cancel();
    m_searchTerm.clear();
    m_failedSearch.clear();
    m_currentEndIndex = 0;
    m_internalUsers.clear();
}

void PeopleDataSource::refresh()
{
    restart();
    switch (m_kind) {
    case PeopleKindFriends: m_currentRequest = m_serverBridge->friendsForUser(m_user, requestLimit); break;
    case PeopleKindFollowers: m_currentRequest = m_serverBridge->followersForUser(m_user, requestLimit); break;
    case PeopleKindLikers: m_currentRequest = m_serverBridge->likersForRezuraviziz(m_rezuraviziz, requestLimit); break;
    case PeopleKindReposters: m_currentRequest = m_serverBridge->repostersForRezuraviziz(m_rezuraviziz, requestLimit); break;
    case PeopleKindCategory: m_currentRequest = m_serverBridge->usersForCategory(m_category, requestLimit); break;
    default: break;   // a given list and a search have nothing to fetch
    }
}

void PeopleDataSource::search(const QString& term)
{
    restart();
    m_searchTerm = term;
    m_currentRequest = m_serverBridge->searchUser(term, requestLimit);
}

// With users held, this gives the next slice. If 400 users came, the reply itself handed out
// 0–150; loadNext then gives 150–300, then 300–400, then the empty (0, 0) slice.
void PeopleDataSource::loadNext()
{
    if (!m_internalUsers.empty())
        handOutSlice();
    else if (!m_failedSearch.isEmpty())
        search(QString(m_failedSearch));   // a copy: the search starts by forgetting the failed one
    else
        refresh();
}

void PeopleDataSource::takeReply(const QVariantMap& userData, const QString& listKey, bool trackSearch)
{
    // The reply's JSON sits under "jsonObjectResponse", and listKey, bound per callback in
    // answerReplies, picks the array inside it.
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    const Users received = AppUser::usersFromJSON(MivoGetJSONValue(reply, listKey).toArray());
    // Users without a real name go after the others, each group in the order received.
    Users named;
    Users unnamed;
    for (const auto& user : received) {
        const QString name = user->name();
        // "An" and "An Unknown User" count as no name. For the names "Bo", "", "An", "Cy" received
        // in that order, the list becomes Bo, Cy, "", An.
        const bool placeholder = name.isEmpty() || name == QLatin1String("An") || name == QLatin1String("An Unknown User");
        (placeholder ? unnamed : named).push_back(user);
    }
    named.insert(named.end(), unnamed.begin(), unnamed.end());
    m_internalUsers = std::move(named);
    // The new reply replaces what was held, so slices start again at 0.
    m_currentEndIndex = 0;
    handOutSlice();
    if (trackSearch)
        MivoTrackEvent(MivoEventSearchUser());
}

void PeopleDataSource::failed()
{
    m_currentRequest.reset();
    // For kinds other than search the term is empty, so loadNext then refreshes rather than
    // searching.
    m_failedSearch = m_searchTerm;
    if (auto delegate = m_delegate.lock())
        delegate->failedToInsertPeople(*this);
}

void PeopleDataSource::handOutSlice()
{
    // Handing out a slice means no request is running any more.
    m_currentRequest.reset();
    auto self = shared_from_this();   // the delegate may let go of the source while it hears the slice
    const int count = int(m_internalUsers.size());
    if (m_currentEndIndex < count) {
        const int location = m_currentEndIndex;
        // For 400 users with 300 already handed out: location 300, length min(150, 100) = 100, and
        // the end index becomes 400.
        const int length = std::min(sliceLength, count - location);
        Users slice(m_internalUsers.begin() + location, m_internalUsers.begin() + location + length);
        m_currentEndIndex += length;
        if (auto delegate = m_delegate.lock())
            delegate->didInsertPeople(slice, location, length, *this);
    } else if (auto delegate = m_delegate.lock()) {
        // Once every user has gone out, the delegate hears an empty slice at (0, 0) as the end of
        // the list.
        delegate->didInsertPeople({}, 0, 0, *this);
    }
}
