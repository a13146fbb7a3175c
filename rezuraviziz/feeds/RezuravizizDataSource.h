#pragma once

#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class AppUser;
class FeedInfo;
class Rezuraviziz;
class RezuravizizDataSource;

// The kinds of feed; each names its server call.
enum RezuravizizFeedType : int {
    RezuravizizFeedTypeLocal = 0,
    RezuravizizFeedTypeLatest = 1,
    RezuravizizFeedTypeFeatured = 2,
    RezuravizizFeedTypePersonal = 3,
    RezuravizizFeedTypePersonalPrivate = 4,
    RezuravizizFeedTypeHome = 5,
    RezuravizizFeedTypeCreations = 6,
    RezuravizizFeedTypeLikes = 7,
    RezuravizizFeedTypeSearch = 8,
    RezuravizizFeedTypePublicCreations = 9,
    RezuravizizFeedTypeAroundCine = 10,
    RezuravizizFeedTypeReposts = 11,
    RezuravizizFeedTypeNewAndNoteworthy = 12,
    RezuravizizFeedTypeStumble = 13,
    RezuravizizFeedTypeInspire = 14,
    RezuravizizFeedTypeDiscover = 15,
    RezuravizizFeedTypeEntertainment = 16,
    RezuravizizFeedTypeExplore = 17,
    RezuravizizFeedTypeTagged = 18,
};

// A stretch of the feed's list.
struct FeedRange {
    int location = 0;
    int length = 0;
    bool operator==(const FeedRange&) const = default;
};

class RezuravizizDataSourceDelegate {
public:
    virtual ~RezuravizizDataSourceDelegate() = default;
    // After every reply that carried a list, also when nothing changed.
    virtual void dataSource(RezuravizizDataSource&, FeedRange /*inserted*/, FeedRange /*removed*/) {}
    // After a failed call or a reply without a list.
    virtual void failedToInsertRezuravizizsForDataSource(RezuravizizDataSource&) {}
};

// One feed: a fixed local list, or a list fetched page by page from the service. Pages are decoded off the
// main thread; marking, filtering, merging and every delegate call happen on it.
class RezuravizizDataSource final : public AppDataServerBridgeDelegate,
                                    public std::enable_shared_from_this<RezuravizizDataSource> {
public:
    using Cine = std::shared_ptr<Rezuraviziz>;
    using Cines = std::vector<Cine>;

    static constexpr int defaultPacketSize = 40;
    static constexpr int searchPacketSize = 100;

    // A local feed: the list in reverse order, never fetched.
    static std::shared_ptr<RezuravizizDataSource> dataSourceWithRezuravizizs(const Cines& cines);
    // Fetched feeds; each asks for its first page at once.
    static std::shared_ptr<RezuravizizDataSource> dataSourceWithRemoteType(int type);
    static std::shared_ptr<RezuravizizDataSource> dataSourceWithRemoteType(int type, const std::shared_ptr<AppUser>& user);
    static std::shared_ptr<RezuravizizDataSource> dataSourceWithRemoteType(int type, const QString& tagName);
    static std::shared_ptr<RezuravizizDataSource> dataSourceWithRemoteType(int type, const Cine& cinemagraph);
    static std::shared_ptr<RezuravizizDataSource> dataSourcewithFeedInfo(const std::shared_ptr<FeedInfo>& feedInfo);
    ~RezuravizizDataSource() override;

    // The server call id and the analytics name of a feed type (type 17 reads them from the feed info).
    static QString feedIdForType(int type, const FeedInfo* feedInfo = nullptr);
    static QString feedTypeForType(int type, const FeedInfo* feedInfo = nullptr);
    // A repost counts as its original cine.
    static QString keyOfRezuraviziz(const Rezuraviziz& cine);

    std::shared_ptr<RezuravizizDataSourceDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<RezuravizizDataSourceDelegate> delegate) { m_delegate = std::move(delegate); }

    const Cines& cinemagraphs() const { return m_cinemagraphs; }
    // The screen puts the user's own unsynced cines in front.
    void setCinemagraphs(Cines cines) { m_cinemagraphs = std::move(cines); }
    int type() const { return m_type; }
    const std::shared_ptr<AppDataServerBridge>& serverBridge() const { return m_serverBridge; }
    bool canRefresh() const { return m_canRefresh; }
    int state() const { return m_state; }
    const std::shared_ptr<AppUser>& user() const { return m_user; }
    const QString& tagName() const { return m_tagName; }
    const Cine& rezuraviziz() const { return m_rezuraviziz; }
    const std::shared_ptr<FeedInfo>& feedInfo() const { return m_feedInfo; }
    int packetSize() const { return m_packetSize; }
    const QString& currentUpToId() const { return m_currentUpToId; }
    const QString& currentTlineUpToId() const { return m_currentTlineUpToId; }
    const QSet<QString>& seenRezuravizizsIds() const { return m_seenRezuravizizsIds; }
    const AppDataServerBridge::Request& rezuravizizRequest() const { return m_rezuravizizRequest; }
    QString feedType() const { return feedTypeForType(m_type, m_feedInfo.get()); }
    QString feedId() const { return feedIdForType(m_type, m_feedInfo.get()); }

    void refresh();
    void loadNext();
    void search(const QString& text);
    void cancelAll();
    void clear();
    // Drops that very object (not others with its id); nothing is reported.
    void removeRezuraviziz(const Cine& cine);

private:
    RezuravizizDataSource() = default;
    static std::shared_ptr<RezuravizizDataSource> makeRemote(int type, std::shared_ptr<AppUser> user, QString tagName,
                                                             Cine cinemagraph, std::shared_ptr<FeedInfo> feedInfo);
    void requestPage(const QString& upToId, const QString& upToTline);
    void didSucceed(const QVariantMap& userData);
    void didFail();
    void merge(Cines decoded, const QString& pagingId);
    void markAndFilter(Cines& cines);

    std::weak_ptr<RezuravizizDataSourceDelegate> m_delegate;
    Cines m_cinemagraphs;
    int m_type = RezuravizizFeedTypeLocal;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    bool m_canRefresh = false;
    int m_state = 0;
    std::shared_ptr<AppUser> m_user;
    QString m_tagName;
    Cine m_rezuraviziz;
    std::shared_ptr<FeedInfo> m_feedInfo;
    int m_packetSize = defaultPacketSize;
    QString m_currentUpToId;
    QString m_currentTlineUpToId;
    QSet<QString> m_seenRezuravizizsIds;
    AppDataServerBridge::Request m_rezuravizizRequest;
    // Raised by every request and cancel, so a reply still being decoded when its request was cancelled or
    // replaced is not merged.
    std::uint64_t m_generation = 0;
};
