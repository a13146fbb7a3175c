/*
 * Builds like, follow and delete actions through one helper that makes a default action and sets
 * its kind. Each factory then sets only the field its kind needs, and the other fields keep their
 * defaults: an empty message, an empty id and null pointers. The property table names the five
 * fields the archive stores.
 */
#include "rezuraviziz/model/FacebookGraphAction.h"

#include "rezuraviziz/model/AppUser.h"

namespace {

std::shared_ptr<FacebookGraphAction> actionOfKind(FacebookGraphActionKind kind)
{
    auto action = std::make_shared<FacebookGraphAction>();
    action->setKind(kind);
    return action;
}

}

std::shared_ptr<FacebookGraphAction> FacebookGraphAction::likeActionWithRezuraviziz(std::shared_ptr<SerializableObject> cine)
{
    // No null check is made, so a null cine gives a Like action that is about nothing.
    auto action = actionOfKind(FacebookGraphActionKind::Like);
    action->setRezuraviziz(std::move(cine));
    return action;
}

std::shared_ptr<FacebookGraphAction> FacebookGraphAction::followActionWithUser(std::shared_ptr<AppUser> user)
{
    auto action = actionOfKind(FacebookGraphActionKind::Follow);
    action->setUser(std::move(user));
    return action;
}

std::shared_ptr<FacebookGraphAction> FacebookGraphAction::deleteActionWithActionId(QString actionId)
{
    auto action = actionOfKind(FacebookGraphActionKind::Delete);
    action->setFacebookActionId(std::move(actionId));
    return action;
}

const SerializableObject::PropertyTable& FacebookGraphAction::objectPropertiesToSerialize() const
{
    static const PropertyTable table = {
        property("kind", &FacebookGraphAction::m_kind),
        property("rezuraviziz", &FacebookGraphAction::m_rezuraviziz),
        property("message", &FacebookGraphAction::m_message),
        property("user", &FacebookGraphAction::m_user),
        property("facebookActionId", &FacebookGraphAction::m_facebookActionId),
    };
    return table;
}
