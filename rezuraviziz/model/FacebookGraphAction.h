#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QString>

#include <memory>

class AppUser;

enum class FacebookGraphActionKind : int {
    Like = 0,
    Comment = 1,
    Create = 2,
    Follow = 3,
    Delete = 4,
    See = 5,
    Repost = 6,
};

// One Facebook action about a cine or a user, or the deletion of one published earlier. It travels in the
// archive as the action a cine's sharing options publish.
class FacebookGraphAction final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("FacebookGraphAction"); }

    static std::shared_ptr<FacebookGraphAction> likeActionWithRezuraviziz(std::shared_ptr<SerializableObject> cine);
    static std::shared_ptr<FacebookGraphAction> followActionWithUser(std::shared_ptr<AppUser> user);
    static std::shared_ptr<FacebookGraphAction> deleteActionWithActionId(QString actionId);

    FacebookGraphActionKind kind() const { return m_kind; }
    void setKind(FacebookGraphActionKind kind) { m_kind = kind; }

    // The cine the action is about.
    const std::shared_ptr<SerializableObject>& rezuraviziz() const { return m_rezuraviziz; }
    void setRezuraviziz(std::shared_ptr<SerializableObject> cine) { m_rezuraviziz = std::move(cine); }

    const std::shared_ptr<AppUser>& user() const { return m_user; }
    void setUser(std::shared_ptr<AppUser> user) { m_user = std::move(user); }

    const QString& message() const { return m_message; }
    void setMessage(QString message) { m_message = std::move(message); }

    // Facebook's id of the published action that a delete action removes.
    const QString& facebookActionId() const { return m_facebookActionId; }
    void setFacebookActionId(QString actionId) { m_facebookActionId = std::move(actionId); }

    std::shared_ptr<FacebookGraphAction> copy() const { return copyOf(*this); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    FacebookGraphActionKind m_kind = FacebookGraphActionKind::Like;
    std::shared_ptr<SerializableObject> m_rezuraviziz;
    std::shared_ptr<AppUser> m_user;
    QString m_message;
    QString m_facebookActionId;
};
