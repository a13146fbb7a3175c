/*
 * Builds explore-screen feed descriptors from fixed defaults or from the service's JSON, and
 * derives the server call id from a feed's path. feedsFromJSON fills a fresh FeedInfo from each
 * element through fromJSON and keeps only feeds that have both a name and a path.
 */
#include "rezuraviziz/model/FeedInfo.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"

#include <QRegularExpression>

std::shared_ptr<FeedInfo> FeedInfo::feedInfoWithDisplayName(QString displayName, QString relativeUrlString)
{
    auto feed = feedInfo();
    feed->m_feedDisplayName = std::move(displayName);
    feed->m_feedRelativeUrlString = std::move(relativeUrlString);
    return feed;
}

std::vector<std::shared_ptr<FeedInfo>> FeedInfo::defaultFeeds()
{
    return {feedInfoWithDisplayName(QStringLiteral("Trending"), QStringLiteral("/newAndNoteworthy.json")),
            feedInfoWithDisplayName(QStringLiteral("Entertainment"), QStringLiteral("/entertainment.json"))};
}

std::vector<std::shared_ptr<FeedInfo>> FeedInfo::feedsFromJSON(const QJsonArray& list)
{
    std::vector<std::shared_ptr<FeedInfo>> feeds;
    for (const QJsonValue& element : list) {
        auto feed = feedInfo();
        // An element that is not an object reads as an empty object, which leaves both fields
        // empty, so the check below drops it.
        feed->fromJSON(element.toObject());
        if (!feed->m_feedDisplayName.isEmpty() && !feed->m_feedRelativeUrlString.isEmpty())
            feeds.push_back(std::move(feed));
    }
    return feeds;
}

void FeedInfo::fromJSON(const QJsonObject& json)
{
    const auto text = [&json](const char* key) {
        const QJsonValue value = MivoGetJSONValue(json, QString::fromLatin1(key));
        // A missing value or one that is not a string gives a null string, so a numeric "name"
        // counts as absent.
        return value.isString() ? value.toString() : QString();
    };
    m_feedDisplayName = text("name");
    m_feedRelativeUrlString = text("url");
}

QString FeedInfo::feedServerCall() const
{
    static const QRegularExpression segment(QStringLiteral("/[^.]+"));
    // A null path returns at once; an empty one finds no match and also gives a null string.
    if (m_feedRelativeUrlString.isNull())
        return {};
    const QRegularExpressionMatch match = segment.match(m_feedRelativeUrlString);
    // Example: "/newAndNoteworthy.json" matches "/newAndNoteworthy", and mid(1) gives
    // "newAndNoteworthy". Further slashes are kept, so "/a/b.json" gives "a/b".
    return match.hasMatch() ? match.captured(0).mid(1) : QString();
}

const SerializableObject::PropertyTable& FeedInfo::objectPropertiesToSerialize() const
{
    static const PropertyTable table = {
        property("feedDisplayName", &FeedInfo::m_feedDisplayName),
        property("feedRelativeUrlString", &FeedInfo::m_feedRelativeUrlString),
    };
    return table;
}
