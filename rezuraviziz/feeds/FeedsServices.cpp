/*
 * Keeps one process-wide FeedsHooks and one comments-screen factory in function-local statics;
 * setters replace them wholesale and readers fall back to empty results.
 */
#include "rezuraviziz/feeds/FeedsServices.h"

namespace {

FeedsHooks& hooks()
{
    static FeedsHooks installed;
    return installed;
}

CommentsScreenFactory& commentsFactory()
{
    static CommentsScreenFactory factory;
    return factory;
}

}

void MivoSetFeedsHooks(FeedsHooks installed) { hooks() = std::move(installed); }

const FeedsHooks& MivoFeedsHooks() { return hooks(); }

QSet<QString> MivoFeedsFlaggedIds()
{
    return hooks().flaggedRezuravizizIds ? hooks().flaggedRezuravizizIds() : QSet<QString>();
}

void MivoFeedsAddFlaggedId(const QString& key)
{
    // An empty key or a missing setter changes nothing; otherwise the current set, empty when
    // there is no getter, gains the key, and a repeated key collapses in the QSet.
    if (key.isEmpty() || !hooks().setFlaggedRezuravizizIds)
        return;
    QSet<QString> ids = MivoFeedsFlaggedIds();
    ids.insert(key);
    hooks().setFlaggedRezuravizizIds(std::move(ids));
}

void MivoSetCommentsScreenFactory(CommentsScreenFactory factory) { commentsFactory() = std::move(factory); }

std::shared_ptr<kit::ViewController> MivoMakeCommentsScreen(const CommentsScreenRequest& request)
{
    return commentsFactory() ? commentsFactory()(request) : nullptr;
}
