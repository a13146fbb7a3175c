#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class AppUser;

namespace kit {
class Label;
}

// What a tapped link of a row's label does: a web link opens in the browser (http and https only), a user link
// names a user made with only the id the link carries (the rest comes when the profile loads), a tag link names
// the tag with its "#"; anything else does nothing.
void MivoHandleRowLink(const QUrl& url, const std::function<void(const std::shared_ptr<AppUser>&)>& user,
                       const std::function<void(const QString& tag)>& tag);

// A row's "time ago" line: one line of light grey medium 12-point text.
void MivoShowRowTime(kit::Label& label, const QDateTime& date);
