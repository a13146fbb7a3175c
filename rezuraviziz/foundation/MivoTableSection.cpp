/*
 * Builds table sections and rows and finds them by id. A row is a section subclass, so both share
 * id, title and user data. Every lookup walks its vectors in order, skips null entries and answers
 * the first match.
 */
#include "rezuraviziz/foundation/MivoTableSection.h"

std::shared_ptr<MivoTableSection> MivoTableSection::sectionWithTitle(const QString& title, int objId)
{
    std::shared_ptr<MivoTableSection> section(new MivoTableSection());
    section->m_title = title;
    section->m_objId = objId;
    return section;
}

std::shared_ptr<MivoTableRow> MivoTableRow::rowWithId(int objId, const QString& title)
{
    // The row's fields are private to the base class, so the factory sets them through the
    // inherited setters.
    std::shared_ptr<MivoTableRow> row(new MivoTableRow());
    row->setObjId(objId);
    row->setTitle(title);
    return row;
}

std::shared_ptr<MivoTableRow> MivoTableSection::rowWithId(int objId) const
{
    for (const auto& row : m_rows) {
        if (row && row->objId() == objId)
            return row;
    }
    return nullptr;
}

std::shared_ptr<MivoTableSection> MivoTableSection::sectionForSectionId(int sectionId, const Sections& sections)
{
    for (const auto& section : sections) {
        if (section && section->objId() == sectionId)
            return section;
    }
    return nullptr;
}

std::optional<kit::IndexPath> MivoTableSection::indexPathForSectionId(int sectionId, int rowId, const Sections& sections)
{
    // The index path holds positions, not ids. For example, with section ids [5, 7, 7] and row id
    // 3 only in the last section's third row, the first 7 is searched and passed over, and the
    // answer is row 2 of section 2.
    for (int s = 0; s < int(sections.size()); ++s) {
        if (!sections[s] || sections[s]->objId() != sectionId)
            continue;
        const auto& rows = sections[s]->rows();
        for (int r = 0; r < int(rows.size()); ++r) {
            if (rows[r] && rows[r]->objId() == rowId)
                return kit::IndexPath::forRow(r, s);
        }
    }
    return std::nullopt;
}
