/*
 * Holds a tagged person's name, e-mail, Facebook id and picture as a serializable object that
 * archives record as "FaceTagInfo". Setters take their argument by value and move it in. Only
 * fields listed in the property table in the .cpp are read from and written to the archive, so a
 * new field needs an entry there.
 */
#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QImage>
#include <QString>

// A person tagged in a cine; kept in a cine's archive, made by nothing yet.
class FaceTagInfo final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("FaceTagInfo"); }

    const QString& name() const { return m_name; }
    void setName(QString name) { m_name = std::move(name); }
    const QString& email() const { return m_email; }
    void setEmail(QString email) { m_email = std::move(email); }
    const QString& facebookID() const { return m_facebookID; }
    void setFacebookID(QString facebookId) { m_facebookID = std::move(facebookId); }
    const QImage& image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    QString m_name;
    QString m_email;
    QString m_facebookID;
    QImage m_image;
};
