#include "rezuraviziz/conversations/ConversationRows.h"

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Label.h"
#include "platform/kit/UrlOpener.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/model/AppUser.h"

void MivoHandleRowLink(const kit::AttributedLabel& label, const QUrl& url,
                       const std::function<void(const std::shared_ptr<AppUser>&)>& user,
                       const std::function<void(const QString& tag)>& tag)
{
    const ConversationLink link = MivoReadConversationLink(url);
    switch (link.kind) {
    case ConversationLink::Kind::Web:
        kit::UrlOpener::open(url);
        break;
    case ConversationLink::Kind::User:
        if (user) {
            auto linked = AppUser::userWithId(link.value);
            // A screen opened on the user shows a name at once, not only once the profile has loaded.
            for (const auto& l : label.links()) {
                if (l.url == url && linked->name().isEmpty()) {
                    QString name = label.text().mid(l.range.location, l.range.length).trimmed();
                    if (name.startsWith(QLatin1Char('@')))
                        name.remove(0, 1);
                    // A comment's name link covers "Name: ".
                    if (name.endsWith(QLatin1Char(':')))
                        name.chop(1);
                    linked->setName(name);
                }
            }
            user(linked);
        }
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
