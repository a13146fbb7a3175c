#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace service {

class SqliteConnection;

using Id = std::int64_t;

// The most bytes of markup the app makes of a text of so many UTF-16 units: the text XML-escaped (at most 6 bytes a
// unit: "&quot;", "&#x27;") inside "<comment></comment>" (19 bytes), each mention "@name" turned into
// "<user id='ID'>name</user>": 37 bytes more with the longest id (19 digits), and at most one mention for each "@".
constexpr std::size_t markupBytesOf(int units)
{
    return 19 + std::size_t(units) * (6 + 37);
}

struct UserRecord {
    // The longest profile texts kept, in UTF-16 units: where the app's profile editor cuts them, far past what anyone
    // types there, yet short enough to keep a user's JSON small in every answer that names the user (a cine names up
    // to fourteen). A network's user id is a number of a few digits.
    static constexpr int maxNameUnits = 300;
    static constexpr int maxDescriptionUnits = 3000;
    static constexpr int maxWebsiteUnits = 500;
    static constexpr int maxNetworkIdUnits = 64;

    Id id = 0;
    std::string name;
    std::string email;
    std::string description;
    std::string website;
    std::string fbId;
    std::string twId;
    std::string picture;      // the stored picture's file name, empty without one
    std::string createdAt;    // "yyyy-MM-ddTHH:mm:ss+0000"
    bool isPrivate = false;
    bool verified = false;
    int friendsCount = 0;
    int followersCount = 0;
    int repostsCount = 0;
    int publicCreationsCount = 0;
    int allCreationsCount = 0;
};

// The fields of a new account; a password arrives already hashed.
struct NewUser {
    // The device the account was made on, as the app names it (32 hexadecimal digits, or a setting's text).
    static constexpr int maxPhoneIdUnits = 64;

    std::string name;
    std::optional<std::string> email;
    std::string passwordHash;
    std::string phoneId;
    std::optional<std::string> fbId;
    std::optional<std::string> twId;
    std::string description;
};

struct ProfileUpdate {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> website;
    std::optional<std::string> fbId;
    std::optional<std::string> twId;
    std::optional<std::string> picture;
};

struct CineRecord {
    Id id = 0;
    Id userId = 0;
    std::string name;
    std::string nameXml;
    std::string description;
    std::string location;      // JSON text of the place, "{}" without one
    std::string thirdPartyAppId;
    std::string thirdPartyAppName;
    std::string movie;         // the stored movie's file name; empty until uploaded
    std::string createdAt;
    bool isPrivate = false;
    int width = 0;
    int height = 0;
    int rotation = 0;
    int numFrames = 0;
    double fps = 0;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0};
    int likeCount = 0;
    int repostCount = 0;
    int commentCount = 0;
    std::int64_t version = 0;   // counts the changes of the cine, its likes, reposts and comments
    bool viewerKnown = false;   // the two flags below are about a known viewer
    bool likedByViewer = false;
    bool repostedByViewer = false;
    // A cine's JSON names its newest likers when it has at most this many likes.
    static constexpr int namedLikers = 10;
    // Those likers (newest first) when they were read with the cine; nullopt when they were not.
    std::optional<std::vector<Id>> recentLikerIds;
    // False for a feed's row, which holds only the id, creator, version and the viewer's flags.
    bool whole = true;
};

struct CineMetadata {
    // The app sets no bound on a caption; this is twice what it lets a comment have, and its markup is held as a
    // comment's. A cine's description (the app sends none) takes as many units, the app it came from (its id and
    // name) a name's, and its place (the JSON text of its city, country and venue) a description's.
    static constexpr int maxCaptionUnits = 2000;
    static constexpr std::size_t maxCaptionMarkupBytes = markupBytesOf(maxCaptionUnits);
    static constexpr int maxAppUnits = UserRecord::maxNameUnits;
    static constexpr int maxPlaceUnits = UserRecord::maxDescriptionUnits;

    std::string name;
    std::string nameXml;
    std::string description;
    bool isPrivate = false;
    std::string location;
    std::string thirdPartyAppId;
    std::string thirdPartyAppName;
};

struct MovieUpload {
    std::string movie;   // file name in the uploads folder
    int width = 0;
    int height = 0;
    int rotation = 0;
    int numFrames = 0;
    double fps = 0;
    bool hasRect = false;
    int rect[4] = {0, 0, 0, 0};
};

// An uploaded movie stored and waiting for its check, with what its upload said of it (its picture's size is the
// check's to find).
struct UncheckedMovie {
    Id cineId = 0;
    Id userId = 0;
    MovieUpload upload;
};

// What holds a cine's movie back: one waiting for its check, or the reason the check of its last upload refused it.
struct CineMovieState {
    bool checking = false;      // a movie of the cine waits for its check, or for its GIF and still (see movie)
    std::string refusal;        // empty: none
    bool unpublished = false;   // its first update has not come
    std::string movie;          // the movie waiting, if any
};

// One entry of a feed: the cine (not whole: what finds its JSON), the position the feed pages by, and who reposted
// it when it is a repost.
struct FeedEntry {
    CineRecord cine;
    Id tline = 0;
    std::optional<Id> reposterId;
};

enum class FeedKind {
    Everyone,        // public cines of everyone, newest first
    Home,            // the user's own posts and those of the people the user follows; while the user follows
                     // nobody (or for no user), every public cine and the user's own
    Posts,           // the user's creations the viewer may see, and the user's reposts of public cines
    Creations,       // the user's cines (private ones only for the user)
    PublicCreations,
    PrivateCreations,
    Likes,
    Reposts,
    Search,          // public cines whose caption holds the text
    Tagged,          // cines whose caption mentions the user (private ones only for those who may see them)
    AroundCine,      // public cines of the context cine's creator
};

struct FeedQuery {
    FeedKind kind = FeedKind::Everyone;
    Id viewerId = 0;            // whose liked and reposted flags are shown; 0 for none
    Id visibleTo = 0;           // the viewer whose token proved who they are: private cines show only to them
    Id userId = 0;
    bool viewerIsUser = false;  // the feed user proved who they are
    std::string text;
    Id cineId = 0;
    std::optional<Id> uptoTline;
    std::optional<Id> uptoCineId;
    int limit = 40;
};

struct CommentRecord {
    // The longest comment the app writes: its text is cut at 1000 UTF-16 units, and its markup is what such a text
    // can grow to. A longer comment did not come from the app and is refused.
    static constexpr int maxTextUnits = 1000;
    static constexpr std::size_t maxMarkupBytes = markupBytesOf(maxTextUnits);

    Id id = 0;
    Id cineId = 0;
    Id userId = 0;
    std::string text;
    std::string textXml;
    std::optional<Id> attachedCineId;
    std::string createdAt;
    // The key the writer's app made for the comment when it was posted; empty for none. Never shown to anyone.
    std::string localId;
    // Read with the comment: the attached cine exists and is public, so that anyone may be shown its id.
    bool attachedIsPublic = false;
};

// A key the app makes for a comment or message when the user posts it, so that sending it again (after an answer
// that was lost) gives the one stored the first time: at most this many letters, digits, "-" and "_".
constexpr std::size_t maxLocalIdLength = 64;

// The users a caption's or comment's markup mentions: "<user id='ID'>" (double quotes and spaces around "=" allowed).
std::vector<Id> mentionedUsers(const std::string& markup);

// The longest text a cine or people search takes, in UTF-16 units: the longest caption, where a tag the app
// searches for is found; no longer text can be in one.
constexpr int maxSearchUnits = CineMetadata::maxCaptionUnits;

// The processor time one search may take in the store. A search reads the pieces of its text from its index, and
// what it reads is bounded by the page it answers; but a text of few distinct pieces (one character repeated, or two
// in turn) over many texts that have them without holding it, which the pieces cannot tell apart, makes the index
// answer each of those texts in turn: such a search stops here. A build checked by the sanitizers runs the same
// reads many times slower, and gives them four times as long.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELMORA_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELMORA_SANITIZED_BUILD 1
#endif
#ifdef KELMORA_SANITIZED_BUILD
constexpr std::chrono::milliseconds searchBudget{200};
#else
constexpr std::chrono::milliseconds searchBudget{50};
#endif

// What SQLite did for one search, summed over every statement it ran (SQLite's statement counters): steps of its
// machine, steps of scans of whole tables, and sorts; and the pages of the database it read, those of the indexes'
// own reads inside a step included. Counted, not timed, so that the measure is the same however slowly the machine
// runs.
struct SearchWork {
    std::int64_t steps = 0;
    std::int64_t fullScanSteps = 0;
    std::int64_t sorts = 0;
    std::int64_t pages = 0;
};

// Thrown by a search that needed more processor time than searchBudget.
struct SearchTooCostly : std::runtime_error {
    SearchTooCostly() : std::runtime_error("the search needs more time than the service gives one") {}
};

// How long and how many keys of deleted comments and messages are kept (see ServiceStore::deleteComment): far past
// the app's resend of a post whose answer was lost (the next sync, at most half a minute on), and past any run of
// deletes a person makes.
constexpr std::int64_t deletedKeyLifetimeSeconds = 30 * 24 * 3600;
constexpr int deletedKeysPerWriter = 1000;

// What an activity entry says happened, as the app numbers it.
enum ActivityKind { ActivityComment = 1, ActivityFollow = 2, ActivityLike = 3, ActivityRepost = 5,
                    ActivityLikeComment = 10, ActivityMention = 11 };

struct ActivityRecord {
    Id id = 0;
    Id recipientId = 0;
    Id actorId = 0;
    int kinda = 0;
    std::optional<Id> cineId;
    std::string xml;
    std::string createdAt;
};

struct WallpostRecord {
    // A message is written in the comments' input bar, which cuts it as a comment; it has no markup.
    static constexpr int maxTextUnits = CommentRecord::maxTextUnits;

    Id id = 0;
    Id wallId = 0;
    Id userId = 0;
    std::string text;
    std::optional<Id> cineId;
    std::string createdAt;
    std::string localId;   // as a comment's
};

struct PushSettingsRecord {
    bool fbCreations = true;
    bool likes = true;
    bool reposts = true;
    bool comments = true;
    bool follows = true;
    bool notifications = true;
};

// What a write did. Busy, Full and Failed all mean that nothing was changed.
enum class Outcome { Done, NotFound, Forbidden, Conflict, Busy, Full, Failed };

// The service's storage: every SQL statement of the service lives in the store's files (ServiceStore.cpp for the
// connections and transactions, Store*.cpp for the calls, StoreSql.h for what they share). One SQLite file in WAL
// mode; each call takes a connection of a small pool, so calls from several threads read at once and write one
// after another. A write that answers Done has been committed.
class ServiceStore {
public:
    static std::unique_ptr<ServiceStore> open(const std::string& path, std::string* error);
    ~ServiceStore();

    // Accounts and tokens
    std::optional<Id> createUser(const NewUser& user);
    std::optional<UserRecord> user(Id id);
    std::optional<UserRecord> userByEmail(const std::string& email);
    std::optional<UserRecord> userByFacebookId(const std::string& fbId);
    std::optional<UserRecord> userByTwitterId(const std::string& twId);
    std::string passwordHash(Id userId);
    // Tokens expire after tokenLifetimeSeconds without use; each use renews them. Times are Unix seconds (0: now).
    static constexpr std::int64_t tokenLifetimeSeconds = 30 * 24 * 3600;
    bool addToken(Id userId, const std::string& digest, std::int64_t now = 0);
    // The user whose token has this SHA-256 digest, compared in constant time; nullopt for an unknown or expired
    // token. A use renews the token (at most once a minute, so that reads rarely write).
    std::optional<Id> userForTokenDigest(const std::string& digest, std::int64_t now = 0);
    // The same without renewing the token: never waits for the write turn. For a lookup that something waits on
    // and whose call renews the token once it runs (who sends an upload, learnt while its body waits).
    std::optional<Id> userForTokenDigestUnrenewed(const std::string& digest, std::int64_t now = 0);
    // Forgets a token (signing out): Done once no use of it is answered any more, NotFound when it was not known.
    Outcome revokeToken(const std::string& digest);
    Outcome updateProfile(Id userId, const ProfileUpdate& update, std::string* oldPicture);
    Outcome setPrivacy(Id userId, bool isPrivate);
    std::vector<UserRecord> searchUsers(const std::string& text, int limit);
    // How many of the creator's published private cines the creator sent the viewer.
    int privateCreationsSentTo(Id viewerId, Id creatorId);
    std::vector<UserRecord> usersByField(const std::string& field, const std::vector<std::string>& values, int limit);
    std::vector<UserRecord> popularUsers(Id exceptUserId, int limit);
    int userCount();

    // Follows and blocks
    Outcome follow(Id userId, Id otherId);
    Outcome unfollow(Id userId, Id otherId);
    // Follows (on) or unfollows each of others in one write, all or none: the user themselves, users who do not
    // exist and, to follow, users who blocked the user are passed over.
    Outcome followEach(Id userId, const std::vector<Id>& others, bool on);
    bool isFollowing(Id userId, Id otherId);
    std::vector<UserRecord> friends(Id userId, int limit);     // the people the user follows
    std::vector<UserRecord> followers(Id userId, int limit);
    Outcome block(Id userId, Id blockedId);
    bool isBlocked(Id byUserId, Id userId);

    // Cines
    // A new cine of the user's; with a local id, the one already made for that id if there is one.
    Id createCine(Id userId, const std::string& localId = {});
    std::optional<CineRecord> cine(Id id, Id viewerId = 0);
    Outcome updateCine(Id cineId, Id userId, const CineMetadata& metadata);
    // Attaches an uploaded movie; the first upload publishes the cine. oldMovie gets a replaced file's name.
    Outcome attachMovie(Id cineId, Id userId, const MovieUpload& upload, std::string* oldMovie);
    // Records a movie stored for the user's cine, to be attached once its check passes (attachCheckedMovie): it takes
    // the place of the cine's movie waiting for its check, whose file name goes to superseded, and of the refusal of
    // its last. NotFound when the cine is not the user's.
    Outcome addUncheckedMovie(Id cineId, Id userId, const MovieUpload& upload, std::string* superseded);
    // Attaches the user's movie whose check passed (width and height: its picture's, as the check found them) as
    // attachMovie does, and forgets its check; NotFound when its check is no longer recorded (a newer upload of its
    // cine took its place, or the cine was deleted). oldMovie gets the file name it replaced.
    Outcome attachCheckedMovie(Id userId, const std::string& movie, int width, int height, std::string* oldMovie);
    // Forgets the check of a movie it refused and keeps the reason for its cine until the cine's next upload;
    // NotFound when its check is no longer recorded.
    Outcome refuseMovie(const std::string& movie, const std::string& reason);
    // The movies waiting for their checks, in the order they came.
    std::vector<UncheckedMovie> uncheckedMovies();
    // Of the user's cine; nothing holds back a cine not the user's.
    CineMovieState movieState(Id cineId, Id userId);
    // unchecked (if given) gets the file name of the cine's movie that was waiting for its check, if any.
    Outcome deleteCine(Id cineId, Id userId, std::string* movie, std::string* unchecked = nullptr);
    Outcome flagCine(Id cineId, Id userId);
    std::vector<FeedEntry> feed(const FeedQuery& query);
    std::vector<UserRecord> likers(Id cineId, int limit);
    std::vector<Id> namedLikerIds(Id cineId);   // the newest CineRecord::namedLikers, newest first
    std::vector<UserRecord> reposters(Id cineId, int limit);
    // The hashtags of the newest public cines' captions that have any, each cine's as one text (see captionTags).
    std::vector<std::string> recentTags(int limit);
    bool movieExists(const std::string& fileName);
    // The file names of every movie attached to a cine, each with its cine's creator.
    std::map<std::string, Id> storedMovies();
    // True when the cine exists and viewerId (0: no one signed in) may see it: a public cine, or a private one of
    // the viewer's own or sent to the viewer.
    bool canSee(Id cineId, Id viewerId);
    // Whether a comment of the cine attaches a private cine.
    bool commentsAttachPrivateCine(Id cineId);

    // Likes, reposts, comments
    // When done, *after (if given) is the cine as the change left it, seen by userId.
    Outcome like(Id cineId, Id userId, bool on, std::optional<CineRecord>* after = nullptr);
    Outcome repost(Id cineId, Id userId, bool on, std::optional<CineRecord>* after = nullptr);
    // The cine must be visible to the writer (see canSee), and so must the cine attached; id gets the new comment's
    // id. A comment with a local id the writer already gave a comment is that comment sent again: Done with its id
    // when it is on the same cine with the same text (nothing changes), Conflict when the key names another comment.
    Outcome addComment(const CommentRecord& comment, const std::vector<Id>& mentioned, Id* id);
    // A deleted comment's or message's key is kept deletedKeyLifetimeSeconds (now: Unix seconds, 0 for now), and
    // of each writer's keys of a kind only the newest deletedKeysPerWriter.
    Outcome deleteComment(Id cineId, Id commentId, Id userId, std::int64_t now = 0);
    Outcome likeComment(Id commentId, Id userId);
    // Oldest first: the newest `limit` comments of a cine, and of those only the newest whose text and markup
    // together take at most maxBytes (the newest one always).
    std::vector<CommentRecord> comments(Id cineId, int limit, std::size_t maxBytes = SIZE_MAX);

    // Activity and messages
    std::vector<ActivityRecord> personalActivity(Id userId, std::optional<Id> uptoId, int limit);
    std::vector<ActivityRecord> socialActivity(Id userId, std::optional<Id> uptoId, int limit);
    // The new message's id; with a local id the writer already gave a message, that message sent again: its id when
    // it is to the same user with the same text (nothing changes), else nullopt with lastFailure() Conflict.
    std::optional<Id> addWallpost(const WallpostRecord& post);
    // Adds the posts in one write, all or none, each post's id set (0 for a wall whose user does not exist).
    Outcome addWallposts(std::vector<WallpostRecord>& posts);
    Outcome deleteWallpost(Id postId, Id userId, std::int64_t now = 0);
    std::vector<WallpostRecord> messagesTo(Id userId, std::optional<Id> uptoId, int limit);
    // Oldest first: the newest `limit` messages between two users (older than uptoId when given), and of those only
    // the newest whose texts together take at most maxBytes (the newest one always).
    std::vector<WallpostRecord> dialog(Id userId, Id otherId, std::optional<Id> uptoId, int limit,
                                       std::size_t maxBytes = SIZE_MAX);
    // True when the cine was sent to the user in a message.
    bool receivedCine(Id cineId, Id userId);

    // Push settings
    PushSettingsRecord pushSettings(Id userId);
    Outcome setPushSettings(Id userId, const std::function<void(PushSettingsRecord&)>& change);

    // Changes whenever the user's record or counts may have changed.
    std::uint64_t userVersion(Id userId);
    // True when every user listed is still at the version given.
    bool usersAt(const std::vector<std::pair<Id, std::uint64_t>>& versions);

    // True when SQLite finds the database file sound.
    bool integrityCheck();

    // How long a write waits for the database's lock, held by another process, before it answers Busy.
    static double busyWaitSeconds();
    // What the last write of this thread answered: why a write that answered a failure (or nullopt, or 0) changed
    // nothing (NotFound, Busy, Full, Failed...).
    static Outcome lastFailure();
    // What the last search (a cine search of feed(), or searchUsers) of this thread read.
    static SearchWork lastSearchWork();

    // Runs fn inside one write transaction on one connection, for bulk loading (seeding, benchmarks).
    bool bulk(const std::function<void(ServiceStore&)>& fn);

private:
    class Lease;
    class UserChange;
    // Runs change inside one write transaction on the writer's connection, with the write turn held, and commits it
    // when change answers Done; any other answer (or a failed commit) rolls it back and is returned. The cached
    // records of changedUsers are forgotten when it ends, however it ends.
    Outcome write(const std::function<Outcome(SqliteConnection&)>& change, std::vector<Id> changedUsers = {});
    // Inside a write: tells recipient that actor did something; nothing for a recipient that does not exist or
    // that blocked the actor. The notice of a comment names the comment, whose markup it shows.
    // Takes away what deleted cines left (their reposts, likes and notices), a batch per write; false when a write
    // failed (what is left is taken away at the next delete or open).
    bool removeLeftovers();
    // Gives the reposts of a cine whose privacy changed the cine's privacy, a batch per write.
    bool followPrivacy(Id cineId);
    bool addActivity(SqliteConnection& db, Id recipient, Id actor, int kinda, std::optional<Id> cineId = std::nullopt,
                     std::optional<Id> commentId = std::nullopt);
    // Inside a write: one follow made or undone, one message added (its id set); NotFound for a user who does not
    // exist.
    Outcome followIn(SqliteConnection& db, Id userId, Id otherId);
    Outcome unfollowIn(SqliteConnection& db, Id userId, Id otherId);
    Outcome wallpostIn(SqliteConnection& db, WallpostRecord& post);
    // The turn to write. A mutex lets a thread that writes again and again take it back before a waiting thread
    // wakes: the log's restart (which waits for the turn once in a while) asks for it first in line.
    std::unique_lock<std::mutex> writeTurn();
    std::unique_lock<std::mutex> writeTurnFirstInLine();
    void forgetUsers(const std::vector<Id>& ids);
    explicit ServiceStore(std::string path);
    // A new connection with the store's settings; nullptr (with error set) when it cannot be opened.
    std::unique_ptr<SqliteConnection> connect(std::string* error);
    Lease acquire();
    std::optional<Id> tokenUser(const std::string& digest, std::int64_t now, bool noteUse);
    // The connection every write (with the write turn held) goes through: the pages it wrote stay in its cache,
    // where a pool connection would find its cache dropped after any other connection's write.
    Lease writer();
    void release(std::unique_ptr<SqliteConnection> connection, bool leased = true);

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Pool connections lent out, and whether new reads wait (while the log starts over: see restartLog).
    int m_leased = 0;
    bool m_readsHeld = false;
    std::condition_variable m_drained;
    // Writers of this process take turns here rather than in SQLite, whose lock waits in sleeps of up to 100 ms;
    // while the turn is asked for first in line, other writers wait at the gate.
    std::mutex m_writeMutex;
    std::atomic<bool> m_turnAsked{false};
    std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
    std::unique_ptr<SqliteConnection> m_writer;
    // The id of the next like, one more than every id given before (read once when the store opens; used and
    // advanced only with the write turn held).
    Id m_nextLikeId = 1;
    // The same for activities.
    Id m_nextActivityId = 1;

    // Checkpoints run on a thread and a connection of their own, never inside a write: commits only note how
    // long the log has grown (walCommitted) and wake the thread when it is long enough.
    static int walCommitted(void* store, sqlite3* db, const char* name, int frames);
    void checkpointLoop();
    // Copies what is left of the log into the database and starts the log over, with the write turn held and new
    // reads waiting until the reads under way (of older snapshots) have ended, for at most drain; false when they
    // did not end in time or the copy failed.
    bool restartLog(std::chrono::milliseconds drain, int* logFrames, int* checkpointed);
    // Called by a write before it takes the turn: when the copy due a whole batch of pages ago has not been made,
    // waits (without the turn) for the checkpoint thread's round to end, so that the log's length is bounded by
    // the copies and not by how much time the checkpoint thread gets.
    void waitForCheckpointer();
    std::unique_ptr<SqliteConnection> m_checkpointDb;
    std::thread m_checkpointer;
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    std::atomic<int> m_walFrames{0};      // the log's length at the last commit since the last copy, else 0
    std::atomic<int> m_lastLogFrames{0};  // the log's length at the last commit
    std::atomic<int> m_copyAt{0};         // the length at which the next copy is due
    std::uint64_t m_rounds = 0;           // rounds of the checkpoint thread ended (with m_checkpointMutex held)
    bool m_inRound = false;               // a round is under way (changed with m_checkpointMutex held)
    std::condition_variable m_roundEnded;
    bool m_closing = false;

    // Users as user() read them, counts included: feeds name the same creators again and again. A write that
    // changes a user's record or counts forgets that user when it ends; the generation keeps a read that began
    // before such a write from storing what it read.
    std::mutex m_usersMutex;
    std::unordered_map<Id, UserRecord> m_users;
    std::uint64_t m_usersGeneration = 0;
    std::unordered_map<Id, std::uint64_t> m_userVersions;   // the generation of each user's last change
    std::uint64_t m_versionFloor = 0;                        // the version of users not in m_userVersions
    std::uint64_t versionOf(Id userId) const;
    void keepUser(const UserRecord& user);   // with m_usersMutex held
    // Reads a user the answer to a write will name into m_users, on the writer's connection (its cache is warm;
    // a read on the pool after the write would find its cache emptied by the write itself). With the turn held.
    void readUserAhead(SqliteConnection& db, Id id);
    // Tokens by digest: the user and the time (Unix seconds) the token was last known to be in use.
    std::unordered_map<std::string, std::pair<Id, std::int64_t>> m_tokens;
    // Counts the tokens revoked: a read of a token that began before a revocation does not keep what it read.
    std::uint64_t m_tokensRevoked = 0;
};

// The time now as the service writes dates: "yyyy-MM-ddTHH:mm:ss+0000".
std::string serviceNow();

}
