#pragma once

#include "rezuraviziz/AppUtils/MivoJSON.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Patterns (ICU/PCRE syntax): a run of the characters that tags and user names may not hold, and a web link
// as the comment and caption views find them.
QString MivoGetTagForbiddenCharsRegex();
QString MivoGetUrlRegex();

QString MivoGetUnknownUserName();        // "An Unknown User"
QString MivoGetDefaultCaption();         // "Cine"
QStringList MivoGetDefaultTags();        // "kelmora", "gif"
QString MivoGetSinaWeiboServiceName();

// The tags of a free text in order, duplicates kept: commas, semicolons and white space separate them and
// forbidden characters are dropped ("sun, sea;;#beach  fun" gives sun, sea, beach, fun).
QStringList MivoParseTags(const QString& text);
// The tags without their forbidden characters, separated by one blank; the hashtag form puts "#" before
// each. A tag that cleans to nothing still takes its place (and its "#").
QString MivoJoinTags(const QStringList& tags);
QString MivoJoinHashtags(const QStringList& tags);
// The tags as they are, joined with ",".
QString MivoJoinTagsWithCommas(const QStringList& tags);

// The name without forbidden characters, or "An Unknown User" when fewer than two characters remain besides
// white space, "-", "_", "." and "'".
QString MivoCleanUserName(const QString& name);
// A caption that says nothing of its own: empty, the default caption, the service's host name or "short",
// in any case.
bool MivoIsDefaultCaption(const QString& caption);
// The link trimmed of blanks and tabs; a text without a scheme gets "http://" in front.
QString MivoNormalizeUrl(const QString& text);

// The first `units` UTF-16 units of the text, one fewer when the cut would split a surrogate pair; a shorter
// text as it is.
QString MivoCutToLength(const QString& text, int units);

// "" for 1, "s" for any other count.
QString MivoGetPluralSuffix(int count);
// 9999, then 10k ... 999k, then 1m and up (truncated).
QString MivoFormatCount(int count);

// How long ago date was, by the clock of platform/base: "Just now", "5 minutes ago", "2 years ago" (long) or
// "42s", "5m", "3h", "400d" (short, from the numbered texts). An invalid date gives "". The texts are cached
// per whole second of age. Main thread only.
QString MivoGetReduxAgoStringFromDate(const QDateTime& date);
QString MivoGetAgoStringFromDate(const QDateTime& date);
void MivoReleaseAgoStringCaches();

// Fills a format of the numbered texts: each "%d" and "%@" takes the next argument in order, "%%" is "%".
QString MivoFormatText(const QString& format, const QStringList& arguments);

// The service's timestamps, "yyyy-MM-dd'T'HH:mm:ssZ" (2013-05-01T17:03:12+0000).
class MivoDateFormatter {
public:
    MivoDateFormatter();

    // Invalid for a text of another form.
    QDateTime dateFromString(const QString& text) const;
    // In UTC ("+0000"); null for an invalid date.
    QString stringFromDate(const QDateTime& date) const;

private:
    QRegularExpression m_pattern;
};

MivoDateFormatter MivoCreateDateFormatter();
// The calling thread's own formatter, made on first use in that thread; never hand it to another thread.
const MivoDateFormatter& MivoGetDateFormatter();
