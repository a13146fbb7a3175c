#include "tests/service/ServiceClient.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// An upload's check is judged by the processor time and memory it uses. A service whose check may wait no time at
// all stands for a machine too busy to give the check any: the movie is not refused for it but answered 503 with
// Retry-After, and taken once the check can run. What FFmpeg cannot decode is still refused with the reason.
TEST(ServiceUploadCheck, AMovieIsRefusedForWhatItIsNeverForHowBusyTheMachineIs)
{
    // What the app renders: 6 s of 640 x 640 H.264 with AAC sound.
    const std::string movie = fileBytes(syntheticClip({.width = 640, .height = 640, .seconds = 6.0}));
    ASSERT_FALSE(movie.empty());
    struct Case {
        const char* name;
        QStringList arguments;
        std::string upload;
        int status;
        const char* error;
        bool retryAfter;
    };
    const Case cases[] = {
        {"a movie", {}, movie, 200, "", false},
        {"a movie on a machine that leaves its check no time", {"--movie-check-wait", "0"}, movie, 503,
         "the service is too busy to check the movie now", true},
        {"bytes that are no movie", {}, std::string(64 * 1024, 'x'), 400,
         "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess::Options options;
        options.extraArguments = c.arguments;
        ServiceProcess service(options);
        ASSERT_TRUE(service.start()) << qPrintable(service.log());
        const ServiceClient client(service.port());
        const Account ada = client.signUp("ada@example.com", "Ada");
        const std::string id =
            client.call("new", {{"kmr_token", ada.token}}).json.value("kelmora").toObject().value("id").toString().toStdString();
        ASSERT_FALSE(id.empty());
        const ServiceReply uploaded = client.call("upload", Form{{"kmr_token", ada.token}, {"id", id}}, {{"upload", c.upload}});
        EXPECT_EQ(uploaded.status, c.status) << uploaded.body;
        EXPECT_EQ(uploaded.json.value("error").toString().toStdString(), c.error);
        EXPECT_EQ(uploaded.retryAfter, c.retryAfter ? "1" : "");
        // A refused upload leaves its cine without a movie and no file behind (as its creator, the one who may
        // see a cine not yet published, is shown it).
        const ServiceReply shown = client.call("show", ada.auth() + Form{{"kelmora_id", id}});
        EXPECT_EQ(shown.json.value("kelmora").toObject().contains("path"), c.status == 200);
        EXPECT_EQ(QDir(service.dataDir() + "/uploads").entryList({"*.mov"}, QDir::Files | QDir::Hidden).size(),
                  c.status == 200 ? 1 : 0);
    }
}

}
