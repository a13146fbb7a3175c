#include "rezuraviziz/conversations/ConversationRows.h"

#include "platform/kit/UrlOpener.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/model/AppUser.h"

void MivoHandleRowLink(const QUrl& url, const std::function<void(const std::shared_ptr<AppUser>&)>& user,
                       const std::function<void(const QString& tag)>& tag)
{
    const ConversationLink link = MivoReadConversationLink(url);
    switch (link.kind) {
    case ConversationLink::Kind::Web:
        kit::UrlOpener::open(url);
        break;
    case ConversationLink::Kind::User:
        if (user)
            user(AppUser::userWithId(link.value));
        break;
    case ConversationLink::Kind::Tag:
        if (tag)
            tag(QStringLiteral("#") + link.value);
        break;
    case ConversationLink::Kind::None:
        break;
    }
}
