#include "tests/service/StoreFixtures.h"

service::Id newUser(service::ServiceStore& store, const std::string& name)
{
    service::NewUser user;
    user.name = name;
    return store.createUser(user).value_or(0);
}

service::CineMetadata metadataOf(bool isPrivate)
{
    service::CineMetadata metadata;
    metadata.name = "cine";
    metadata.location = std::string("{}");
    metadata.isPrivate = isPrivate;
    return metadata;
}

service::Id publish(service::ServiceStore& store, service::Id owner, bool isPrivate)
{
    const service::Id cine = store.createCine(owner);
    store.updateCine(cine, owner, metadataOf(isPrivate));
    service::MovieUpload upload;
    upload.movie = std::string("c").append(std::to_string(cine)).append(".mov");
    store.attachMovie(cine, owner, upload, nullptr);
    return cine;
}

void addRepeatedTexts(service::ServiceStore& store, service::Id cine, service::Id writer, int comments, int people)
{
    ASSERT_TRUE(store.bulk([&](service::ServiceStore& bulk) {
        service::CommentRecord comment;
        comment.cineId = cine;
        comment.userId = writer;
        comment.text = comment.textXml = std::string(size_t(service::CommentRecord::maxTextUnits), '#');
        for (int i = 0; i < comments; ++i)
            bulk.addComment(comment, {}, nullptr);
        service::NewUser named;
        named.name = std::string(size_t(service::UserRecord::maxNameUnits), 'a');
        for (int i = 0; i < people; ++i)
            bulk.createUser(named);
    }));
}

void StoreOfTwo::SetUp()
{
    path = dir.path().toStdString() + "/kelmora.db";
    store = service::ServiceStore::open(path, nullptr);
    ASSERT_TRUE(store);
    ada = newUser(*store, "Ada");
    bo = newUser(*store, "Bo");
}
