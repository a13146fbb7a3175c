/*
 * Fills an empty store with five people, their follows, eight cines with real movie files and
 * GIFs, likes, comments, two reposts and one wall message. Each cine goes through the same steps
 * in order: make its row, set its caption, write its movie into the uploads folder, make its GIF,
 * then attach the movie. Captions are dealt to the people in turn, so each person owns one or two
 * cines.
 */
#include "service/ServiceSeed.h"

#include "service/KelmoraService.h"
#include "service/MovieGif.h"
#include "service/ServiceSecurity.h"

#include "platform/media/MovieWriter.h"

#include <cmath>
#include <cstring>

namespace service {

namespace {

struct SeedPerson {
    const char* name;
    const char* description;
};

const SeedPerson people[] = {
    {"Ada Lindqvist", "Waves, steam and slow light."},
    {"Bruno Okafor", "Street corners that never stop moving."},
    {"Chloe Marchetti", "Coffee, rain, repeat."},
    {"Dev Raman", "Loops from the workshop."},
    {"Elin Sato", "Little things that breathe."},
};

const char* const captions[] = {
    "Morning tide #sea #loop", "Steam over the cup #coffee", "The lamp that flickers #night",
    "Leaves that will not settle #autumn", "Neon on wet stone #city #night", "Clockwork #workshop",
    "Candle in the window #night", "Fountain at noon #city",
};

// A few seconds of a still scene with one moving disc: what a cinemagraph looks like.
bool writeSyntheticCine(const std::string& path, int seed, std::string* error)
{
    // 36 frames at 12 fps make a three-second movie. The disc goes round exactly once, so frame 36
    // would equal frame 0 and the movie loops without a jump.
    const int width = 320, height = 240, frames = 36;
    media::WriterSettings settings;
    settings.size = QSize(width, height);
    settings.frameRate = 12;
    media::MediaError mediaError;
    auto writer = media::MovieWriter::create(QString::fromStdString(path), settings, &mediaError);
    if (!writer) {
        *error = "cannot write a seed movie";
        return false;
    }
    writer->startSession(media::MediaTime::zero());
    // The background tint depends on the seed, so each seed cine looks different; for example,
    // seed 3 gives 201.
    const int hue = (seed * 67) % 255;
    for (int i = 0; i < frames; ++i) {
        media::Frame frame = media::Frame::allocate(width, height);
        const double angle = 2 * M_PI * i / frames;
        // The disc's centre runs on an ellipse around the frame centre, 70 pixels wide and 50
        // high. At frame 9 the angle is π/2, which gives (160, 170).
        const int cx = width / 2 + int(70 * std::cos(angle)), cy = height / 2 + int(50 * std::sin(angle));
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int dx = x - cx, dy = y - cy;
                const bool disc = dx * dx + dy * dy < 26 * 26;
                const std::uint32_t r = disc ? 250 : std::uint32_t((hue + x / 3) % 256);
                const std::uint32_t g = disc ? 230 : std::uint32_t((y * 255) / height);
                const std::uint32_t b = disc ? 120 : std::uint32_t(255 - (hue + y / 4) % 256);
                // Each pixel is opaque: alpha 0xff in the top byte, then red, green and blue.
                row[x] = 0xff000000u | (r << 16) | (g << 8) | b;
            }
        }
        if (!writer->appendFrame(frame, media::MediaTime::make(i, 12))) {
            *error = "cannot encode a seed movie";
            return false;
        }
    }
    if (!writer->finish()) {
        *error = "cannot finish a seed movie";
        return false;
    }
    return true;
}

}

bool seedService(KelmoraService& service, std::string* error)
{
    ServiceStore& store = service.store();
    // An already seeded or used store is left as it is, and the call still reports success.
    if (store.userCount() > 0)
        return true;

    std::vector<Id> users;
    for (const SeedPerson& person : people) {
        NewUser user;
        user.name = person.name;
        user.description = person.description;
        // The password is random and never kept, so only its hash exists.
        user.passwordHash = hashPassword(randomHex(16));   // nobody can sign in as a seed person
        if (const auto id = store.createUser(user))
            users.push_back(*id);
    }
    // If any person could not be stored, seeding stops before anything else is made.
    if (users.size() != std::size(people)) {
        *error = "cannot store the seed people";
        return false;
    }
    for (size_t i = 0; i < users.size(); ++i) {
        for (size_t j = 0; j < users.size(); ++j) {
            // Follows are mutual except for pairs whose indexes add up to 3 or 6: (0,3), (1,2) and
            // (2,4).
            if (i != j && (i + j) % 3 != 0)
                store.follow(users[i], users[j]);
        }
    }

    std::vector<Id> cines;
    for (size_t i = 0; i < std::size(captions); ++i) {
        // With five people, caption 5 goes back to users[0].
        const Id owner = users[i % users.size()];
        const Id cineId = store.createCine(owner);
        CineMetadata metadata;
        metadata.name = captions[i];
        metadata.nameXml = std::string("<comment>") + htmlEscape(captions[i]) + "</comment>";
        metadata.location = "{}";
        store.updateCine(cineId, owner, metadata);
        MovieUpload upload;
        // The frame size, frame count and rate given here match what writeSyntheticCine writes.
        upload.movie = "c" + std::to_string(cineId) + "-" + randomHex(8) + ".mov";
        upload.width = 320;
        upload.height = 240;
        upload.numFrames = 36;
        upload.fps = 12;
        upload.hasRect = true;
        upload.rect[0] = 80;
        upload.rect[1] = 40;
        upload.rect[2] = 160;
        upload.rect[3] = 160;
        // A movie that fails stops seeding with error set, and the rows made so far stay in the
        // store.
        if (!writeSyntheticCine(service.uploadsDir() + "/" + upload.movie, int(i), error))
            return false;
        writeMovieGif(service.uploadsDir(), upload.movie);   // seeding waits for its few GIFs
        store.attachMovie(cineId, owner, upload, nullptr);
        cines.push_back(cineId);
    }

    const char* const remarks[] = {"So calm", "How did you make this?", "Love the light here", "Again and again"};
    for (size_t i = 0; i < cines.size(); ++i) {
        for (size_t j = 0; j < users.size(); ++j) {
            // A cine is liked by the people whose index has the same parity as its own; cine 0 is
            // liked by users 0, 2 and 4.
            if ((i + j) % 2 == 0)
                store.like(cines[i], users[j], true);
        }
        CommentRecord comment;
        comment.cineId = cines[i];
        // The commenter is the person after the owner, so no one comments on their own cine.
        comment.userId = users[(i + 1) % users.size()];
        comment.text = remarks[i % std::size(remarks)];
        comment.textXml = "<comment>" + comment.text + "</comment>";
        store.addComment(comment, {}, nullptr);
    }
    // Cine 0 (owned by users[0]) is reposted by users[2], and cine 3 (owned by users[3]) by
    // users[1].
    store.repost(cines[0], users[2], true);
    store.repost(cines[3], users[1], true);

    WallpostRecord message;
    message.wallId = users[0];
    message.userId = users[1];
    message.text = "Welcome to Kelmora!";
    store.addWallpost(message);
    return true;
}

}
