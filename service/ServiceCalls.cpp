#include "service/CallContext.h"
#include "service/MovieChecks.h"
#include "service/MovieGif.h"
#include "service/ServiceSecurity.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

namespace service {

namespace {

const QJsonObject empty;

// Flushes a folder's entries to disk: a file renamed into it is there after a crash.
void syncFolder(const std::string& dir)
{
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// Writes content to dir/name through a temporary file that is flushed to disk and renamed, so a file of that
// name is always whole. False when it cannot be written; nothing is left behind then.
bool writeFileDurably(const std::string& dir, const std::string& name, const std::string& content)
{
    const std::string temporary = dir + "/.incoming-" + randomHex(8);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t written = 0;
    int error = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += size_t(n);
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (!error && ::rename(temporary.c_str(), (dir + "/" + name).c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        errno = error;   // the caller tells a full disk from other failures
        return false;
    }
    syncFolder(dir);
    return true;
}

void removeFile(const std::string& dir, const std::string& name)
{
    if (!name.empty())
        ::unlink((dir + "/" + name).c_str());
}

// A stored movie and the GIF and still made of it.
void removeMovie(const std::string& dir, const std::string& movie)
{
    if (movie.empty())
        return;
    removeFile(dir, movie);
    removeFile(dir, movie.substr(0, movie.rfind('.')) + ".gif");
    removeFile(dir, movie.substr(0, movie.rfind('.')) + ".jpg");
}

// A file that could not be written, and why: a full disk is said so.
void failFile(CallContext& call, const std::string& what)
{
    if (errno == ENOSPC || errno == EDQUOT)
        call.fail(507, what + ": the service's disk is full");
    else
        call.fail(500, what);
}

// A JSON array given as text in a form field; nullopt (and 400) when it is not one.
std::optional<QJsonArray> jsonArrayField(CallContext& call, const char* name)
{
    const std::string text = call.text(name);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        call.fail(400, std::string("\"") + name + "\" is not a JSON list");
        return std::nullopt;
    }
    return document.array();
}

// Reads the shape of a JSON list without building it: calls entry() at the start of each of its values (until it
// answers false), and answers whether the text is one list whose brackets and quotes all close, with nothing but
// white space around it.
template<class Entry>
bool scanJsonList(std::string_view text, Entry entry)
{
    int depth = 0;
    bool inString = false, escaped = false, awaitingValue = false, closed = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (closed || (depth == 0 && c != '['))
            return false;
        if (depth == 1 && awaitingValue && c != ']') {
            if (!entry())
                return false;
            awaitingValue = false;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            awaitingValue = ++depth == 1 && c == '[';
        else if (c == ']' || c == '}')
            closed = --depth == 0;
        else if (c == ',' && depth == 1)
            awaitingValue = true;
    }
    return closed;
}

// A JSON list given as text in a form field of which the service reads and keeps nothing (contacts, which may be a
// whole address book, seen cines, interests): only its shape is read, the list is not built. False (and 400) when
// it is not one list.
bool listField(CallContext& call, const char* name)
{
    if (scanJsonList(call.text(name), [] { return true; }))
        return true;
    call.fail(400, std::string("\"") + name + "\" is not a JSON list");
    return false;
}

// Ids of a JSON list of ids (strings or numbers); entries that are not ids are left out.
std::vector<Id> idsOf(const QJsonArray& list)
{
    std::vector<Id> ids;
    for (const QJsonValue& value : list) {
        const QString text = value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
        bool ok = false;
        const qint64 id = text.toLongLong(&ok);
        if (ok && id > 0 && text.size() <= 18)
            ids.push_back(id);
    }
    return ids;
}

std::vector<std::string> splitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The key the app made for a cine, comment or message when the user made it ("local_id"); "" when none came, nullopt
// (and 400) when it is not one: at most maxLocalIdLength letters, digits, "-" and "_".
std::optional<std::string> localIdField(CallContext& call)
{
    const std::string key = call.text("local_id");
    if (key.size() > maxLocalIdLength || !std::all_of(key.begin(), key.end(), isNameChar)) {
        call.fail(400, "\"local_id\" is not a key");
        return std::nullopt;
    }
    return key;
}

// A comment or message sent with the key of another one of the writer's.
void failKeyTaken(CallContext& call)
{
    call.fail(409, "\"local_id\" names another comment or message of this user");
}

// The longest e-mail address an account may have (what an address can be); a longer one is refused at sign-up, and
// at sign-in before it is looked up or counted.
constexpr size_t maxEmailBytes = 254;

// The most entries of the lists the app sends: the people one answer lists (a page of people it may follow all of,
// the friends it keeps and picks a cine's recipients from); a network's friends (Facebook keeps 5000 at most, and
// Twitter gives 5000 ids a page); the contacts of an address book, sent whole with "Invite All" and once a version
// (the synced address books phones keep hold 50,000 at most), and their e-mail addresses, every one of every contact
// (two a contact); the cines played between two times the app goes to the background (a day and a night of a new
// cine every second); and the interests a user picks.
constexpr int maxListedPeople = 1000;
constexpr int maxNetworkFriends = 5000;
constexpr int maxAddressBookContacts = 50000;
constexpr int maxAddressBookAddresses = 2 * maxAddressBookContacts;
constexpr int maxSeenCines = 100000;
constexpr int maxCategories = 100;
// The bytes of a list of people's ids the service reads (builds) whole: the app writes each as a quoted number of at
// most 19 digits and a comma, 22 bytes; a longer list's entries are no ids.
constexpr int maxIdListBytes = maxListedPeople * 32;

// What a bound counts: UTF-16 units (as the app counts a text), the bytes of markup a text of so many units can grow
// to, bytes, or the entries of a list (a JSON list, or ids joined by commas).
enum class Measure { Units, MarkupOf, Bytes, JsonEntries, CommaEntries };

// A field the service keeps or reads whole, held to the most the app sends in it. Nothing longer is kept: every
// answer that carries a text (a cine names its creator, likers and commenters; a feed forty cines) would carry it;
// and no list is read past what the app sends, nor held in the write turn longer than such a list takes.
struct FieldBound {
    const char* call;
    const char* field;
    const char* what;   // as the refusal names the text, or the entries of the list
    int most;
    Measure measure = Measure::Units;
};

const FieldBound fieldBounds[] = {
    {"createAccount", "phoneId", "device id", NewUser::maxPhoneIdUnits},
    {"createAccountEmail", "email", "e-mail address", int(maxEmailBytes), Measure::Bytes},
    {"createAccountEmail", "name", "name", UserRecord::maxNameUnits},
    {"createAccountEmail", "phoneId", "device id", NewUser::maxPhoneIdUnits},
    {"createAccountFacebook", "fb_id", "Facebook id", UserRecord::maxNetworkIdUnits},
    {"createAccountFacebook", "email", "e-mail address", int(maxEmailBytes), Measure::Bytes},
    {"createAccountFacebook", "name", "name", UserRecord::maxNameUnits},
    {"createAccountFacebook", "description", "description", UserRecord::maxDescriptionUnits},
    {"createAccountFacebook", "phoneId", "device id", NewUser::maxPhoneIdUnits},
    {"createAccountTwitter", "tw_id", "Twitter id", UserRecord::maxNetworkIdUnits},
    {"createAccountTwitter", "name", "name", UserRecord::maxNameUnits},
    {"createAccountTwitter", "description", "description", UserRecord::maxDescriptionUnits},
    {"createAccountTwitter", "phoneId", "device id", NewUser::maxPhoneIdUnits},
    {"updateAccount", "name", "name", UserRecord::maxNameUnits},
    {"updateAccount", "description", "description", UserRecord::maxDescriptionUnits},
    {"updateAccount", "website", "website", UserRecord::maxWebsiteUnits},
    {"updateAccount", "fb_id", "Facebook id", UserRecord::maxNetworkIdUnits},
    {"updateAccount", "tw_id", "Twitter id", UserRecord::maxNetworkIdUnits},
    {"update", "name", "caption", CineMetadata::maxCaptionUnits},
    {"update", "name_xml", "caption", CineMetadata::maxCaptionUnits, Measure::MarkupOf},
    {"update", "description", "description", CineMetadata::maxCaptionUnits},
    {"update", "third_party_app_id", "app id", CineMetadata::maxAppUnits},
    {"update", "third_party_app_name", "app name", CineMetadata::maxAppUnits},
    {"update", "location", "place", CineMetadata::maxPlaceUnits},
    {"addComment", "comment_string", "comment", CommentRecord::maxTextUnits},
    {"addComment", "comment_string_xml", "comment", CommentRecord::maxTextUnits, Measure::MarkupOf},
    {"addWallpost", "comment_string", "message", WallpostRecord::maxTextUnits},
    {"search", "tagName", "search", maxSearchUnits},
    {"searchUser", "tagName", "search", maxSearchUnits},
    {"followUsers", "friend_ids", "people", maxListedPeople, Measure::JsonEntries},
    {"followUsers", "friend_ids", "list of people", maxIdListBytes, Measure::Bytes},
    {"unfollowUsers", "friend_ids", "people", maxListedPeople, Measure::JsonEntries},
    {"unfollowUsers", "friend_ids", "list of people", maxIdListBytes, Measure::Bytes},
    {"addManyWallposts", "wall_ids", "recipients", maxListedPeople, Measure::JsonEntries},
    {"addManyWallposts", "wall_ids", "list of recipients", maxIdListBytes, Measure::Bytes},
    {"addManyWallposts", "wall_contacts", "contacts", maxAddressBookContacts, Measure::JsonEntries},
    {"allFbFriends", "fb_ids", "ids", maxNetworkFriends, Measure::CommaEntries},
    {"allTwFriends", "tw_ids", "ids", maxNetworkFriends, Measure::CommaEntries},
    {"allEmailFriends", "email_ids", "addresses", maxAddressBookAddresses, Measure::CommaEntries},
    {"inviteFriends", "friends", "contacts", maxAddressBookContacts, Measure::JsonEntries},
    {"shareCineWithContacts", "friends", "contacts", maxAddressBookContacts, Measure::JsonEntries},
    {"addFriends", "friends", "contacts", maxAddressBookContacts, Measure::JsonEntries},
    {"updateSeenCines", "seen_cines", "cines", maxSeenCines, Measure::JsonEntries},
    {"selectedCategories", "categories", "categories", maxCategories, Measure::JsonEntries},
};

// The entries of a list, counted only as far as past `most`: the values of a JSON list (a text that is no JSON list
// has none, and is refused as such where it is read), or the ids of a text of ids joined by commas.
int entriesOf(std::string_view list, Measure measure, int most)
{
    int entries = 0;
    if (measure == Measure::CommaEntries) {
        for (size_t at = 0; at <= list.size() && entries <= most;) {
            const size_t end = std::min(list.find(',', at), list.size());
            entries += end > at;
            at = end + 1;
        }
        return entries;
    }
    scanJsonList(list, [&] { return ++entries <= most; });
    return entries;
}

// False, with 413 and the reason, when the call's field is longer than its bound.
bool withinBound(CallContext& call, const FieldBound& bound)
{
    const auto text = call.field(bound.field);
    if (!text)
        return true;
    const std::string what = bound.what, most = std::to_string(bound.most);
    switch (bound.measure) {
    case Measure::Units:
        // A text has at least as many bytes as UTF-16 units.
        if (text->size() <= size_t(bound.most) || q(*text).size() <= bound.most)
            return true;
        call.fail(413, "the " + what + " is longer than " + most + " characters");
        return false;
    case Measure::MarkupOf:
        if (text->size() <= markupBytesOf(bound.most))
            return true;
        call.fail(413, "the " + what + "'s markup is longer than a " + what + " of " + most + " characters makes");
        return false;
    case Measure::Bytes:
        if (text->size() <= size_t(bound.most))
            return true;
        call.fail(413, "the " + what + " is longer than " + most + " bytes");
        return false;
    case Measure::JsonEntries:
    case Measure::CommaEntries:
        if (entriesOf(*text, bound.measure, bound.most) <= bound.most)
            return true;
        call.fail(413, std::string("\"") + bound.field + "\" lists more than " + most + " " + what);
        return false;
    }
    return true;
}

// A write that changed nothing, and why.
void failWrite(CallContext& call, Outcome outcome)
{
    // Busy: another holder kept the database locked for as long as a write waits for it; it is as likely to hold it
    // that long again.
    if (outcome == Outcome::Busy)
        call.failForNow(503, "the service is busy; nothing was changed, try again",
                        ServiceStore::busyWaitSeconds());
    else if (outcome == Outcome::Full)
        call.fail(507, "the service's disk is full; nothing was changed");
    else
        call.fail(500, "the service could not store the change; nothing was changed");
}

// Runs a write that frees space (a delete); on a full disk the service's space reserve is given up for it.
Outcome freeingSpace(CallContext& call, const std::function<Outcome()>& write)
{
    const Outcome outcome = write();
    if (outcome == Outcome::Full && call.service().releaseSpaceReserve())
        return write();
    return outcome;
}

bool answerOutcome(CallContext& call, Outcome outcome, const char* notFound)
{
    switch (outcome) {
    case Outcome::Done:
        return true;
    case Outcome::NotFound:
        call.fail(404, notFound);
        return false;
    case Outcome::Forbidden:
        call.fail(403, "not allowed");
        return false;
    case Outcome::Conflict:
        call.fail(409, "already taken");
        return false;
    case Outcome::Busy:
    case Outcome::Full:
    case Outcome::Failed:
        break;
    }
    failWrite(call, outcome);
    return false;
}

// The caller's own record, every cine of theirs counted.
QJsonObject ownUserJson(CallContext& call, Id userId)
{
    const auto user = call.store().user(userId);
    return user ? call.userJsonSeenBy(*user, userId) : call.userJson(userId);
}

// Sign-in replies: the user with a new token at the top level.
void replySignedIn(CallContext& call, Id userId)
{
    const std::string token = newToken();
    if (!call.store().addToken(userId, tokenDigest(token)))
        return failWrite(call, ServiceStore::lastFailure());
    QJsonObject json = ownUserJson(call, userId);
    json.insert(QStringLiteral("kmr_token"), q(token));
    call.reply(json);
}

// Accounts

// A new account may be made from the caller's address: so many a day, so that accounts cannot be made in bulk (to
// look up addresses with, for one). Answers 429 when not.
bool mayMakeAccount(CallContext& call)
{
    const std::string address = addressKey(call.request().remoteAddress);
    if (call.service().signUps().take(address, 1))
        return true;
    call.failForNow(429, "too many accounts made from this address; try again later",
                    double(call.service().signUps().secondsToWait(address, 1)));
    return false;
}

void createAccount(CallContext& call)
{
    if (!mayMakeAccount(call))
        return;
    NewUser user;
    user.phoneId = call.text("phoneId");
    const auto id = call.store().createUser(user);
    if (!id)
        return failWrite(call, ServiceStore::lastFailure());
    replySignedIn(call, *id);
}

const char* const wrongSignIn = "wrong e-mail address or password";

// Checks an e-mail address and password against the sign-in limits and the stored hash. An unknown address and a
// wrong password are answered alike (and take as long), so that the answer never tells whether an account exists.
// nullopt (with the answer given) when the sign-in is refused.
std::optional<Id> checkPassword(CallContext& call, const std::string& email, const std::optional<UserRecord>& existing)
{
    const std::string account = QString::fromStdString(email).toLower().toStdString();
    const std::string& address = call.request().remoteAddress;
    SignInLimiter& limiter = call.service().signIns();
    if (const std::int64_t wait = limiter.secondsToWait(account, address)) {
        call.failForNow(429, "too many failed sign-ins; try again in " + std::to_string((wait + 59) / 60) + " minutes",
                        double(wait));
        return std::nullopt;
    }
    const std::string stored = existing ? call.store().passwordHash(existing->id) : placeholderPasswordHash();
    if (!verifyPassword(call.text("password"), stored) || !existing) {
        limiter.failed(account, address);
        call.fail(401, wrongSignIn);
        return std::nullopt;
    }
    limiter.succeeded(account, address);
    return existing->id;
}

void createAccountEmail(CallContext& call)
{
    const std::string email = call.text("email");
    const std::string password = call.text("password");
    if (email.empty() || email.find('@') == std::string::npos)
        return call.fail(400, "an e-mail address is needed");
    if (password.empty())
        return call.fail(400, "a password is needed");
    if (const auto existing = call.store().userByEmail(email)) {
        // Signing up again with the right password signs in; with another password it is a wrong password.
        if (const auto id = checkPassword(call, email, existing))
            replySignedIn(call, *id);
        return;
    }
    if (!mayMakeAccount(call))
        return;
    NewUser user;
    user.email = email;
    user.name = call.text("name");
    user.passwordHash = hashPassword(password);
    user.phoneId = call.text("phoneId");
    if (user.passwordHash.empty())
        return call.fail(500, "the password could not be stored");
    const auto id = call.store().createUser(user);
    if (!id) {
        const Outcome why = ServiceStore::lastFailure();
        if (why == Outcome::Failed)
            return call.fail(401, wrongSignIn);   // the address was taken meanwhile
        return failWrite(call, why);
    }
    replySignedIn(call, *id);
}

void loginAccountEmail(CallContext& call)
{
    const std::string email = call.text("email");
    if (email.size() > maxEmailBytes)
        return call.fail(401, wrongSignIn);   // as for an unknown address: no account with a password has it
    if (const auto id = checkPassword(call, email, call.store().userByEmail(email)))
        replySignedIn(call, *id);
}

// Signing out forgets the token that came with the call; a token that could not be forgotten is not said to be.
// Forgetting frees space, so a full disk gives up its reserve for it as for a delete.
void logout(CallContext& call)
{
    if (!call.authenticate())
        return;
    const std::string digest = tokenDigest(call.text("kmr_token"));
    const Outcome outcome = freeingSpace(call, [&] { return call.store().revokeToken(digest); });
    if (outcome != Outcome::Done && outcome != Outcome::NotFound)   // NotFound: signed out meanwhile
        return failWrite(call, outcome);
    call.reply(empty);
}

// Facebook and Twitter sign-ups cannot be checked against the networks here: only a test service trusts them.
void createAccountSocial(CallContext& call, bool facebook)
{
    if (!call.service().options().testMode)
        return call.fail(403, "sign-up through a social network needs the service's test mode");
    const std::string socialId = call.text(facebook ? "fb_id" : "tw_id");
    if (socialId.empty())
        return call.fail(400, "the network's user id is missing");
    auto existing = facebook ? call.store().userByFacebookId(socialId) : call.store().userByTwitterId(socialId);
    if (existing)
        return replySignedIn(call, existing->id);
    if (!mayMakeAccount(call))
        return;
    NewUser user;
    user.name = call.text("name");
    user.description = call.text("description");
    user.phoneId = call.text("phoneId");
    (facebook ? user.fbId : user.twId) = socialId;
    const std::string email = facebook ? call.text("email") : std::string();
    if (!email.empty() && !call.store().userByEmail(email))
        user.email = email;
    const auto id = call.store().createUser(user);
    if (!id)
        return failWrite(call, ServiceStore::lastFailure());
    replySignedIn(call, *id);
}

void updateAccount(CallContext& call)
{
    const auto user = call.authenticate("id");
    if (!user)
        return;
    ProfileUpdate update;
    update.name = call.field("name");
    update.description = call.field("description");
    update.website = call.field("website");
    if (const auto fb = call.field("fb_id"); fb && !fb->empty())
        update.fbId = fb;
    if (const auto tw = call.field("tw_id"); tw && !tw->empty())
        update.twId = tw;
    std::string pictureName;
    if (const auto* picture = call.file("picture")) {
        const std::string& data = picture->content;
        if (std::int64_t(data.size()) > call.service().options().maxPictureBytes)
            return call.fail(413, "the picture is too large");
        if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8)
            return call.fail(400, "the picture is not a JPEG image");
        pictureName = std::string("u").append(std::to_string(*user)).append("-").append(randomHex(8));
        if (!writeFileDurably(call.service().picturesDir(), pictureName + ".jpg", data))
            return failFile(call, "the picture could not be stored");
        update.picture = pictureName;
    }
    std::string oldPicture;
    const Outcome outcome = call.store().updateProfile(*user, update, &oldPicture);
    if (outcome != Outcome::Done && !pictureName.empty())
        removeFile(call.service().picturesDir(), pictureName + ".jpg");
    if (!answerOutcome(call, outcome, "no such user"))
        return;
    if (!oldPicture.empty())
        removeFile(call.service().picturesDir(), oldPicture + ".jpg");
    call.reply(ownUserJson(call, *user));
}

void userInfo(CallContext& call)
{
    const auto id = call.requiredId("user_id");
    if (!id)
        return;
    const auto user = call.store().user(*id);
    if (!user)
        return call.fail(404, "no such user");
    call.reply(call.userJsonSeenBy(*user, call.tokenUser().value_or(0)));
}

void setPrivacy(CallContext& call)
{
    const auto user = call.authenticate();
    if (!user)
        return;
    if (!answerOutcome(call, call.store().setPrivacy(*user, call.boolean("privacy").value_or(false)), "no such user"))
        return;
    call.reply(ownUserJson(call, *user));
}

void block(CallContext& call)
{
    const auto user = call.authenticate();
    const auto blocked = user ? call.requiredId("blocked_id") : std::nullopt;
    if (!blocked)
        return;
    if (*blocked == *user)
        return call.fail(400, "a user cannot block themselves");
    if (answerOutcome(call, call.store().block(*user, *blocked), "no such user"))
        call.reply(empty);
}

// Follows and people lists

void isFollowing(CallContext& call)
{
    const auto user = call.requiredId("user_id");
    const auto other = user ? call.requiredId("other_user_id") : std::nullopt;
    if (!other)
        return;
    call.replyText(call.store().isFollowing(*user, *other) ? "true" : "false", "text/plain");
}

void follow(CallContext& call, bool on)
{
    const auto user = call.authenticate();
    const auto other = user ? call.requiredId("other_user_id") : std::nullopt;
    if (!other)
        return;
    if (*other == *user)
        return call.fail(400, "a user cannot follow themselves");
    if (on && call.store().isBlocked(*other, *user))
        return call.fail(403, "this user has blocked you");
    if (answerOutcome(call, on ? call.store().follow(*user, *other) : call.store().unfollow(*user, *other), "no such user"))
        call.reply(empty);
}

void followMany(CallContext& call, bool on)
{
    const auto user = call.authenticate();
    if (!user)
        return;
    const auto list = jsonArrayField(call, "friend_ids");
    if (!list)
        return;
    if (const Outcome outcome = call.store().followEach(*user, idsOf(*list), on); outcome != Outcome::Done)
        return failWrite(call, outcome);
    call.reply(empty);
}

void userList(CallContext& call, const char* key, const std::vector<UserRecord>& users)
{
    call.reply({{q(key), call.usersJson(users)}});
}

void friendsList(CallContext& call, bool followersList)
{
    const auto user = call.requiredId("user_id");
    if (!user)
        return;
    const int limit = call.limit(1000, 1000);
    if (followersList)
        userList(call, "followers", call.store().followers(*user, limit));
    else
        userList(call, "friends", call.store().friends(*user, limit));
}

// Friends found for the home feed's banner: the people who follow the user and whom the user does not follow yet.
void foundFriends(CallContext& call)
{
    const auto user = call.requiredId("user_id");
    if (!user)
        return;
    std::set<Id> followed;
    for (const UserRecord& friendRecord : call.store().friends(*user, 1000))
        followed.insert(friendRecord.id);
    std::vector<UserRecord> found = call.store().followers(*user, 1000);
    std::erase_if(found, [&followed](const UserRecord& follower) { return followed.count(follower.id) > 0; });
    userList(call, "friends", found);
}

void suggestions(CallContext& call, const char* key)
{
    const auto user = call.id("user_id");
    if (call.failed())
        return;
    userList(call, key, call.store().popularUsers(user.value_or(0), 100));
}

// Which of a list of e-mail addresses (or Facebook or Twitter ids) have accounts: told only to a signed-in user
// asking for themselves, for every identifier of the list (no longer than the app sends) while their allowance
// holds them, so that the service cannot be used to learn which of more addresses have accounts.
void friendsByIds(CallContext& call, const char* idsKey, const char* column)
{
    const auto user = call.authenticate("user_id");
    if (!user)
        return;
    const auto ids = splitCommas(call.text(idsKey));
    LookupAllowance& lookups = call.service().lookups();
    if (!lookups.take(*user, call.request().remoteAddress, ids.size()))
        return call.failForNow(429, "too many look-ups for this account or from this address; try again later",
                               double(lookups.secondsToWait(*user, call.request().remoteAddress, ids.size())));
    auto users = call.store().usersByField(column, ids, 1000);
    if (call.boolean("auto_follow").value_or(false)) {
        std::vector<Id> found;
        for (const UserRecord& other : users)
            found.push_back(other.id);
        if (const Outcome outcome = call.store().followEach(*user, found, true); outcome != Outcome::Done)
            return failWrite(call, outcome);
    }
    userList(call, "friends", users);
}

void searchUser(CallContext& call)
{
    const std::string text = call.text("tagName");
    const auto users = text.empty() ? std::vector<UserRecord>() : call.store().searchUsers(text, call.limit(100, 1000));
    const Id viewer = call.tokenUser().value_or(0);
    call.reply({{QStringLiteral("friends"),
                 boundedJsonList(users, [&](const UserRecord& user) { return call.userJsonSeenBy(user, viewer); })}});
}

// Contacts leave the app only to be matched or invited; the service keeps none of them.
void contactsCall(CallContext& call)
{
    if (!call.authenticate() || !listField(call, "friends"))
        return;
    call.reply(empty);
}

// Own cines

void newCine(CallContext& call)
{
    const auto user = call.authenticate();
    const auto localId = user ? localIdField(call) : std::nullopt;
    if (!localId)
        return;
    const Id id = call.store().createCine(*user, *localId);
    if (!id)
        return failWrite(call, ServiceStore::lastFailure());
    call.reply({{QStringLiteral("kelmora"), QJsonObject{{QStringLiteral("id"), idText(id)}}}});
}

// The location the app sends: kept as JSON text of the keys it writes, "{}" for none.
std::optional<std::string> locationField(CallContext& call)
{
    const std::string text = call.text("location");
    if (text.empty())
        return std::string("{}");
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isObject()) {
        call.fail(400, "\"location\" is not a JSON object");
        return std::nullopt;
    }
    QJsonObject place;
    const QJsonObject given = document.object();
    for (const char* key : {"city", "country", "venueName", "venueId"}) {
        if (given.value(QLatin1String(key)).isString())
            place.insert(QLatin1String(key), given.value(QLatin1String(key)));
    }
    for (const char* key : {"latitude", "longitude"}) {
        if (given.contains(QLatin1String(key)))
            place.insert(QLatin1String(key), given.value(QLatin1String(key)).toVariant().toDouble());
    }
    return QJsonDocument(place).toJson(QJsonDocument::Compact).toStdString();
}

// A cine as the reply's "kelmora", with all its comments or its newest three.
void replyCine(CallContext& call, const CineRecord& cine, bool withAllComments = false)
{
    if (withAllComments)
        return call.replyShownCine(cine);
    call.replyText("{\"kelmora\":" + call.cineText(cine) + "}", "application/json");
}

// The owner's cine as a write just left it; deleted meanwhile (by another call of the owner's), it is not there.
void replyOwnCine(CallContext& call, Id cineId, Id owner)
{
    if (const auto cine = call.store().cine(cineId, owner))
        return replyCine(call, *cine);
    call.fail(404, "no such cine of this user");
}

void updateCine(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("id") : std::nullopt;
    if (!cineId)
        return;
    // The update that publishes a cine waits for its movie's check and then for its GIF and still (the cine takes
    // the movie only once they are made, so that no one is shown it without them), and a movie the check refused
    // leaves every update refused with the reason until the next upload (the movie's own status, so that the app does
    // not send the update again and tells why).
    const CineMovieState state = call.store().movieState(*cineId, *user);
    if (!state.refusal.empty())
        return call.fail(MovieChecks::refusedStatus, state.refusal);
    if (state.checking && state.unpublished) {
        // The wait told is for the next thing to end, the check while it runs (it may refuse the movie), then the
        // GIF and still, told in parts (toldWait): an update sent again then is told the next wait.
        MovieChecks& checks = call.service().movieChecks();
        const std::string unavailable = checks.unavailable();
        const std::optional<double> check = checks.expectedEnd(*cineId);
        const double wait = check ? *check : call.service().gifs().expectedEnd(*user, state.movie);
        return call.failForNow(503, !unavailable.empty() ? unavailable
                                    : check            ? MovieChecks::checking
                                                       : KelmoraService::makingPictures,
                               toldWait(wait));
    }
    CineMetadata metadata;
    metadata.name = call.text("name");
    metadata.nameXml = call.text("name_xml");
    metadata.description = call.text("description");
    metadata.isPrivate = call.boolean("private_cine").value_or(false);
    metadata.thirdPartyAppId = call.text("third_party_app_id");
    metadata.thirdPartyAppName = call.text("third_party_app_name");
    const auto location = locationField(call);
    if (!location)
        return;
    metadata.location = *location;
    if (answerOutcome(call, call.store().updateCine(*cineId, *user, metadata), "no such cine of this user"))
        replyOwnCine(call, *cineId, *user);
}

// Stores an upload's movie in dir under name, whole and on the disk, or not at all (errno says why): one the server
// wrote to a file as it came (on the same file system) is flushed to disk and moved there, never written again.
bool storeMovie(const std::string& dir, const std::string& name, const FormPart& movie)
{
    if (movie.path.empty())
        return writeFileDurably(dir, name, movie.content);
    const int fd = ::open(movie.path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool stored = fd >= 0 && ::fsync(fd) == 0 && ::rename(movie.path.c_str(), (dir + "/" + name).c_str()) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!stored) {
        errno = error;
        return false;
    }
    syncFolder(dir);
    return true;
}

// Answers an upload with its cine as it will be once the movie passes its check: the movie's address (its GIF and
// still will be beside it) and what the upload said of it; its picture's size, which only the check finds, is left
// out until then.
void replyUploadedCine(CallContext& call, Id cineId, Id owner, const MovieUpload& upload)
{
    auto cine = call.store().cine(cineId, owner);
    if (!cine)
        return call.fail(404, "no such cine of this user");   // deleted meanwhile
    cine->movie = upload.movie;
    cine->width = cine->height = 0;
    cine->rotation = upload.rotation;
    cine->numFrames = upload.numFrames;
    cine->fps = upload.fps;
    cine->hasRect = upload.hasRect;
    std::copy(std::begin(upload.rect), std::end(upload.rect), std::begin(cine->rect));
    call.replyText("{\"kelmora\":" + call.unkeptCineText(*cine) + "}", "application/json");
}

// An upload is answered once its movie is on the disk and its check recorded: the check itself, which gets only what
// answering calls leave of the processors, comes after (MovieChecks), and the cine takes the movie once it passes.
void uploadCine(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("id") : std::nullopt;
    if (!cineId)
        return;
    const auto* movie = call.file("upload");
    if (!movie || movie->bytes() == 0)
        return call.fail(400, "the movie is missing");
    if (std::int64_t(movie->bytes()) > call.service().options().maxUploadBytes)
        return call.fail(413, call.service().movieTooLarge());
    const auto cine = call.store().cine(*cineId);
    if (!cine || cine->userId != *user)
        return call.fail(404, "no such cine of this user");

    MovieUpload upload;
    upload.numFrames = call.integer("numFrames").value_or(0);
    upload.fps = std::atof(call.text("fps").c_str());
    upload.rotation = call.integer("displayRotation").value_or(0);
    const char* rectKeys[] = {"rect_x", "rect_y", "rect_width", "rect_height"};
    upload.hasRect = true;
    for (int i = 0; i < 4; ++i) {
        const auto value = call.integer(rectKeys[i]);
        upload.hasRect = upload.hasRect && value.has_value();
        upload.rect[i] = value.value_or(0);
    }
    if (call.failed())
        return;

    // The token is noted with the count, so that a further upload with it is refused before its movie is read
    // (KelmoraService::earlyAnswer); this count still decides.
    MovieChecks& checks = call.service().movieChecks();
    if (!checks.count(*user, tokenDigest(call.text("kmr_token"))))
        return call.failForNow(429, MovieChecks::refusal, checks.expectedFirstEnd(*user));
    struct Counted {
        MovieChecks& checks;
        Id user;
        bool queued = false;
        ~Counted()
        {
            if (!queued)
                checks.uncount(user);
        }
    } counted{checks, *user};
    const std::string dir = call.service().uploadsDir();
    upload.movie = std::string("c").append(std::to_string(*cineId)).append("-").append(randomHex(8)).append(".mov");
    if (!storeMovie(dir, upload.movie, *movie))
        return failFile(call, "the movie could not be stored");
    std::string superseded;
    const Outcome outcome = call.store().addUncheckedMovie(*cineId, *user, upload, &superseded);
    if (outcome != Outcome::Done) {
        removeFile(dir, upload.movie);
        answerOutcome(call, outcome, "no such cine of this user");
        return;
    }
    // A movie of the cine still waiting for its check is not the cine's any more.
    if (!superseded.empty()) {
        checks.forget(superseded);
        removeFile(dir, superseded);
    }
    checks.add({*user, *cineId, upload.movie, isSmallMovie(dir + "/" + upload.movie)});
    counted.queued = true;
    replyUploadedCine(call, *cineId, *user, upload);
}

void deleteCine(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("kelmora_id") : std::nullopt;
    if (!cineId)
        return;
    std::string movie, unchecked;
    const Outcome outcome = freeingSpace(call, [&] { return call.store().deleteCine(*cineId, *user, &movie, &unchecked); });
    if (!answerOutcome(call, outcome, "no such cine of this user"))
        return;
    removeMovie(call.service().uploadsDir(), movie);
    if (!unchecked.empty()) {
        call.service().movieChecks().forget(unchecked);
        removeFile(call.service().uploadsDir(), unchecked);
    }
    call.reply(empty);
}

void flagCine(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("kelmora_id") : std::nullopt;
    if (cineId && answerOutcome(call, call.store().flagCine(*cineId, *user), "no such cine"))
        call.reply(empty);
}

// Cines of others

void showCine(CallContext& call)
{
    const auto cineId = call.requiredId("kelmora_id");
    if (!cineId)
        return;
    const Id viewer = call.tokenUser().value_or(0);
    const auto cine = call.store().cine(*cineId, viewer);
    // A private cine shows only to its creator and to the people it was sent to.
    if (!cine || !call.store().canSee(*cineId, viewer))
        return call.fail(404, "no such cine");
    replyCine(call, *cine, true);
}

void likeOrRepost(CallContext& call, bool repost, bool on)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("id") : std::nullopt;
    if (!cineId)
        return;
    std::optional<CineRecord> cine;
    const Outcome outcome = repost ? call.store().repost(*cineId, *user, on, &cine)
                                   : call.store().like(*cineId, *user, on, &cine);
    if (!answerOutcome(call, outcome, "no such cine"))
        return;
    if (!cine)
        cine = call.store().cine(*cineId, *user);
    if (!cine)
        return call.fail(404, "no such cine");   // deleted meanwhile
    replyCine(call, *cine);
}

void likersList(CallContext& call, bool reposters)
{
    const auto cineId = call.requiredId("kelmora_id");
    if (!cineId)
        return;
    if (!call.store().canSee(*cineId, call.tokenUser().value_or(0)))
        return call.fail(404, "no such cine");
    if (reposters)
        userList(call, "repostersList", call.store().reposters(*cineId, 1000));
    else
        userList(call, "likersList", call.store().likers(*cineId, 1000));
}

void addComment(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("id") : std::nullopt;
    const auto attached = cineId ? call.id("cine_id") : std::nullopt;
    const auto localId = cineId && !call.failed() ? localIdField(call) : std::nullopt;
    if (!localId)
        return;
    const auto cine = call.store().cine(*cineId);
    if (!cine || !call.store().canSee(*cineId, *user))
        return call.fail(404, "no such cine");
    if (call.store().isBlocked(cine->userId, *user))
        return call.fail(403, "this user has blocked you");
    CommentRecord comment;
    comment.cineId = *cineId;
    comment.userId = *user;
    comment.text = call.text("comment_string");
    comment.textXml = call.text("comment_string_xml");
    comment.attachedCineId = attached;
    comment.localId = *localId;
    if (comment.text.empty() && !attached)
        return call.fail(400, "the comment is empty");
    // A comment sent again (its answer was lost) is answered as the first time, with the cine holding it.
    const Outcome outcome = call.store().addComment(comment, mentionedUsers(comment.textXml), nullptr);
    if (outcome == Outcome::Conflict)
        return failKeyTaken(call);
    if (!answerOutcome(call, outcome, "no such cine"))
        return;
    replyCine(call, *call.store().cine(*cineId, *user), true);
}

void deleteComment(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("cinnie_id") : std::nullopt;
    const auto commentId = cineId ? call.requiredId("comment_id") : std::nullopt;
    if (commentId && answerOutcome(call, freeingSpace(call, [&] { return call.store().deleteComment(*cineId, *commentId, *user); }),
                                   "no such comment of this user"))
        call.reply(empty);
}

void likeComment(CallContext& call)
{
    const auto user = call.authenticate();
    const auto commentId = user ? call.requiredId("comment_id") : std::nullopt;
    if (commentId && answerOutcome(call, call.store().likeComment(*commentId, *user), "no such comment"))
        call.reply(empty);
}

// Feeds

struct FeedShape {
    FeedKind kind;
    bool needsUser;
    bool needsToken;   // the feed is its user's own: anyone else is refused
};

const std::map<std::string, FeedShape>& feedShapes()
{
    static const std::map<std::string, FeedShape> shapes{
        {"latest", {FeedKind::Everyone, false, false}},
        {"featured", {FeedKind::Everyone, false, false}},
        // A profile's "all cines": what the user posted, as the caller may see it.
        {"personal", {FeedKind::Posts, true, false}},
        {"personalprivate", {FeedKind::PrivateCreations, true, true}},
        // The home feed of the caller (the token's user), or every public cine for a caller signed out.
        {"homeNoFollow", {FeedKind::Home, false, false}},
        {"creations", {FeedKind::Creations, true, false}},
        {"likes", {FeedKind::Likes, true, false}},
        {"search", {FeedKind::Search, false, false}},
        {"publicCreations", {FeedKind::PublicCreations, true, false}},
        {"aroundCine", {FeedKind::AroundCine, false, false}},
        {"reposts", {FeedKind::Reposts, true, false}},
        {"newAndNoteworthy", {FeedKind::Everyone, false, false}},
        {"stumble", {FeedKind::Everyone, false, false}},
        {"inspire", {FeedKind::Everyone, false, false}},
        {"discover", {FeedKind::Everyone, false, false}},
        {"entertainment", {FeedKind::Everyone, false, false}},
        {"trending", {FeedKind::Everyone, false, false}},   // the explore screen's "Popular Now"
        // The cines whose caption mentions the user (the profile's "cines with" screen).
        {"taggedFeed", {FeedKind::Tagged, true, false}},
    };
    return shapes;
}

void feedCall(CallContext& call, const std::string& feedId)
{
    const FeedShape shape = feedShapes().at(feedId);
    FeedQuery query;
    query.kind = shape.kind;
    const auto user = call.id("user_id");
    const auto viewer = call.id("my_user_id");
    const auto upto = call.id("uptoId");
    const auto uptoTline = call.id("upto_t");
    const auto cineId = call.id("kelmora_id");
    if (call.failed())
        return;
    if (shape.needsUser && !user)
        return call.fail(400, "\"user_id\" is missing");
    query.userId = user.value_or(0);
    query.viewerId = viewer.value_or(0);
    query.visibleTo = call.tokenUser().value_or(0);
    query.viewerIsUser = user && call.tokenUser() == user;
    if (shape.needsToken && !query.viewerIsUser)
        return call.fail(401, "this feed needs its user's token");
    if (shape.kind == FeedKind::Home)
        query.userId = query.visibleTo;   // the token decides whose home it is, never a claimed id
    query.uptoCineId = upto;
    query.uptoTline = uptoTline;
    query.cineId = cineId.value_or(0);
    if (shape.kind == FeedKind::AroundCine && !cineId)
        return call.fail(400, "\"kelmora_id\" is missing");
    query.text = call.text("tagName");
    if (shape.kind == FeedKind::Search && query.text.empty())
        return call.reply({{QStringLiteral("kelmoraList"), QJsonArray()}});
    query.limit = call.limit(40, 100);
    // Written as text from each cine's shared JSON text: the feed is the most asked-for reply.
    const std::vector<FeedEntry> entries = call.store().feed(query);
    if (!call.tokenUser() && !viewer && shape.kind != FeedKind::Search) {
        // Every caller signed out gets the same page for the same fields: made once and kept.
        const auto field = [](const auto& value) { return value ? std::to_string(*value) : std::string("-"); };
        return call.replySignedOutFeed(feedId + " " + field(user) + " " + field(upto) + " " + field(uptoTline) + " " +
                                           field(cineId) + " " + std::to_string(query.limit),
                                       entries);
    }
    std::string body = "{\"kelmoraList\":";
    call.appendFeedText(body, entries);
    body += '}';
    call.replyText(std::move(body), "application/json");
}

void explore(CallContext& call)
{
    const auto feed = [](const char* name, const char* url) {
        return QJsonObject{{QStringLiteral("name"), QLatin1String(name)}, {QStringLiteral("url"), QLatin1String(url)}};
    };
    call.reply({{QStringLiteral("feeds"), QJsonArray{feed("Trending", "/newAndNoteworthy.json"),
                                                     feed("Entertainment", "/entertainment.json"),
                                                     feed("Latest", "/latest.json")}}});
}

void featuredSources(CallContext& call)
{
    const auto viewer = call.id("user_id");
    if (call.failed())
        return;
    QJsonArray sources;
    std::size_t bytes = 2;
    for (const UserRecord& owner : call.store().popularUsers(viewer.value_or(0), 10)) {
        FeedQuery query;
        query.kind = FeedKind::PublicCreations;
        query.userId = owner.id;
        query.viewerId = viewer.value_or(0);
        query.limit = 3;
        const QJsonArray cines = jsonList(call.store().feed(query),
                                          [&](const FeedEntry& entry) { return call.cineJson(entry.cine, entry.tline); });
        if (!cines.isEmpty()
            && !appendWithinBound(sources, bytes, {{QStringLiteral("user"), call.userJson(owner)}, {QStringLiteral("sources"), cines}}))
            break;
    }
    call.reply({{QStringLiteral("sources"), sources}});
}

void trendingTags(CallContext& call)
{
    std::map<std::string, int> counts;
    for (const std::string& tags : call.store().recentTags(500)) {
        for (size_t at = 0; at < tags.size();) {
            const size_t end = std::min(tags.find(' ', at), tags.size());
            ++counts[tags.substr(at, end - at)];
            at = end + 1;
        }
    }
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [name, count] : counts)
        ranked.emplace_back(-count, name);
    std::sort(ranked.begin(), ranked.end());
    QJsonArray tags;
    for (size_t i = 0; i < ranked.size() && i < 20; ++i)
        tags.append(q(ranked[i].second));
    call.reply({{QStringLiteral("trendingTags"), tags}});
}

void updateSeenCines(CallContext& call)
{
    if (!call.authenticate() || !listField(call, "seen_cines"))
        return;
    call.reply(empty);
}

void featuredUsers(CallContext& call)
{
    const auto viewer = call.id("user_id");
    if (!call.failed())
        userList(call, "featured", call.store().popularUsers(viewer.value_or(0), 50));
}

// Activity and messages

// The body of a comment's markup, ready to stand inside another document: what "<comment>" and "</comment>"
// enclose, or the whole text escaped when it is not markup of that form.
std::string commentMarkupBody(const std::string& xml)
{
    static const std::string open = "<comment>", close = "</comment>";
    if (xml.size() >= open.size() + close.size() && xml.starts_with(open) && xml.ends_with(close))
        return xml.substr(open.size(), xml.size() - open.size() - close.size());
    return htmlEscape(xml);
}

// The text an activity row shows, as comment markup naming the actor: a sentence for its kind, told to the reader
// ("your cine" when the reader is the one it happened to, else with that person named: a friend's activity),
// followed by the comment's own markup for a comment or a mention. The sentence is made when answering, so every
// entry, also one stored before, names its actor as the actor is named now.
std::string activityText(CallContext& call, const ActivityRecord& a, Id reader)
{
    const char* verb = nullptr;
    const char* object = "";
    switch (a.kinda) {
    case ActivityFollow: verb = " started following"; break;
    case ActivityLike: verb = " liked"; object = " cine"; break;
    case ActivityRepost: verb = " reposted"; object = " cine"; break;
    case ActivityLikeComment: verb = " liked"; object = " comment"; break;
    case ActivityComment: verb = " commented on"; object = " cine"; break;
    case ActivityMention: verb = " mentioned"; break;
    default: return a.xml;
    }
    const auto link = [&](Id id) {
        const std::string name = call.userJson(id).value(QLatin1String("name")).toString().toStdString();
        return "<user id='" + std::to_string(id) + "'>" + htmlEscape(name.empty() ? "Someone" : name) + "</user>";
    };
    std::string whom;
    if (a.recipientId == reader)
        whom = *object ? " your" : " you";
    else
        whom = " " + link(a.recipientId) + (*object ? "'s" : "");
    std::string text = "<comment>" + link(a.actorId) + verb + whom + object;
    if (const std::string said = commentMarkupBody(a.xml); !said.empty())
        text += ": " + said;
    return text + "</comment>";
}

QJsonObject activityJson(CallContext& call, const ActivityRecord& a, Id reader)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(a.id)},
        {QStringLiteral("created_at"), q(a.createdAt)},
        {QStringLiteral("kinda"), a.kinda},
        {QStringLiteral("actor"), call.userJson(a.actorId)},
    };
    if (const std::string text = activityText(call, a, reader); !text.empty())
        json.insert(QStringLiteral("xml"), q(text));
    if (a.cineId) {
        if (const auto cine = call.store().cine(*a.cineId, call.tokenUser().value_or(0)))
            json.insert(QStringLiteral("kelmora"), call.cineJson(*cine));
    }
    return json;
}

void activity(CallContext& call, bool social)
{
    const auto user = call.requiredId("user_id");
    const auto upto = user ? call.id("upto_id") : std::nullopt;
    if (!user || call.failed())
        return;
    const int limit = call.limit(social ? 200 : 100, 200);
    const auto list = social ? call.store().socialActivity(*user, upto, limit)
                             : call.store().personalActivity(*user, upto, limit);
    QJsonArray acts;
    std::size_t bytes = 2;
    std::optional<Id> oldest;   // of the entries given or passed over: the next page starts below it
    const Id viewer = call.tokenUser().value_or(0);
    for (const ActivityRecord& a : list) {
        // What happened around a private cine is told only to someone who proves they may see it.
        if ((!a.cineId || call.store().canSee(*a.cineId, viewer)) && !appendWithinBound(acts, bytes, activityJson(call, a, *user)))
            break;
        oldest = a.id;
    }
    QJsonObject json{{QStringLiteral("acts"), acts}};
    if (oldest) {
        json.insert(QStringLiteral("activity_min"), idText(*oldest));
        json.insert(QStringLiteral("activity_max"), idText(list.front().id));
    }
    call.reply(json);
}

// The messages that show to viewer: a message that only sent a cine the viewer may not see (made private since it
// was sent, or sent by someone other than its creator) does not; one with words shows them without the cine.
std::vector<WallpostRecord> shownMessages(CallContext& call, std::vector<WallpostRecord> posts, Id viewer)
{
    std::erase_if(posts, [&](const WallpostRecord& post) {
        return post.text.empty() && post.cineId && !call.store().canSee(*post.cineId, viewer);
    });
    return posts;
}

// A message that only sends a cine is given as the cine, with its creator as the actor, and with the message's
// sender (who may have sent another person's cine) and time; one with words as the message, from its sender, with
// the cine it carries (when the viewer may see it) as "cine_id", as in a dialog.
QJsonObject messageJson(CallContext& call, const WallpostRecord& post, Id viewer)
{
    const bool showsCine = post.cineId && call.store().canSee(*post.cineId, viewer);
    if (showsCine && post.text.empty()) {
        if (const auto cine = call.store().cine(*post.cineId, viewer)) {
            return {{QStringLiteral("kelmora"), call.cineJson(*cine)},
                    {QStringLiteral("actor"), call.userJson(cine->userId)},
                    {QStringLiteral("id"), idText(post.id)},
                    {QStringLiteral("created_at"), q(post.createdAt)},
                    {QStringLiteral("user_id"), idText(post.userId)},
                    {QStringLiteral("user"), call.userJson(post.userId)}};
        }
    }
    QJsonObject json = CallContext::wallpostJson(post);
    json.insert(QStringLiteral("user"), call.userJson(post.userId));
    if (showsCine)
        json.insert(QStringLiteral("cine_id"), idText(*post.cineId));
    return json;
}

void getMessages(CallContext& call)
{
    const auto user = call.authenticate();
    const auto upto = user ? call.id("uptoId") : std::nullopt;
    if (!user || call.failed())
        return;
    QJsonArray messages;
    std::size_t bytes = 2;
    for (const WallpostRecord& post : shownMessages(call, call.store().messagesTo(*user, upto, call.limit(100, 200)), *user)) {
        if (!appendWithinBound(messages, bytes, messageJson(call, post, *user)))
            break;   // the app asks for the rest from the last message given
    }
    call.reply({{QStringLiteral("direct_messages"), messages}});
}

// The newest messages between the caller and another user, oldest first, as many as the list's bound holds; older
// ones are asked for from the first message given ("uptoId"), as getMessages pages from its last.
void getDialog(CallContext& call)
{
    const auto user = call.authenticate();
    const auto other = user ? call.requiredId("to_id") : std::nullopt;
    const auto upto = other ? call.id("uptoId") : std::nullopt;
    if (!other || call.failed())
        return;
    const auto posts = shownMessages(call, call.store().dialog(*user, *other, upto, 1000, KelmoraService::maxListBytes), *user);
    QJsonArray newestFirst;
    std::size_t bytes = 2;
    for (auto post = posts.rbegin(); post != posts.rend(); ++post) {
        QJsonObject json = CallContext::wallpostJson(*post);
        json.insert(QStringLiteral("comment_string_xml"), QString());
        if (post->cineId && call.store().canSee(*post->cineId, *user))
            json.insert(QStringLiteral("cine_id"), idText(*post->cineId));
        if (!appendWithinBound(newestFirst, bytes, json))
            break;
    }
    QJsonArray comments;
    for (qsizetype i = newestFirst.size(); i-- > 0;)
        comments.append(newestFirst.at(i));
    call.reply({{QStringLiteral("comments"), comments}});
}

void addWallpost(CallContext& call)
{
    const auto user = call.authenticate();
    const auto wall = user ? call.requiredId("wall_id") : std::nullopt;
    const auto cineId = wall ? call.id("cine_id") : std::nullopt;
    const auto localId = wall && !call.failed() ? localIdField(call) : std::nullopt;
    if (!localId)
        return;
    if (call.store().isBlocked(*wall, *user))
        return call.fail(403, "this user has blocked you");
    WallpostRecord post;
    post.wallId = *wall;
    post.userId = *user;
    post.text = call.text("comment_string");
    post.localId = *localId;
    if (cineId) {
        const auto cine = call.store().cine(*cineId);
        if (!cine || (cine->isPrivate && cine->userId != *user))
            return call.fail(404, "no such cine");
        post.cineId = cineId;
    }
    if (post.text.empty() && !post.cineId)
        return call.fail(400, "the message is empty");
    // A message sent again (its answer was lost) is answered with the one stored the first time.
    const auto id = call.store().addWallpost(post);
    if (!id) {
        if (ServiceStore::lastFailure() == Outcome::Conflict)
            return failKeyTaken(call);
        answerOutcome(call, ServiceStore::lastFailure(), "no such user");
        return;
    }
    call.reply({{QStringLiteral("wallpost"), QJsonObject{{QStringLiteral("id"), idText(*id)}}}});
}

void addManyWallposts(CallContext& call)
{
    const auto user = call.authenticate();
    const auto cineId = user ? call.requiredId("cine_id") : std::nullopt;
    if (!cineId)
        return;
    const auto cine = call.store().cine(*cineId);
    if (!cine || cine->userId != *user)
        return call.fail(404, "no such cine of this user");
    const auto walls = jsonArrayField(call, "wall_ids");
    if (!walls)
        return;
    // Every recipient is answered for: a recipient who has blocked the sender, or who does not exist, does not get
    // the cine, and the sender hears who did not. When nobody got it the send is refused with the reason.
    std::vector<Id> recipients = idsOf(*walls);
    std::erase(recipients, *user);
    std::sort(recipients.begin(), recipients.end());
    recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
    QJsonArray sent;
    QJsonArray skipped;
    std::vector<WallpostRecord> posts;
    for (Id wall : recipients) {
        if (call.store().isBlocked(wall, *user)) {
            skipped.append(idText(wall));
            continue;
        }
        WallpostRecord& post = posts.emplace_back();
        post.wallId = wall;
        post.userId = *user;
        post.cineId = cineId;
    }
    const size_t blockedCount = size_t(skipped.size());
    // Sent to all or to none: a send the disk cannot hold is refused whole, and sent again whole.
    if (const Outcome outcome = posts.empty() ? Outcome::Done : call.store().addWallposts(posts); outcome != Outcome::Done)
        return failWrite(call, outcome);
    for (const WallpostRecord& post : posts)
        (post.id ? sent : skipped).append(idText(post.wallId));
    if (sent.isEmpty() && !skipped.isEmpty()) {
        if (blockedCount == recipients.size())
            return call.fail(403, recipients.size() == 1 ? "this user has blocked you" : "every recipient has blocked you");
        return call.fail(blockedCount ? 403 : 404, "no recipient could get the cine: blocked or no such user");
    }
    call.reply({{QStringLiteral("sent_ids"), sent}, {QStringLiteral("skipped_ids"), skipped}});
}

void deleteWallpost(CallContext& call)
{
    const auto user = call.authenticate();
    const auto post = user ? call.requiredId("wallpost_id") : std::nullopt;
    if (post && answerOutcome(call, freeingSpace(call, [&] { return call.store().deleteWallpost(*post, *user); }),
                              "no such message of this user"))
        call.reply(empty);
}

// Settings and experiments

void showPushSettings(CallContext& call)
{
    const auto user = call.authenticate();
    if (!user)
        return;
    const PushSettingsRecord p = call.store().pushSettings(*user);
    call.reply({{QStringLiteral("fb_creations_enabled"), p.fbCreations},
                {QStringLiteral("likes_enabled"), p.likes},
                {QStringLiteral("reposts_enabled"), p.reposts},
                {QStringLiteral("comments_enabled"), p.comments},
                {QStringLiteral("follows_enabled"), p.follows}});
}

void updatePushSettings(CallContext& call)
{
    const auto user = call.authenticate();
    if (!user)
        return;
    const Outcome outcome = call.store().setPushSettings(*user, [&](PushSettingsRecord& p) {
        p.fbCreations = call.boolean("fb_creations_enabled").value_or(p.fbCreations);
        p.likes = call.boolean("likes_enabled").value_or(p.likes);
        p.reposts = call.boolean("reposts_enabled").value_or(p.reposts);
        p.comments = call.boolean("comments_enabled").value_or(p.comments);
        p.follows = call.boolean("follows_enabled").value_or(p.follows);
        p.notifications = call.boolean("notifications_enabled").value_or(p.notifications);
    });
    if (answerOutcome(call, outcome, "no such user"))
        call.reply(empty);
}

void activeExperiments(CallContext& call)
{
    call.reply({{QStringLiteral("experiments"), QJsonArray{QStringLiteral("ABExperimentPrivateMessaging")}}});
}

}

void registerServiceCalls(std::map<std::string, std::function<void(CallContext&)>>& calls)
{
    calls["createAccount"] = createAccount;
    calls["createAccountEmail"] = createAccountEmail;
    calls["loginAccountEmailWithMoreErrorCodes"] = loginAccountEmail;
    calls["logout"] = logout;
    calls["createAccountFacebook"] = [](CallContext& c) { createAccountSocial(c, true); };
    calls["createAccountTwitter"] = [](CallContext& c) { createAccountSocial(c, false); };
    calls["updateAccount"] = updateAccount;
    calls["userInfo"] = userInfo;
    calls["setPrivacy"] = setPrivacy;
    calls["block"] = block;

    calls["isFollowing"] = isFollowing;
    calls["follow"] = [](CallContext& c) { follow(c, true); };
    calls["unfollow"] = [](CallContext& c) { follow(c, false); };
    calls["followUsers"] = [](CallContext& c) { followMany(c, true); };
    calls["unfollowUsers"] = [](CallContext& c) { followMany(c, false); };
    calls["friends"] = [](CallContext& c) { friendsList(c, false); };
    calls["allFriends"] = [](CallContext& c) { friendsList(c, false); };
    calls["followers"] = [](CallContext& c) { friendsList(c, true); };
    calls["featuredUsers"] = featuredUsers;
    calls["userSuggestions"] = [](CallContext& c) { suggestions(c, "friends"); };
    calls["usersForCategory"] = [](CallContext& c) { suggestions(c, "friends"); };
    calls["selectedCategories"] = [](CallContext& c) {
        if (c.authenticate() && listField(c, "categories"))
            suggestions(c, "friends");
    };
    calls["findFriends"] = &foundFriends;
    calls["allFbFriends"] = [](CallContext& c) { friendsByIds(c, "fb_ids", "fb_id"); };
    calls["allTwFriends"] = [](CallContext& c) { friendsByIds(c, "tw_ids", "tw_id"); };
    calls["allEmailFriends"] = [](CallContext& c) { friendsByIds(c, "email_ids", "email"); };
    calls["searchUser"] = searchUser;
    calls["inviteFriends"] = contactsCall;
    calls["shareCineWithContacts"] = contactsCall;
    calls["addFriends"] = contactsCall;

    calls["new"] = newCine;
    calls["update"] = updateCine;
    calls["upload"] = uploadCine;
    calls["delete"] = deleteCine;
    calls["flag"] = flagCine;
    calls["show"] = showCine;
    calls["like"] = [](CallContext& c) { likeOrRepost(c, false, true); };
    calls["unlike"] = [](CallContext& c) { likeOrRepost(c, false, false); };
    calls["repost"] = [](CallContext& c) { likeOrRepost(c, true, true); };
    calls["unrepost"] = [](CallContext& c) { likeOrRepost(c, true, false); };
    calls["likers"] = [](CallContext& c) { likersList(c, false); };
    calls["reposters"] = [](CallContext& c) { likersList(c, true); };
    calls["addComment"] = addComment;
    calls["deleteComment"] = deleteComment;
    calls["likeComment"] = likeComment;
    for (const auto& [feedId, shape] : feedShapes())
        calls[feedId] = [id = feedId](CallContext& c) { feedCall(c, id); };
    calls["explore"] = explore;
    calls["getFeaturedSources"] = featuredSources;
    calls["trendingTagsMore"] = trendingTags;
    calls["updateSeenCines"] = updateSeenCines;

    calls["activity_personal"] = [](CallContext& c) { activity(c, false); };
    calls["activity_social"] = [](CallContext& c) { activity(c, true); };
    calls["getMessages"] = getMessages;
    calls["getDialog"] = getDialog;
    calls["addWallpost"] = addWallpost;
    calls["addManyWallposts"] = addManyWallposts;
    calls["deleteWallpost"] = deleteWallpost;

    calls["showPushSettings"] = showPushSettings;
    calls["updatePushSettings"] = updatePushSettings;
    calls["getActiveExperiments"] = activeExperiments;

    // The fields a call keeps or reads whole are held to their bounds before it runs.
    for (auto& [id, handler] : calls) {
        std::vector<const FieldBound*> bounds;
        for (const FieldBound& bound : fieldBounds) {
            if (id == bound.call)
                bounds.push_back(&bound);
        }
        if (bounds.empty())
            continue;
        handler = [run = std::move(handler), bounds = std::move(bounds)](CallContext& call) {
            if (std::all_of(bounds.begin(), bounds.end(), [&](const FieldBound* bound) { return withinBound(call, *bound); }))
                run(call);
        };
    }
}

}
