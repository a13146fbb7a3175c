/*
 * Text helpers for tags, user names, links, counts, ages and the service's timestamps. Regular
 * expressions are compiled once per thread in thread_local statics, while the two age-text caches
 * are plain function statics. Both age functions go through ageText, which turns a date into whole
 * seconds and calls reduxAgeText or shortAgeText only for a second not yet cached;
 * MivoReleaseAgoStringCaches empties both caches.
 */
#include "rezuraviziz/AppUtils/MivoText.h"

#include "platform/base/Clock.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace {

// A QRegularExpression is not shared between threads; each thread compiles its own.
const QRegularExpression& forbiddenChars()
{
    thread_local const QRegularExpression regex(MivoGetTagForbiddenCharsRegex());
    return regex;
}

const QRegularExpression& whiteSpace()
{
    thread_local const QRegularExpression regex(QStringLiteral("[\\s]+"), QRegularExpression::UseUnicodePropertiesOption);
    return regex;
}

QString cleanTag(const QString& tag)
{
    // The copy is needed because QString::remove changes the string it is called on.
    return QString(tag).remove(forbiddenChars());
}

QString joinCleanTags(const QStringList& tags, const QString& prefix)
{
    QStringList cleaned;
    cleaned.reserve(tags.size());
    for (const QString& tag : tags)
        cleaned.append(prefix + cleanTag(tag));
    return cleaned.join(QLatin1Char(' '));
}

bool isBlankOrTab(QChar c)
{
    // Separator_Space takes in no-break and other Unicode blanks but not line breaks, so a newline
    // at either end of a link stays.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

using AgeCache = QHash<std::uint64_t, QString>;

AgeCache& reduxAgeCache()
{
    static AgeCache cache;
    return cache;
}

AgeCache& shortAgeCache()
{
    static AgeCache cache;
    return cache;
}

// The text of an age in whole seconds, made once per second of age by makeText.
template<class MakeText>
QString ageText(const QDateTime& date, AgeCache& cache, MakeText makeText)
{
    if (!date.isValid())
        return QStringLiteral("");
    const double age = date.msecsTo(base::currentDateTime()) / 1000.0;
    // A date in the future gives a negative age, which is clamped to 0 seconds. Each distinct
    // second stays cached until MivoReleaseAgoStringCaches.
    const std::uint64_t seconds = age > 0 ? std::uint64_t(age) : 0;
    auto it = cache.constFind(seconds);
    if (it == cache.constEnd()) {
        if (cache.isEmpty())
            cache.reserve(40);
        it = cache.insert(seconds, makeText(seconds));
    }
    return *it;
}

QString reduxAgeText(std::uint64_t age)
{
    // Months count as 30 days and years as 360 days (31104000 seconds); each row covers ages below
    // its bound, so 7200 seconds falls in the hour row, giving 2 and "2 hours ago".
    static const struct {
        std::uint64_t below;
        std::uint64_t unitSeconds;
        const char* unit;
    } units[] = {
        {3600, 60, "minute"}, {86400, 3600, "hour"}, {2592000, 86400, "day"}, {31104000, 2592000, "month"},
        {UINT64_MAX, 31104000, "year"},
    };
    if (age < 60)
        return QStringLiteral("Just now");
    for (const auto& u : units) {
        if (age < u.below) {
            const int n = int(age / u.unitSeconds);
            return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(u.unit), MivoGetPluralSuffix(n));
        }
    }
    return {};
}

QString shortAgeText(std::uint64_t age)
{
    // Units are the numbered texts 8 to 11 ("s", "m", "h", "d"), filled into text 255 ("%d%@").
    std::uint64_t n;
    int unitText;
    // Units are whole and truncated: 5400 seconds takes the hour branch with n = 1.
    if (age < 60) {
        n = age;
        unitText = 8;
    } else if (age < 3600) {
        n = age / 60;
        unitText = 9;
    } else if (age < 86400) {
        n = age / 3600;
        unitText = 10;
    } else {
        n = age / 86400;
        unitText = 11;
    }
    return MivoFormatText(MivoGetLocalizedText(255), {QString::number(n), MivoGetLocalizedText(unitText)});
}

}

QString MivoGetTagForbiddenCharsRegex()
{
    return QStringLiteral(R"([/"+=~|{}@#$%^&*!()+<>?;,:\[\]\\]+)");
}

QString MivoGetUrlRegex()
{
    return QStringLiteral(R"((?i)(?:((?:https?://|www\.)(?:[-a-z0-9]+\.)*[-a-z0-9]+[^\s]*)|(?:(?:[-a-z0-9]+\.)(?:[-a-z0-9]+\.)?(?:com|net|info|org|ca|edu|gov)(?:/[^.\s]*)?)))");
}

QString MivoGetUnknownUserName() { return QStringLiteral("An Unknown User"); }
QString MivoGetDefaultCaption() { return QStringLiteral("Cine"); }
QStringList MivoGetDefaultTags() { return {QStringLiteral("kelmora"), QStringLiteral("gif")}; }
QString MivoGetSinaWeiboServiceName() { return QStringLiteral("新浪微博"); }

QStringList MivoParseTags(const QString& text)
{
    thread_local const QRegularExpression separators(QStringLiteral("[,;]+"));
    QString s = text;
    // Separators become blanks before white space is collapsed, and forbidden characters are
    // dropped last, so "a#b" stays one tag, "ab".
    s.replace(separators, QStringLiteral(" "));
    s.replace(whiteSpace(), QStringLiteral(" "));
    s.remove(forbiddenChars());
    return s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString MivoJoinTags(const QStringList& tags) { return joinCleanTags(tags, QString()); }
QString MivoJoinHashtags(const QStringList& tags) { return joinCleanTags(tags, QStringLiteral("#")); }
QString MivoJoinTagsWithCommas(const QStringList& tags) { return tags.join(QLatin1Char(',')); }

QString MivoCleanUserName(const QString& name)
{
    thread_local const QRegularExpression filler(QStringLiteral("[\\s\\-_.']+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString cleaned = QString(name).remove(forbiddenChars());
    // The filler characters are removed only for the count: "A." leaves one character and gives
    // the unknown-user name, while "Al" is kept.
    if (!cleaned.isEmpty() && QString(cleaned).remove(filler).size() >= 2)
        return cleaned;
    return MivoGetUnknownUserName();
}

bool MivoIsDefaultCaption(const QString& caption)
{
    const QString lower = caption.toLower();
    // The host comes from the current service base URL, so the "serviceUrl" setting decides which
    // host name counts as a default caption.
    return lower.isEmpty() || lower == MivoGetDefaultCaption().toLower()
        || lower == QUrl(MivoGetServiceBaseUrl()).host().toLower() || lower == QLatin1String("short");
}

QString MivoNormalizeUrl(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    const QString trimmed = text.mid(begin, end - begin);
    thread_local const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));
    if (scheme.match(trimmed).hasMatch())
        return trimmed;
    return QStringLiteral("http://") + trimmed;
}

QString MivoGetPluralSuffix(int count)
{
    return count == 1 ? QStringLiteral("") : QStringLiteral("s");
}

QString MivoFormatCount(int count)
{
    // Negative counts also fall in this branch and print in full; 12345 gives "12k" and 1500000
    // gives "1m", the fraction cut off by the int cast.
    if (count <= 9999)
        return QString::number(count);
    if (count <= 999999)
        return QStringLiteral("%1k").arg(int(count / 1000.0));
    return QStringLiteral("%1m").arg(int(count / 1000000.0));
}

QString MivoGetReduxAgoStringFromDate(const QDateTime& date)
{
    return ageText(date, reduxAgeCache(), reduxAgeText);
}

QString MivoGetAgoStringFromDate(const QDateTime& date)
{
    return ageText(date, shortAgeCache(), shortAgeText);
}

void MivoReleaseAgoStringCaches()
{
    reduxAgeCache() = {};
    shortAgeCache() = {};
}

QString MivoFormatText(const QString& format, const QStringList& arguments)
{
    QString result;
    result.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        const QChar following = i + 1 < format.size() ? format.at(i + 1) : QChar();
        if (c == QLatin1Char('%') && (following == QLatin1Char('d') || following == QLatin1Char('@'))) {
            // Placeholders beyond the last argument are dropped, and a "%" before any other
            // character, or at the end, is copied as it is: "%d of %@" with the single argument
            // "3" gives "3 of ".
            if (next < arguments.size())
                result += arguments.at(next++);
            ++i;
        } else if (c == QLatin1Char('%') && following == QLatin1Char('%')) {
            result += c;
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// The offset is "Z" or a sign with two-digit hours and minutes, with or without a colon;
// fractional seconds do not match.
MivoDateFormatter::MivoDateFormatter()
    : m_pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):?(\d{2}))$)"))
{
}

QDateTime MivoDateFormatter::dateFromString(const QString& text) const
{
    const QRegularExpressionMatch m = m_pattern.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    int offset = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt(), minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return {};
        // The offset is subtracted to reach UTC: "+02:00" gives 7200, so 17:03:12+02:00 becomes
        // 15:03:12 UTC.
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QString MivoDateFormatter::stringFromDate(const QDateTime& date) const
{
    if (!date.isValid())
        return {};
    // The format pattern writes no zone, so "+0000" is appended after the conversion to UTC.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral("+0000");
}

MivoDateFormatter MivoCreateDateFormatter()
{
    return MivoDateFormatter();
}

const MivoDateFormatter& MivoGetDateFormatter()
{
    thread_local const MivoDateFormatter formatter = MivoCreateDateFormatter();
    return formatter;
}

QString MivoCutToLength(const QString& text, int units)
{
    if (text.size() <= units)
        return text;
    int cut = std::max(units, 0);
    // For "a😀" (three units) cut to 2, unit 1 is the high half of the emoji, so the cut drops to 1
    // and gives "a"; a negative count gives an empty text.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}
