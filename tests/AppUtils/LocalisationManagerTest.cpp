/*
 * Checks the built-in English texts that MivoGetLocalizedText returns by numeric id, and how a
 * LocalisationManager lays a language's JSON file from the resources folder over them. The first
 * test pins sample texts, two pairs of ids that share a text, and exactly which ids have no text.
 * The other two point the 'resources' setting at a temporary folder through a ScopedSetting that
 * stays alive while the managers are built. They show that a partial, missing or damaged file
 * leaves the English texts in place.
 */
#include "platform/base/Paths.h"
#include "rezuraviziz/AppUtils/LocalisationManager.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "tests/support/ScopedSetting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Texts, EveryIdHasItsEnglishText)
{
    struct Case {
        int id;
        QString text;
    };
    // Ids are not contiguous, and texts such as ids 7 and 255 keep their %d and %@ placeholders
    // verbatim.
    const Case cases[] = {
        {0, "TODO"},
        {1, "popular"},
        {7, "%d%@ ago"},
        {89, "Mask"},
        {219, "Send a message to %@"},
        {232, "Kelmora is a fun and beautiful way to animate your photos.\n\nTap Get Started below when you're ready "
              "to make your own."},
        {255, "%d%@"},
        {269, "My Creations"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivoGetLocalizedText(c.id), c.text) << c.id;
    // Ids 57 and 266 resolve to the same English text, as do 67 and 68, so one translated key
    // covers both members of a pair, as the French test shows with 'Amis'.
    EXPECT_EQ(MivoGetLocalizedText(57), MivoGetLocalizedText(266));
    EXPECT_EQ(MivoGetLocalizedText(67), MivoGetLocalizedText(68));

    QList<int> withoutText;
    // The sweep includes both bounds, -1 and textCount, so ids at the edges must come back null
    // rather than empty.
    for (int id = -1; id <= LocalisationManager::textCount; ++id) {
        const QString text = MivoGetLocalizedText(id);
        // Null marks an id with no text at all; any non-null text must also be non-empty, so the
        // two states never look alike.
        if (text.isNull())
            withoutText.append(id);
        else
            EXPECT_FALSE(text.isEmpty()) << id;
    }
    EXPECT_EQ(withoutText, QList<int>({-1, 30, 93, 132, 270}));
    EXPECT_TRUE(MivoGetLocalizedText(1000).isNull());
}

TEST(Texts, TranslationsReplaceKeyedTextsOnly)
{
    QTemporaryDir resources;
    ASSERT_TRUE(QDir().mkpath(resources.path() + "/texts"));
    ASSERT_TRUE(QFile::copy(base::resourcePath("texts/en.json"), resources.path() + "/texts/en.json"));
    QFile french(resources.path() + "/texts/fr.json");
    ASSERT_TRUE(french.open(QIODevice::WriteOnly));
    french.write(R"({"strings": {"popular_tab": "populaire", "friends_title": "Amis", "TODO": "x", "Mask": "y"}})");
    french.close();
    // Keeps the 'resources' setting on the temporary folder until the end of the test, so both
    // managers below read from it.
    ScopedSetting setting("resources", resources.path());

    const LocalisationManager manager(QStringLiteral("fr"));
    EXPECT_EQ(manager.translate(1), "populaire");
    EXPECT_EQ(manager.translate(57), "Amis");
    EXPECT_EQ(manager.translate(266), "Amis");
    EXPECT_EQ(manager.translate(2), "explore");   // not translated: the English text
    EXPECT_EQ(manager.translate(0), "TODO");
    EXPECT_EQ(manager.translate(89), "Mask");
    // An id with no English text stays null even when a language file is loaded.
    EXPECT_TRUE(manager.translate(30).isNull());

    const LocalisationManager german(QStringLiteral("de"));   // no file: English throughout
    EXPECT_EQ(german.translate(1), "popular");
}

TEST(Texts, TheEnglishTextsAreCompiledIntoTheProgram)
{
    // A bundle without text files (or with a damaged one) blanks nothing.
    QTemporaryDir resources;
    ASSERT_TRUE(QDir().mkpath(resources.path() + "/texts"));
    QFile damaged(resources.path() + "/texts/en.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A truncated JSON array, so the file exists but cannot be parsed.
    damaged.write("{\"texts\": [");
    damaged.close();
    ScopedSetting setting("resources", resources.path());
    const LocalisationManager manager(QStringLiteral("en"));
    EXPECT_EQ(manager.translate(1), "popular");
    EXPECT_EQ(manager.translate(269), "My Creations");

    QFile::remove(resources.path() + "/texts/en.json");
    // With the copy removed, resourcePath is expected to fall back to the compiled-in Qt resource,
    // whose paths begin with ':/'.
    EXPECT_TRUE(base::resourcePath("texts/en.json").startsWith(":/"));
    EXPECT_TRUE(QFile::exists(base::resourcePath("texts/en.json")));
}
