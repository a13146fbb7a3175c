/*
 * Tests the property-table serialization base. Small test classes list their fields in a static
 * PropertyTable, and the tests check four things: archiving through base::archivedData and
 * unarchiving through base::unarchiveData restores every listed field and the concrete class;
 * unknown or wrongly typed archived entries leave the defaults; copyOf makes shallow but
 * independent copies; and key-value access goes through the same table. Decoding builds objects by
 * their archived class name, so the fixture registers every class once per suite before any test
 * runs.
 */
#include "rezuraviziz/foundation/SerializableObject.h"

#include <QCborMap>

#include <gtest/gtest.h>

namespace {

// The smallest archivable class, with one property. Note uses it as a nested object to test both
// single-object and object-list properties.
class Attachment : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Attachment"); }
    QString path;

protected:
    // The table is a function-local static, so it is built on the first call and shared by every
    // instance. Entries name members by pointer, so one table serves all objects of the class.
    const PropertyTable& objectPropertiesToSerialize() const override
    {
        static const PropertyTable table = {property("path", &Attachment::path)};
        return table;
    }
};

// An enum property, checked by the round trip with a non-default value.
enum class Mood { Calm, Happy, Restless };

// Holds one property of each kind the tests cover: a string, two integer widths, a bool, a float,
// a double, an enum, a string list, a string set, a JSON object, a shared object, a vector of
// shared objects, and one getter/setter pair.
class Note : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("Note"); }

    // createdAt is reached only through this lock-guarded accessor pair. Its table entry therefore
    // uses the getter/setter form of property() rather than a member pointer.
    QDateTime createdAt() const
    {
        std::lock_guard lock(objectMutex());
        return m_createdAt;
    }
    void setCreatedAt(const QDateTime& date)
    {
        std::lock_guard lock(objectMutex());
        m_createdAt = date;
    }

    // The defaults are non-zero, so the missing-names test can tell a kept default apart from a
    // zeroed field.
    QString title = QStringLiteral("untitled");
    int count = 3;
    // This is a qint64 so it can hold 9007199254740993, which is 2^53 + 1 and cannot be
    // represented exactly by a double. The round trip therefore shows whether the integer passes
    // through floating point.
    qint64 serverCount = 0;
    bool pinned = true;
    float speed = 1.0f;
    double ratio = 0.5;
    Mood mood = Mood::Calm;
    QStringList tags;
    QSet<QString> seenBy;
    QJsonObject action;
    std::shared_ptr<Attachment> cover;
    std::vector<std::shared_ptr<Attachment>> attachments;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override
    {
        static const PropertyTable table = {
            property("title", &Note::title),
            property("count", &Note::count),
            property("serverCount", &Note::serverCount),
            property("pinned", &Note::pinned),
            property("speed", &Note::speed),
            property("ratio", &Note::ratio),
            property("mood", &Note::mood),
            property("tags", &Note::tags),
            property("seenBy", &Note::seenBy),
            property("action", &Note::action),
            property("cover", &Note::cover),
            property("attachments", &Note::attachments),
            property("createdAt", &Note::createdAt, &Note::setCreatedAt),
        };
        return table;
    }

private:
    QDateTime m_createdAt;
};

// A subclass whose table is the parent's table followed by its own entry. The first test's
// expected key list shows repeatDays coming after all of Note's entries.
class Reminder : public Note {
public:
    QString archiveClassName() const override { return QStringLiteral("Reminder"); }
    int repeatDays = 7;

protected:
    const PropertyTable& objectPropertiesToSerialize() const override
    {
        // Note::objectPropertiesToSerialize() is called with qualification, not virtually, so the
        // first half is Note's table even while Reminder's table is being built.
        static const PropertyTable table =
            extendTable(Note::objectPropertiesToSerialize(), {property("repeatDays", &Reminder::repeatDays)});
        return table;
    }
};

class SerializableObjectTest : public ::testing::Test {
protected:
    // Registration lets decoding map an archived class name to the class to build. It runs once
    // before every test in the suite.
    static void SetUpTestSuite()
    {
        base::ArchiveClassRegistry::registerClass<Attachment>(QStringLiteral("Attachment"));
        base::ArchiveClassRegistry::registerClass<Note>(QStringLiteral("Note"));
        base::ArchiveClassRegistry::registerClass<Reminder>(QStringLiteral("Reminder"));
    }

    static std::shared_ptr<Attachment> attachment(const QString& path)
    {
        auto a = std::make_shared<Attachment>();
        a->path = path;
        return a;
    }

    // Builds a Reminder but returns it as a Note, so the round trip must recover the subclass from
    // the archive. Every field gets a value that differs from its default. cover is also the
    // second attachment, so both entries share one object.
    static std::shared_ptr<Note> filledNote()
    {
        auto note = std::make_shared<Reminder>();
        // The id is the same digits as serverCount, but as a string; the round trip expects it
        // back unchanged.
        note->setObjectId(QStringLiteral("9007199254740993"));
        note->title = QString::fromUtf8("Caf\u00e9");
        note->count = -12;
        note->serverCount = 9007199254740993LL;
        note->pinned = false;
        note->speed = 0.25f;
        note->ratio = 1.75;
        note->mood = Mood::Restless;
        note->tags = {"sea", "sky"};
        note->seenBy = {"1", "2"};
        // The JSON null inside the object checks that nulls in a JSON value survive archiving.
        note->action = QJsonObject{{"id", "77"}, {"n", QJsonValue::Null}};
        note->cover = attachment("cover.jpg");
        note->attachments = {attachment("a.mov"), note->cover};
        note->setCreatedAt(QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));
        static_cast<Reminder&>(*note).repeatDays = 30;
        return note;
    }

    // Archives under the root key "RootObject" and decodes from that same key. The cast yields
    // null if the decoded object is not a Note, and the callers assert against that.
    static std::shared_ptr<Note> roundTrip(const Note& note)
    {
        return std::dynamic_pointer_cast<Note>(base::unarchiveData(base::archivedData("RootObject", note), "RootObject"));
    }

    // Compares only value fields. Object properties are checked by the callers, because a round
    // trip gives new pointers while a copy shares them.
    static void expectSameValues(const Note& a, const Note& b)
    {
        EXPECT_EQ(a.objectId(), b.objectId());
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.serverCount, b.serverCount);
        EXPECT_EQ(a.pinned, b.pinned);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.ratio, b.ratio);
        EXPECT_EQ(a.mood, b.mood);
        EXPECT_EQ(a.tags, b.tags);
        EXPECT_EQ(a.seenBy, b.seenBy);
        EXPECT_EQ(a.action, b.action);
        EXPECT_EQ(a.createdAt(), b.createdAt());
    }
};

}

// Round-trips a fully set Reminder. It then checks the combined property list and the encoder's
// leading version entry.
TEST_F(SerializableObjectTest, ArchivesEveryListedPropertyAndRestoresItsClass)
{
    const auto note = filledNote();
    const auto restored = roundTrip(*note);
    ASSERT_TRUE(restored);
    ASSERT_EQ(restored->archiveClassName(), "Reminder");
    expectSameValues(*restored, *note);
    EXPECT_EQ(static_cast<Reminder&>(*restored).repeatDays, 30);
    ASSERT_TRUE(restored->cover);
    EXPECT_EQ(restored->cover->path, "cover.jpg");
    // The size of 2 confirms the object shared by cover and the second attachment comes back as
    // two entries.
    ASSERT_EQ(restored->attachments.size(), 2u);
    EXPECT_EQ(restored->attachments[0]->path, "a.mov");

    // objectId comes first, then Note's entries in table order, then the subclass's one entry.
    EXPECT_EQ(note->baseObjectPropertiesToSerialize(),
              QStringList({"objectId", "title", "count", "serverCount", "pinned", "speed", "ratio", "mood", "tags",
                           "seenBy", "action", "cover", "attachments", "createdAt", "repeatDays"}));
    base::ArchiveEncoder coder;
    note->encodeWithCoder(coder);
    // The encoder's map is expected to have "version" as its first key, holding 0.
    EXPECT_EQ(coder.map().keys().first().toString(), "version");
    EXPECT_EQ(coder.map().value("version").toInteger(-1), 0);
}

// Decodes a hand-built map. A wrongly typed entry and an unlisted name are each skipped without
// failing the whole object. Fields missing from the map keep their constructor values.
TEST_F(SerializableObjectTest, MissingOrForeignNamesKeepTheDefaults)
{
    QCborMap archived;
    archived.insert(QStringLiteral("$class"), QStringLiteral("Note"));
    archived.insert(QStringLiteral("title"), QStringLiteral("kept"));
    archived.insert(QStringLiteral("count"), QStringLiteral("not a number"));
    archived.insert(QStringLiteral("cover"), QStringLiteral("not an object"));
    archived.insert(QStringLiteral("colour"), QStringLiteral("red"));   // a name this version does not list
    const auto note = std::dynamic_pointer_cast<Note>(base::ArchiveDecoder::objectFromValue(archived));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "kept");
    EXPECT_EQ(note->count, 3);
    EXPECT_TRUE(note->pinned);
    EXPECT_EQ(note->speed, 1.0f);
    // objectId is absent, so it stays a null string rather than an empty one.
    EXPECT_TRUE(note->objectId().isNull());
    EXPECT_FALSE(note->cover);
    EXPECT_FALSE(note->createdAt().isValid());
}

// Because copyOf is given a Reminder, it returns one, so repeatDays can be read without a cast.
TEST_F(SerializableObjectTest, CopiesAreShallowAndIndependent)
{
    const auto note = filledNote();
    const auto& reminder = static_cast<const Reminder&>(*note);
    const auto copy = SerializableObject::copyOf(reminder);
    expectSameValues(*copy, reminder);
    EXPECT_EQ(copy->repeatDays, 30);
    EXPECT_EQ(copy->cover, note->cover);   // objects are shared, not copied

    // Changing the copy's value field and id must leave the original untouched, even though their
    // objects are shared.
    copy->count = 99;
    copy->setObjectId(QStringLiteral("other"));
    EXPECT_EQ(note->count, -12);
    EXPECT_EQ(note->objectId(), "9007199254740993");
}

// valueForKey and setValueForKey accept the same names as the archive, objectId included.
// setValueForKey returns false for an unknown key or for a value whose type does not fit the
// property.
TEST_F(SerializableObjectTest, KeyValueAccessGoesThroughTheTable)
{
    Note note;
    EXPECT_EQ(note.valueForKey("title").toString(), "untitled");
    EXPECT_TRUE(note.setValueForKey("title", QStringLiteral("set")));
    EXPECT_EQ(note.title, "set");
    EXPECT_TRUE(note.setValueForKey("objectId", QStringLiteral("42")));
    EXPECT_EQ(note.objectId(), "42");
    EXPECT_TRUE(note.setValueForKey("count", 8));
    EXPECT_EQ(note.count, 8);

    const auto cover = attachment("c.png");
    EXPECT_TRUE(note.setValueForKey("cover", QVariant::fromValue(cover)));
    EXPECT_EQ(note.cover, cover);
    EXPECT_EQ(note.valueForKey("cover").value<std::shared_ptr<Attachment>>(), cover);

    // An invalid QVariant makes a string property a null QString instead of failing.
    EXPECT_TRUE(note.setValueForKey("title", QVariant()));   // nil
    EXPECT_TRUE(note.title.isNull());
    // A Note is not an Attachment, so this set is refused and cover keeps its earlier value.
    EXPECT_FALSE(note.setValueForKey("cover", QVariant::fromValue(std::make_shared<Note>())));
    EXPECT_FALSE(note.setValueForKey("nonexistent", 1));
    EXPECT_FALSE(note.valueForKey("nonexistent").isValid());
}
