#pragma once

#include "platform/kit/IndexPath.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class MivoTableRow;

// One section of a table screen's content: a screen-defined id, a header title and the rows in display order.
// Screens switch on the ids of the section and row at an index path, never on positions. Ids need not be
// unique: lookups answer the first match in order.
class MivoTableSection {
public:
    using Sections = std::vector<std::shared_ptr<MivoTableSection>>;

    virtual ~MivoTableSection() = default;

    static std::shared_ptr<MivoTableSection> sectionWithTitle(const QString& title, int objId);

    int objId() const { return m_objId; }
    void setObjId(int objId) { m_objId = objId; }
    // The header text of a section; the label of a row.
    const QString& title() const { return m_title; }
    void setTitle(QString title) { m_title = std::move(title); }
    const QString& footer() const { return m_footer; }
    void setFooter(QString footer) { m_footer = std::move(footer); }
    const QVariant& userData() const { return m_userData; }
    void setUserData(QVariant data) { m_userData = std::move(data); }

    // Screens append their rows here.
    std::vector<std::shared_ptr<MivoTableRow>>& rows() { return m_rows; }
    const std::vector<std::shared_ptr<MivoTableRow>>& rows() const { return m_rows; }

    // The first row of this section with the id, or nullptr.
    std::shared_ptr<MivoTableRow> rowWithId(int objId) const;

    static std::shared_ptr<MivoTableSection> sectionForSectionId(int sectionId, const Sections& sections);
    // The row's place: the first section with the section id that holds a row with the row id (a section
    // with the id but without the row does not end the search).
    static std::optional<kit::IndexPath> indexPathForSectionId(int sectionId, int rowId, const Sections& sections);

protected:
    MivoTableSection() = default;

private:
    int m_objId = 0;
    QString m_title;
    QString m_footer;
    QVariant m_userData;
    std::vector<std::shared_ptr<MivoTableRow>> m_rows;
};

// One row of a section: an id and a label.
class MivoTableRow final : public MivoTableSection {
public:
    static std::shared_ptr<MivoTableRow> rowWithId(int objId, const QString& title = {});

private:
    MivoTableRow() = default;
};
