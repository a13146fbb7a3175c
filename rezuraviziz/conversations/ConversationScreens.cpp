#include "rezuraviziz/conversations/ConversationScreens.h"

#include "platform/kit/NavigationController.h"
#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/conversations/ActivityController.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/ProfileHeaderView.h"
#include "rezuraviziz/feeds/RezuravizizDataSource.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/RootScreens.h"

namespace {

// The entries the app can show, as raw JSON, with the cached personal list taking over at the last counted id.
QJsonArray parseActivityReply(const QJsonArray& list, int source, const QString& lastId, const QJsonArray& cached)
{
    ActivityParseContext context;   // no main-thread state is read here
    context.activitiesLastId = lastId;
    context.cachedActivities = cached;
    return MivoActivitiesToJSON(Activity::activitiesFromJSON(list, source, context));
}

// Tells a feed that its comments screen is done. A comments screen holds its delegate without owning it, so each
// forwarder lives as long as its screen: the list drops those whose screen has gone.
class CommentsDoneForwarder final : public CommentsControllerDelegate {
public:
    static void attach(const std::shared_ptr<CommentsController>& screen, std::function<void()> done)
    {
        static std::vector<std::shared_ptr<CommentsDoneForwarder>> forwarders;
        std::erase_if(forwarders, [](const auto& forwarder) { return forwarder->m_screen.expired(); });
        auto forwarder = std::make_shared<CommentsDoneForwarder>();
        forwarder->m_screen = screen;
        forwarder->m_done = std::move(done);
        screen->setDelegate(forwarder);
        forwarders.push_back(std::move(forwarder));
    }

    void didCompleteCommentsController(CommentsController&) override
    {
        if (m_done)
            m_done();
    }

private:
    std::weak_ptr<CommentsController> m_screen;
    std::function<void()> m_done;
};

void push(kit::ViewController& from, std::shared_ptr<kit::ViewController> screen)
{
    if (auto* navigation = from.navigationController(); navigation && screen)
        navigation->pushViewController(std::move(screen), true);
}

// A person tapped on these screens, under their profile header: a person of a comment or of a people list with
// their public cines as a list (a follow from the header tells that it came from a comment), one of the activity
// as a grid, and the sender of a direct message with their own feed as a grid.
std::shared_ptr<RezuravizizTableController> personScreen(const std::shared_ptr<AppUser>& user, const QString& source)
{
    const bool fromActivity = source == QLatin1String(MivoLinkSourceActivity) || source == QLatin1String(MivoLinkSourceDirectMessage);
    const int type = source == QLatin1String(MivoLinkSourceDirectMessage) ? RezuravizizFeedTypePersonal : RezuravizizFeedTypePublicCreations;
    auto feed = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(type, user), user);
    feed->setStyle(fromActivity ? 1 : 0);
    if (source == QLatin1String(MivoLinkSourceComment))
        if (auto* header = feed->userCellView())
            header->addFollowEventProperty(QStringLiteral("followSource"), source);
    return feed;
}

}

void MivoConnectConversationScreens(RootScreens& screens)
{
    screens.activity = [] { return ActivityController::controller(); };
    screens.refreshActivity = [](kit::ViewController& screen) {
        if (auto* activity = dynamic_cast<ActivityController*>(&screen))
            activity->refreshSelf();
    };
    InterfaceState::setActivitiesParser(parseActivityReply);
    MivoSetCommentsScreenFactory([](const CommentsScreenRequest& request) -> std::shared_ptr<kit::ViewController> {
        auto screen = CommentsController::controllerForRezuraviziz(request.cine, request.editMode);
        if (!screen)
            return nullptr;
        screen->setShouldPopAfterCommenting(request.shouldPopAfterCommenting);
        CommentsDoneForwarder::attach(screen, request.done);
        return screen;
    });

    // People and cines tapped on these screens open in feed screens pushed over them.
    ConversationLinkHooks hooks = MivoGetConversationLinkHooks();
    if (!hooks.openUser) {
        hooks.openUser = [](kit::ViewController& from, const std::shared_ptr<AppUser>& user, const QString& source) {
            if (user)
                push(from, personScreen(user, source));
        };
    }
    if (!hooks.openCines) {
        hooks.openCines = [](kit::ViewController& from, const std::vector<std::shared_ptr<Rezuraviziz>>& cines) {
            if (!cines.empty())
                push(from, RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRezuravizizs(cines),
                                                                               std::shared_ptr<AppUser>()));
        };
    }
    MivoSetConversationLinkHooks(std::move(hooks));
}
