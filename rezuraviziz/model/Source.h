/*
 * Holds a featured source: one user and a list of his cines, both held through shared pointers.
 * sourceWithOwner moves both into a new shared instance, and the class then exposes them
 * read-only. No property table is declared here.
 */
#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <memory>
#include <vector>

class AppUser;
class Rezuraviziz;

// A featured source: a user and some of his cines.
class Source final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Source"); }

    // The owner and the list are moved in as given. A null owner stays null, and an empty list
    // gives a source with no cines.
    static std::shared_ptr<Source> sourceWithOwner(std::shared_ptr<AppUser> owner,
                                                   std::vector<std::shared_ptr<Rezuraviziz>> cinemagraphs)
    {
        auto source = std::make_shared<Source>();
        source->m_owner = std::move(owner);
        source->m_cinemagraphs = std::move(cinemagraphs);
        return source;
    }

    const std::shared_ptr<AppUser>& owner() const { return m_owner; }
    const std::vector<std::shared_ptr<Rezuraviziz>>& cinemagraphs() const { return m_cinemagraphs; }

private:
    std::shared_ptr<AppUser> m_owner;
    std::vector<std::shared_ptr<Rezuraviziz>> m_cinemagraphs;
};
