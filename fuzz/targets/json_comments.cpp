#include "fuzz/FuzzTarget.h"

#include "platform/base/KeyedArchive.h"
#include "rezuraviziz/model/Comment.h"

#include <QJsonArray>
#include <QJsonDocument>

// Comments from the service's JSON: a list or one comment object, with their tags read and each written to
// an archive as the app keeps them.
KELMORA_FUZZ_TARGET(json_comments)
{
    const QJsonDocument json = QJsonDocument::fromJson(fuzz::bytes(data, size));
    std::vector<std::shared_ptr<Comment>> comments = Comment::commentsFromJSONArray(json.array());
    if (json.isObject())
        comments.push_back(Comment::commentFromJSON(json.object()));
    for (const auto& comment : comments) {
        if (!comment)
            continue;
        const QString text = comment->text();
        for (const TextRange& range : comment->allTagRanges()) {
            if (range.location < 0 || range.length <= 0 || range.end() > text.size())
                std::abort();
        }
        comment->createdAt();
        base::archivedData(QStringLiteral("RootObject"), *comment);
    }
}
