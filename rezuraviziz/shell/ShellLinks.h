#pragma once

#include <QString>
#include <QVariantMap>

// The last path component of a web link (a cine id at the end of a deep link); empty when there is none.
QString lastPathComponent(const QString& link);

// A callback link from another app is opened only when it is a web link or one of the app's own schemes.
bool isOpenableCallbackUrl(const QString& link);

// Adds the import metadata of a link's form ("apple_id", "callback_url", "app_name") under the keys of an
// imported movie's context; a callback link that may not be opened is left out.
void addImportMetaData(QVariantMap& metaData, const QVariantMap& form);

// Why a link that names a photo-album movie ("movie_url=assets-library://...") cannot be opened as given, or
// empty when it names none or names it fully: the album finds a movie by its id and its extension ("ext", or
// the suffix of the link's path).
QString albumLinkProblem(const QString& link);
