/*
 * Checks the cine model apart from the service JSON: its defaults, making an own cine from a
 * recorded movie and its transform, and the sizes derived from rotation and resolution. It also
 * covers comment counts and tags, caption and validity answers, list replacement, date ordering,
 * archiving, copying, and reads from another thread during writes. setWIFI installs the Wi-Fi hook
 * before a cine is built. shouldDownloadHighQuality follows the hook at construction and again at
 * copy time. Each test builds fresh cines. The recorded-movie test writes a small file under the
 * test home, which the factory copies into the documents directory.
 */
#include "rezuraviziz/model/Rezuraviziz.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FaceTagInfo.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Place.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <atomic>

namespace {

class RezuravizizTest : public ModelTest {
protected:
    // Replaces the model hooks with one whose Wi-Fi answer is fixed; cines built afterwards read
    // it.
    static void setWIFI(bool wifi)
    {
        MivoModelHooks hooks;
        hooks.isWIFI = [wifi] { return wifi; };
        MivoSetModelHooks(std::move(hooks));
    }

    // The commenter is null; only the text matters to the count and tag tests.
    static std::shared_ptr<Comment> commentWithText(const QString& text)
    {
        auto comment = Comment::commentWithCommenter(nullptr);
        comment->setText(text);
        return comment;
    }
};

// Accepts only uppercase hex in 8-4-4-4-12 groups without braces, the form the object ids must
// take.
bool isUUID(const QString& text)
{
    static const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return uuid.match(text).hasMatch();
}

}

TEST_F(RezuravizizTest, StartsFromTheDefaults)
{
    for (const bool wifi : {false, true}) {
        SCOPED_TRACE(wifi);
        setWIFI(wifi);
        const Rezuraviziz cine;
        EXPECT_TRUE(isUUID(cine.objectId())) << cine.objectId().toStdString();
        // The download quality follows the Wi-Fi hook set just before construction.
        EXPECT_EQ(cine.shouldDownloadHighQuality(), wifi);
        EXPECT_EQ(cine.name(), "Cine");
        EXPECT_EQ(cine.nameXML(), "");
        EXPECT_EQ(cine.description(), "");
        // -1 stands for a rotation not yet known; later tests read it as not landscape.
        EXPECT_EQ(cine.movieRotationDegrees(), -1);
        EXPECT_EQ(cine.movieResolution(), QSizeF(480, 360));
        EXPECT_EQ(cine.finalMovieSpeedFactor(), 1.0f);
        EXPECT_EQ(cine.loopType(), 0);
        EXPECT_EQ(cine.audioEffect(), 0);
        EXPECT_EQ(cine.sourceType(), 0);
        EXPECT_EQ(cine.syncState(), RezuravizizSyncState::Local);
        EXPECT_EQ(cine.shareState(), RezuravizizShareState::NotQueued);
        // The default recording transform is all zeros, not the identity.
        EXPECT_EQ(cine.recordingTransform(), QTransform(0, 0, 0, 0, 0, 0));
        ASSERT_TRUE(cine.sharingOptions());
        EXPECT_FALSE(cine.sharingOptions()->isSharing());
    }
    // Each construction makes a new object id.
    EXPECT_NE(Rezuraviziz().objectId(), Rezuraviziz().objectId());
}

TEST_F(RezuravizizTest, MakesAnOwnCineFromARecordedMovie)
{
    struct Case {
        const char* name;
        QTransform transform;
        int rotation;
        bool flipped;
    };
    // Rotation follows the transform's first entries: a = 1 gives 0, a = -1 gives 180, and a = 0
    // with b = 1 gives 90. Among the a = ±1 cases, flipped holds when a and d differ in sign. A
    // quarter turn is not flipped whether d is 1 or -1.
    const Case cases[] = {
        {"upright", QTransform(1, 0, 0, 1, 0, 0), 0, false},
        {"mirrored landscape", QTransform(1, 0, 0, -1, 0, 0), 0, true},
        {"half turn, not mirrored", QTransform(-1, 0, 0, 1, 0, 0), 180, true},
        {"half turn", QTransform(-1, 0, 0, -1, 0, 0), 180, false},
        {"quarter turn", QTransform(0, 1, -1, 0, 0, 0), 90, false},
        {"quarter turn, d -1", QTransform(0, 1, 1, -1, 0, 0), 90, false},
    };
    const QString tmpMovie = home() + "/tmp.mov";
    QFile file(tmpMovie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie bytes");
    file.close();

    SharingOptions options;
    options.setSharingOnTumblr(true);
    const auto creator = makeUser("42", "Ada");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments after the options are the file id 12, recording orientation 3 and camera
        // type 2.
        const auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(tmpMovie, creator, &options, 12, 3, 2, c.transform);
        EXPECT_EQ(cine->movieRotationDegrees(), c.rotation);
        EXPECT_EQ(cine->movieFlippedLandscape(), c.flipped);
        EXPECT_EQ(cine->fileId(), 12);
        EXPECT_EQ(cine->recordingOrientation(), 3);
        EXPECT_EQ(cine->recordingCameraType(), 2);
        EXPECT_EQ(cine->recordingTransform(), c.transform);
        EXPECT_EQ(cine->creator(), creator);
        EXPECT_TRUE(cine->sharingOptions()->sharingOnTumblr());
        // The cine holds a copy of the options, not the object passed in.
        EXPECT_NE(cine->sharingOptions().get(), &options);
        // A local cine's high-quality cache path is named from its object id, unlike a parsed
        // cine's, which is named from the remote path.
        EXPECT_TRUE(cine->finalMovieCachedHQ().contains("/cachedFinalMovie" + cine->objectId() + "-"));
        // The plain cached path is named from the file id.
        EXPECT_TRUE(cine->finalMovieCached().endsWith("/finalMovie12.mov"));
    }
    // The recorded movie was copied into the documents directory under its file id, bytes
    // unchanged.
    QFile copied(MivoGetDocumentsDirectory() + "/movieFile12.mov");
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "movie bytes");
}

TEST_F(RezuravizizTest, AnswersFromItsRotationAndResolution)
{
    struct Case {
        int rotation;
        bool landscape;
        double heightAt320;
        QSizeF actualSize;
    };
    // Starting from the default 480 by 360, ±90 and the unknown -1 count as portrait. 320 wide
    // then gives 320 × 480 / 360 = 426.67, cut to 426, and the actual size swaps to 360 by 480. 0
    // and ±180 keep landscape: 320 × 360 / 480 = 240.
    const Case cases[] = {
        {-1, false, 426, {360, 480}},
        {0, true, 240, {480, 360}},
        {90, false, 426, {360, 480}},
        {-90, false, 426, {360, 480}},
        {180, true, 240, {480, 360}},
        {-180, true, 240, {480, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        Rezuraviziz cine;
        cine.setMovieRotationDegrees(c.rotation);
        EXPECT_EQ(cine.isLandscape(), c.landscape);
        EXPECT_EQ(cine.sizeConstrainedToWidth(320), QSizeF(320, c.heightAt320));
        EXPECT_EQ(cine.actualSizeWithRotation(), c.actualSize);
    }

    Rezuraviziz portrait;
    portrait.setMovieResolution({360, 480});
    portrait.setMovieRotationDegrees(90);
    // A resolution already taller than wide is not swapped again by a quarter turn.
    EXPECT_EQ(portrait.actualSizeWithRotation(), QSizeF(360, 480));
    portrait.setMovieResolution({0, 0});
    // A zero resolution gives height 0 rather than a non-finite value.
    EXPECT_EQ(portrait.sizeConstrainedToWidth(320), QSizeF(320, 0));
}

TEST_F(RezuravizizTest, ReadsAZeroMaskRegionAsTheWholeMovie)
{
    Rezuraviziz cine;
    // An unset mask reads as the whole movie and follows later resolution changes.
    EXPECT_EQ(cine.maskRegion(), QRectF(0, 0, 480, 360));
    cine.setMovieResolution({640, 480});
    EXPECT_EQ(cine.maskRegion(), QRectF(0, 0, 640, 480));
    cine.setMaskRegion({0, 0, 0, 10});
    // Only a rectangle with both sides zero is replaced. Zero width with height 10 is returned as
    // stored.
    EXPECT_EQ(cine.maskRegion(), QRectF(0, 0, 0, 10));
    cine.setMaskRegion({10, 20, 100, 50});
    EXPECT_EQ(cine.maskRegion(), QRectF(10, 20, 100, 50));
}

TEST_F(RezuravizizTest, CountsCommentsFromTheListWhileTheServiceCountIsZero)
{
    struct Case {
        int stored;
        int inList;
        int count;
        bool excessive;
    };
    // A stored count of 0 falls back to the list's size; any other stored count wins over the
    // list. Excessive means a count above 2: 3 and 5 are excessive, 2, 1 and 0 are not.
    // hasComments looks only at the list.
    const Case cases[] = {{0, 3, 3, true}, {0, 2, 2, false}, {0, 0, 0, false}, {5, 1, 5, true}, {1, 4, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " / " << c.inList);
        Rezuraviziz cine;
        std::vector<std::shared_ptr<Comment>> comments;
        for (int i = 0; i < c.inList; ++i)
            comments.push_back(commentWithText("x"));
        cine.setComments(comments);
        cine.setCommentsCount(c.stored);
        EXPECT_EQ(cine.commentsCount(), c.count);
        EXPECT_EQ(cine.hasExcessiveComments(), c.excessive);
        EXPECT_EQ(cine.hasComments(), c.inList > 0);
    }
}

TEST_F(RezuravizizTest, GathersTheTagsOfItsCommentsOnce)
{
    Rezuraviziz cine;
    cine.setComments({commentWithText("#sea #sun"), commentWithText("#sun #sky")});
    // Tags are gathered once, in first-seen order and without repeats, so #sun appears once.
    EXPECT_EQ(cine.allTags(), (QStringList {"#sea", "#sun", "#sky"}));
    cine.addComment(commentWithText("#new"));
    // A comment added after the first gathering does not change the held tags; only setAllTags
    // replaces them.
    EXPECT_EQ(cine.allTags(), (QStringList {"#sea", "#sun", "#sky"}));
    cine.setAllTags({"#set"});
    EXPECT_EQ(cine.allTags(), QStringList {"#set"});
}

TEST_F(RezuravizizTest, AnswersWhatItHas)
{
    Rezuraviziz cine;
    EXPECT_FALSE(cine.isValid());
    EXPECT_FALSE(cine.hasLikesOrReposts());
    EXPECT_FALSE(cine.hasLocation());
    // The default name counts as a caption, while an empty name does not. captionText still
    // answers with the default text for an empty name.
    EXPECT_TRUE(cine.hasCaption());   // the default caption counts
    cine.setName("");
    EXPECT_FALSE(cine.hasCaption());
    EXPECT_EQ(cine.captionText(), "Cine");

    cine.setReposts(1);
    EXPECT_TRUE(cine.hasReposts());
    EXPECT_FALSE(cine.hasLikes());
    EXPECT_TRUE(cine.hasLikesOrReposts());
    cine.setPlace(std::make_shared<Place>());
    EXPECT_TRUE(cine.hasLocation());

    cine.setCreatedAtString("2013-05-01T17:03:12+0000");
    cine.setCreator(makeUser("1", "Ada"));
    // A date and a creator are not enough; a final movie URL is needed as well, and so is an
    // object id.
    EXPECT_FALSE(cine.isValid());
    cine.setFinalMovieURL(QUrl("https://example.com/7.mov"));
    EXPECT_TRUE(cine.isValid());
    cine.setObjectId(QString());
    EXPECT_FALSE(cine.isValid());
}

TEST_F(RezuravizizTest, PresentsItsCaptionAsATitleComment)
{
    const auto ada = makeUser("1", "Ada");
    const auto bo = makeUser("2", "Bo");
    Rezuraviziz cine;
    cine.setCreator(ada);
    cine.setName("hi @bo");
    cine.setNameXML("<comment>hi <user id='2'>Bo</user></comment>");
    cine.setCreatedAtString("2013-05-02T10:00:00+0000");

    auto caption = cine.caption();
    // The caption is a title comment from the creator, carrying the name and its markup.
    EXPECT_EQ(caption->commenter(), ada);
    EXPECT_EQ(caption->text(), "hi @bo");
    EXPECT_EQ(caption->textXML(), cine.nameXML());
    EXPECT_TRUE(caption->isTitle());
    EXPECT_EQ(caption->createdAtString(), "2013-05-02T10:00:00+0000");

    auto original = std::make_shared<Rezuraviziz>();
    original->setCreator(bo);
    cine.setOriginalRezuravizizContext(original);
    caption = cine.caption();
    // With an original set, the caption's commenter is the original's creator.
    EXPECT_EQ(caption->commenter(), bo);
    // The original has no date string yet, so the cine's own date is used.
    EXPECT_EQ(caption->createdAtString(), "2013-05-02T10:00:00+0000");
    original->setCreatedAtString("2013-04-01T10:00:00+0000");
    // caption() is built on each call, so a later date on the original shows up at once.
    EXPECT_EQ(cine.caption()->createdAtString(), "2013-04-01T10:00:00+0000");
}

TEST_F(RezuravizizTest, ReplacesItsListsInsteadOfChangingThem)
{
    Rezuraviziz cine;
    const auto ada = makeUser("1", "Ada");
    const auto sameId = makeUser("1", "Ada");
    // addLiker does not drop repeats; the same object added twice gives three entries in all.
    cine.addLiker(ada);
    cine.addLiker(sameId);
    cine.addLiker(ada);
    const auto held = cine.likersUserObjects();
    // removeLiker removes every entry of that object, both entries of the first user. The other
    // object with the same id stays.
    cine.removeLiker(ada.get());
    ASSERT_EQ(cine.likersUserObjects().size(), 1u);
    EXPECT_EQ(cine.likersUserObjects()[0], sameId);   // compared as objects, not by id
    // The list taken before the removal still holds three entries, so removal builds a new list
    // rather than editing the old one.
    EXPECT_EQ(held.size(), 3u);

    const auto first = commentWithText("a");
    const auto second = commentWithText("b");
    cine.addComment(first);
    cine.addComment(second);
    const Comment stranger;
    // Removing a comment that is not in the list leaves it unchanged.
    cine.removeComment(&stranger);
    EXPECT_EQ(cine.comments(), (std::vector<std::shared_ptr<Comment>> {first, second}));
    cine.removeComment(first.get());
    EXPECT_EQ(cine.comments(), std::vector<std::shared_ptr<Comment>> {second});
}

TEST_F(RezuravizizTest, SortsByCreationDate)
{
    Rezuraviziz early;
    early.setCreatedAtString("2013-05-01T17:03:12+0000");
    Rezuraviziz late;
    late.setCreatedAtString("2013-05-01T18:03:12+0100");
    Rezuraviziz later;
    later.setCreatedAtString("2013-05-01T17:03:13+0000");
    // Dates are compared as instants, so the same moment written in +0100 compares equal, giving
    // 0.
    EXPECT_EQ(early.sortByCreationDate(late), 0);
    EXPECT_EQ(early.sortByCreationDate(later), -1);
    EXPECT_EQ(later.sortByCreationDate(early), 1);
}

TEST_F(RezuravizizTest, ArchivesEveryKey)
{
    const QStringList keys = {
        "objectId", "fileId", "description", "name", "sharingOptions", "syncState", "shareState", "gifHtmlPath",
        "recordingCameraType", "recordingOrientation", "loopType", "recordingTransform", "creator", "createdAt",
        "likes", "maskRegion", "movieRotationDegrees", "finalMovieURL", "isPrivateCine", "comments",
        "finalMovieSpeedFactor", "originalRezuravizizContext", "place", "creatorTags", "nameWithoutTags", "thumbUrl",
        "reposts", "finalMovieURL3G", "createdAtString", "facesArray", "movieFlippedLandscape", "finalMovieCachedHQ",
        "finalMovieCachedLQ", "finalMovieCached", "remotePath", "commentsCount", "isLiked", "isReposted",
        "thirdPartyAppId", "thirdPartyAppName", "nameXML", "selectedUsers", "selectedContacts", "movieResolution",
        "audioEffect", "anchorURL", "anchorURLImage"};
    Rezuraviziz cine;
    // The list is compared in order, so the archived keys come in exactly this order. Values such
    // as tline, sourceType, hasAudio and captionLink are not among them.
    EXPECT_EQ(cine.baseObjectPropertiesToSerialize(), keys);

    cine.setObjectId("151408758");
    cine.setFileId(7);
    cine.setDescription("desc");
    cine.setName("Sea #sun");
    auto options = std::make_shared<SharingOptions>();
    options->setSharingOnTwitter(true);
    cine.setSharingOptions(options);
    cine.setSyncState(RezuravizizSyncState::Uploaded);
    cine.setShareState(RezuravizizShareState::SinaWeibo);
    cine.setGifHtmlPath("https://example.com/7.gif");
    cine.setRecordingCameraType(1);
    cine.setRecordingOrientation(4);
    cine.setLoopType(2);
    cine.setRecordingTransform(QTransform(0, 1, -1, 0, 360, 0));
    cine.setCreator(makeUser("42", "Ada"));
    cine.setCreatedAt(QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));
    cine.setLikes(11);
    cine.setMaskRegion({10, 20, 30.5, 40});
    cine.setMovieRotationDegrees(90);
    cine.setFinalMovieURL(QUrl("https://example.com/uploads/7.mov"));
    cine.setIsPrivateCine(true);
    cine.setComments({commentWithText("#one")});
    cine.setFinalMovieSpeedFactor(0.5f);
    auto original = std::make_shared<Rezuraviziz>();
    original->setObjectId("5");
    cine.setOriginalRezuravizizContext(original);
    auto place = std::make_shared<Place>();
    place->setCity("Oslo");
    cine.setPlace(place);
    cine.setCreatorTags({"fast", "loop"});
    cine.setNameWithoutTags("Sea");
    cine.setThumbUrl("https://example.com/7.jpg");
    cine.setReposts(3);
    cine.setFinalMovieURL3G(QUrl("https://example.com/uploads/7.mp4"));
    cine.setCreatedAtString("2013-05-01T17:03:12+0000");
    auto face = std::make_shared<FaceTagInfo>();
    face->setName("Bo");
    cine.setFacesArray({face});
    cine.setMovieFlippedLandscape(true);
    cine.setRemotePath("public/uploads/7.mov");
    // The cached paths are set up after the remote path so that they are built from it.
    cine.setupCachedTempPaths();
    cine.setCommentsCount(9);
    cine.setIsLiked(true);
    cine.setIsReposted(true);
    cine.setThirdPartyAppId("app-1");
    cine.setThirdPartyAppName("Other");
    cine.setNameXML("<comment>Sea #sun</comment>");
    cine.setSelectedUsers({makeUser("8", "Cy")});
    cine.setSelectedContacts(QJsonArray {parseObject(R"({"firstName":"Di","emails":["di@example.com"]})")});
    cine.setMovieResolution({360, 480});
    cine.setAudioEffect(4);
    cine.setAnchorURL("https://example.com/anchor.jpg");
    // The restored image is converted before comparing, as its pixel format may differ from the
    // one set.
    QImage anchor(4, 3, QImage::Format_ARGB32);
    anchor.fill(Qt::red);
    cine.setAnchorURLImage(anchor);

    // archiveRoundTrip comes from the test fixtures; every value set above is checked on its
    // result.
    const auto restored = archiveRoundTrip(cine);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->objectId(), "151408758");
    EXPECT_EQ(restored->fileId(), 7);
    EXPECT_EQ(restored->description(), "desc");
    EXPECT_EQ(restored->name(), "Sea #sun");
    EXPECT_TRUE(restored->sharingOptions()->sharingOnTwitter());
    EXPECT_EQ(restored->syncState(), RezuravizizSyncState::Uploaded);
    EXPECT_EQ(restored->shareState(), RezuravizizShareState::SinaWeibo);
    EXPECT_EQ(restored->gifHtmlPath(), "https://example.com/7.gif");
    EXPECT_EQ(restored->recordingCameraType(), 1);
    EXPECT_EQ(restored->recordingOrientation(), 4);
    EXPECT_EQ(restored->loopType(), 2);
    EXPECT_EQ(restored->recordingTransform(), QTransform(0, 1, -1, 0, 360, 0));
    EXPECT_EQ(restored->creator()->name(), "Ada");
    EXPECT_EQ(restored->createdAt(), cine.createdAt());
    EXPECT_EQ(restored->likes(), 11);
    EXPECT_EQ(restored->maskRegion(), QRectF(10, 20, 30.5, 40));
    EXPECT_EQ(restored->movieRotationDegrees(), 90);
    EXPECT_EQ(restored->finalMovieURL(), cine.finalMovieURL());
    EXPECT_TRUE(restored->isPrivateCine());
    ASSERT_EQ(restored->comments().size(), 1u);
    EXPECT_EQ(restored->comments()[0]->text(), "#one");
    EXPECT_EQ(restored->finalMovieSpeedFactor(), 0.5f);
    EXPECT_EQ(restored->originalRezuravizizContext()->objectId(), "5");
    EXPECT_EQ(restored->place()->city(), "Oslo");
    EXPECT_EQ(restored->creatorTags(), (QStringList {"fast", "loop"}));
    EXPECT_EQ(restored->nameWithoutTags(), "Sea");
    EXPECT_EQ(restored->thumbUrl(), "https://example.com/7.jpg");
    EXPECT_EQ(restored->reposts(), 3);
    EXPECT_EQ(restored->finalMovieURL3G(), cine.finalMovieURL3G());
    EXPECT_EQ(restored->createdAtString(), "2013-05-01T17:03:12+0000");
    ASSERT_EQ(restored->facesArray().size(), 1u);
    EXPECT_EQ(restored->facesArray()[0]->name(), "Bo");
    EXPECT_TRUE(restored->movieFlippedLandscape());
    EXPECT_EQ(restored->finalMovieCachedHQ(), cine.finalMovieCachedHQ());
    EXPECT_EQ(restored->finalMovieCachedLQ(), cine.finalMovieCachedLQ());
    EXPECT_EQ(restored->finalMovieCached(), cine.finalMovieCached());
    EXPECT_EQ(restored->remotePath(), "public/uploads/7.mov");
    EXPECT_EQ(restored->commentsCount(), 9);
    EXPECT_TRUE(restored->isLiked());
    EXPECT_TRUE(restored->isReposted());
    EXPECT_EQ(restored->thirdPartyAppId(), "app-1");
    EXPECT_EQ(restored->thirdPartyAppName(), "Other");
    EXPECT_EQ(restored->nameXML(), "<comment>Sea #sun</comment>");
    ASSERT_EQ(restored->selectedUsers().size(), 1u);
    EXPECT_EQ(restored->selectedUsers()[0]->objectId(), "8");
    EXPECT_EQ(restored->selectedContacts(), cine.selectedContacts());
    EXPECT_EQ(restored->movieResolution(), QSizeF(360, 480));
    EXPECT_EQ(restored->audioEffect(), 4);
    EXPECT_EQ(restored->anchorURL(), "https://example.com/anchor.jpg");
    EXPECT_EQ(restored->anchorURLImage().convertToFormat(QImage::Format_ARGB32), anchor);
}

TEST_F(RezuravizizTest, RepairsWhatAnArchiveLacks)
{
    Rezuraviziz cine;
    // An empty id, an unknown rotation with a quarter-turn transform, and a file id are what the
    // restore must fill in.
    cine.setObjectId(QString());
    cine.setRecordingTransform(QTransform(0, 1, -1, 0, 0, 0));
    cine.setFileId(3);
    cine.setMaskRegion({1, 2, 3, 4});
    const auto restored = archiveRoundTrip(cine);
    ASSERT_TRUE(restored);
    // The empty id is replaced with a new UUID.
    EXPECT_TRUE(isUUID(restored->objectId()));
    // The default rotation -1 is replaced by 90, read from the quarter-turn transform.
    EXPECT_EQ(restored->movieRotationDegrees(), 90);
    // The cached path is rebuilt from file id 3, and the high-quality path from the new id.
    EXPECT_TRUE(restored->finalMovieCached().endsWith("/finalMovie3.mov"));
    EXPECT_TRUE(restored->finalMovieCachedHQ().startsWith(MivoGetCineCacheDirectory() + "/cachedFinalMovie" + restored->objectId() + "-"));
}

TEST_F(RezuravizizTest, CopiesArchivedValuesAndLeavesTheRestAtTheirDefaults)
{
    setWIFI(false);
    Rezuraviziz cine;
    cine.setObjectId("9");
    cine.setName("Caption");
    cine.setLikes(4);
    cine.setCommentsCount(2);
    cine.setCreator(makeUser("1", "Ada"));
    cine.setPlace(std::make_shared<Place>());
    cine.setComments({commentWithText("#x")});
    cine.setTline("t-1");
    cine.setSourceType(2);
    cine.setHasAudio(true);
    cine.setCaptionLink("https://example.org/more");
    cine.sharingOptions()->setSharingOnFacebook(true);

    // Wi-Fi changes only after the original is built, so the copy's download quality shows it
    // reads the hook again.
    setWIFI(true);
    const auto copy = cine.copy();
    EXPECT_EQ(copy->objectId(), "9");
    EXPECT_EQ(copy->name(), "Caption");
    EXPECT_EQ(copy->likes(), 4);
    EXPECT_EQ(copy->commentsCount(), 2);
    // Creator, place and comments are shared objects, while sharing options are a new object with
    // the same flags.
    EXPECT_EQ(copy->creator(), cine.creator());
    EXPECT_EQ(copy->place(), cine.place());
    EXPECT_EQ(copy->comments(), cine.comments());
    EXPECT_NE(copy->sharingOptions(), cine.sharingOptions());
    EXPECT_TRUE(copy->sharingOptions()->sharingOnFacebook());
    // tline, sourceType, hasAudio and captionLink are not copied and stay at their defaults.
    EXPECT_TRUE(copy->tline().isNull());
    EXPECT_EQ(copy->sourceType(), 0);
    EXPECT_FALSE(copy->hasAudio());
    EXPECT_TRUE(copy->captionLink().isNull());
    EXPECT_TRUE(copy->shouldDownloadHighQuality());
}

TEST_F(RezuravizizTest, KeepsItsLockedValuesWholeWhileAnotherThreadReads)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setMovieResolution({200, 100});
    std::atomic<bool> stop = false;
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    std::atomic<int> torn = 0;
    // The reader captures locals by reference, so the test must not end before it sets done.
    base::dispatchGlobal([cine, &stop, &done, &reads, &torn] {
        while (!stop) {
            cine->createdAt();
            cine->allTags();
            const QRectF mask = cine->maskRegion();
            // A whole-movie answer always has the width and height of one resolution that was set.
            if (mask.x() == 0 && mask.width() != mask.height() * 2)
                ++torn;
            const int count = cine->commentsCount();
            // The stored count is either 7 or 0. With 0 the count falls back to the list size, 3
            // or 0, so any other number is a torn read.
            if (count != 0 && count != 3 && count != 7)
                ++torn;
            ++reads;
        }
        done = true;
    });
    // Writing starts only once the reader has made at least one pass.
    ASSERT_TRUE(runUntil([&] { return reads > 0; }));
    const std::vector<std::shared_ptr<Comment>> three = {commentWithText("#a"), commentWithText("#b"), commentWithText("#c")};
    for (int i = 0; i < 3000; ++i) {
        cine->setMovieResolution(i % 2 ? QSizeF(640, 320) : QSizeF(200, 100));
        cine->setComments(i % 2 ? three : std::vector<std::shared_ptr<Comment>> {});
        // Every third round stores 7; the rest store 0, so the list size decides.
        cine->setCommentsCount(i % 3 ? 0 : 7);
        cine->setCreatedAtString(QStringLiteral("2013-05-01T17:03:%1+0000").arg(i % 60, 2, 10, QLatin1Char('0')));
        // Each round ends with an empty date, yet createdAt is expected valid at the end; the date
        // string set just before is what remains.
        cine->setCreatedAt({});
    }
    stop = true;
    // The test waits for the reader to finish before checking torn, so no read is still running
    // when the locals go away.
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(cine->createdAt().isValid());
}
