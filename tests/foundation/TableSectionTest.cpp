/*
 * Checks how MivoTableSection finds sections, index paths and rows by id in empty lists and lists
 * with repeated ids, and what a row made from an id alone holds.
 */
#include "rezuraviziz/foundation/MivoTableSection.h"

#include <gtest/gtest.h>

namespace {

// Builds a section titled "S<id>" whose rows carry the given ids and are titled "R<id>".
std::shared_ptr<MivoTableSection> section(int id, std::initializer_list<int> rowIds)
{
    auto result = MivoTableSection::sectionWithTitle(QStringLiteral("S%1").arg(id), id);
    for (int rowId : rowIds)
        result->rows().push_back(MivoTableRow::rowWithId(rowId, QStringLiteral("R%1").arg(rowId)));
    return result;
}

}

TEST(MivoTableSection, LooksUpSectionsAndRowsByIdFirstMatchFirst)
{
    const MivoTableSection::Sections none;
    EXPECT_EQ(MivoTableSection::sectionForSectionId(5, none), nullptr);
    EXPECT_FALSE(MivoTableSection::indexPathForSectionId(5, 7, none));

    // Two sections of id 5, only the second holding row 7; section positions count every section before.
    const MivoTableSection::Sections sections = {section(1, {7}), section(5, {1, 2}), section(3, {}), section(5, {4, 7, 7})};
    // The first section with id 5 wins, even though only the later one holds row 7.
    EXPECT_EQ(MivoTableSection::sectionForSectionId(5, sections), sections[1]);
    EXPECT_EQ(MivoTableSection::sectionForSectionId(9, sections), nullptr);
    // The path lookup skips sections[1], which lacks row 7, and reports position 3 in the whole
    // list; row 1 is the first of the two rows with id 7.
    const auto path = MivoTableSection::indexPathForSectionId(5, 7, sections);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->section, 3);
    EXPECT_EQ(path->row, 1);
    EXPECT_FALSE(MivoTableSection::indexPathForSectionId(3, 7, sections));
    EXPECT_EQ(sections[3]->rowWithId(7), sections[3]->rows()[1]);
    EXPECT_EQ(sections[3]->rowWithId(8), nullptr);

    // Without a title the row keeps a null title and no child rows.
    const auto row = MivoTableRow::rowWithId(4);
    EXPECT_TRUE(row->rows().empty());
    EXPECT_EQ(row->objId(), 4);
    EXPECT_TRUE(row->title().isNull());
}
