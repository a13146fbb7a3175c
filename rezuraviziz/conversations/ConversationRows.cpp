/*
 * Acts on a tapped row link by the kind MivoReadConversationLink gives it, and fills a row's time
 * label. User and tag links go to the caller's callbacks, either of which may be empty. Web links
 * go straight to the kit URL opener.
 */
#include "rezuraviziz/conversations/ConversationRows.h"

#include "platform/kit/Label.h"
#include "platform/kit/UrlOpener.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoLook.h"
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

void MivoShowRowTime(kit::Label& label, const QDateTime& date)
{
    label.setNumberOfLines(1);
    label.setFont(MivoGetMediumFont(12));
    label.setTextColor(QColor::fromRgbF(0.8, 0.8, 0.8));
    label.setAlpha(1);
    label.setText(MivoGetAgoStringFromDate(date));
}
