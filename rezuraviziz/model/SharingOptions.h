#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"
#include "rezuraviziz/model/FacebookGraphAction.h"

#include <memory>

// Where one cine is published once the service has it, and the Facebook action that goes with it.
class SharingOptions final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("SharingOptions"); }

    bool sharingOnFacebook() const { return m_sharingOnFacebook; }
    void setSharingOnFacebook(bool on) { m_sharingOnFacebook = on; }
    bool sharingOnTumblr() const { return m_sharingOnTumblr; }
    void setSharingOnTumblr(bool on) { m_sharingOnTumblr = on; }
    bool sharingOnTwitter() const { return m_sharingOnTwitter; }
    void setSharingOnTwitter(bool on) { m_sharingOnTwitter = on; }
    bool sharingOnSinaWeibo() const { return m_sharingOnSinaWeibo; }
    void setSharingOnSinaWeibo(bool on) { m_sharingOnSinaWeibo = on; }

    const std::shared_ptr<FacebookGraphAction>& facebookActionToShare() const { return m_facebookActionToShare; }
    void setFacebookActionToShare(std::shared_ptr<FacebookGraphAction> action) { m_facebookActionToShare = std::move(action); }

    // Some network is switched on; the Facebook action alone does not count.
    bool isSharing() const { return m_sharingOnTumblr || m_sharingOnFacebook || m_sharingOnTwitter || m_sharingOnSinaWeibo; }

    // The copy shares the Facebook action object.
    std::shared_ptr<SharingOptions> copy() const { return copyOf(*this); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    bool m_sharingOnFacebook = false;
    bool m_sharingOnTumblr = false;
    bool m_sharingOnTwitter = false;
    bool m_sharingOnSinaWeibo = false;
    std::shared_ptr<FacebookGraphAction> m_facebookActionToShare;
};
