/*
 * Drives the HTTP request layer against a local fake service: each test builds requests, calls
 * start() and runs the app's event loop with runUntil until the delegate has reported. The
 * Recorder delegate counts finished and failed reports and tallies the upload size and the bytes
 * sent, and the fixture's post() aims a form request at "<callId>.json" on the fake service with
 * that recorder attached. The tests cover multipart bodies, statuses versus transport failures,
 * Retry-After parsing, time-outs, cancellation, background expiry, a queue's concurrency limit and
 * the https rewrite for non-loopback hosts. Time-outs are reached by moving the app clock with
 * advance(), not by real waiting.
 */
#include "platform/base/BackgroundTasks.h"
#include "platform/net/FileDownload.h"
#include "platform/net/FormRequest.h"
#include "platform/net/Loopback.h"
#include "platform/net/RequestQueue.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include <optional>
#include <vector>

namespace {

// Records what a request reports.
struct Recorder final : net::HttpRequestDelegate {
    int finished = 0;
    int failed = 0;
    qint64 uploadSize = 0;
    qint64 sentBytes = 0;
    // Becomes true if any didSendBytes report arrives while no upload size has been added yet;
    // ReportsTheUploadSizeBeforeTheBytesSent expects it to stay false.
    bool sentBeforeSizeKnown = false;

    void requestFinished(const std::shared_ptr<net::HttpRequest>&) override { ++finished; }
    void requestFailed(const std::shared_ptr<net::HttpRequest>&) override { ++failed; }
    // Summed, not assigned, so a size given in more than one report still adds up to the whole
    // body.
    void incrementUploadSizeBy(const std::shared_ptr<net::HttpRequest>&, qint64 amount) override { uploadSize += amount; }
    void didSendBytes(const std::shared_ptr<net::HttpRequest>&, qint64 amount) override
    {
        // Latches: once one report came too early, later ones cannot clear it.
        sentBeforeSizeKnown = sentBeforeSizeKnown || uploadSize == 0;
        sentBytes += amount;
    }
    // Tests wait for this to reach 1, since a request is expected to report once, either finished
    // or failed.
    int reports() const { return finished + failed; }
};

class HttpRequestTest : public AppTest {
protected:
    // Reads the current recorder when called, so tests that replace the recorder must do so before
    // calling post(). The request is only built here, not started.
    std::shared_ptr<net::FormRequest> post(const QString& callId)
    {
        auto request = net::FormRequest::make(QUrl(service.baseUrl() + "/" + callId + ".json"));
        request->setDelegate(recorder);
        return request;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. Returns the full path for setFile().
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(home() + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    FakeService service;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}

TEST_F(HttpRequestTest, SendsTextAndFilePartsWithTheirHeaders)
{
    service.route("upload", {200, R"({"ok":true})"});
    const QByteArray movie(70000, 'm');
    auto request = post("upload");
    request->setField("name", "Zoë & co");
    // Setting a field name a second time replaces its value rather than adding a second part; the
    // check at 348 expects only the later value.
    request->setField("name", "Zoë & friends");   // replaces
    request->setField("empty", "");
    // A name holding a quote and CR LF must not end the part header and start a new one: the
    // service is expected to see it percent-encoded (350) and no X-Injected header (351).
    request->setField("evil\"\r\nX-Injected: 1", "v");
    // The part's content type follows the file: "clip.mov" is sent as video/quicktime, and "blob",
    // with no extension, as application/octet-stream.
    request->setFile("upload", writeFile("clip.mov", movie));
    request->setFile("raw", writeFile("blob", "xyz"));
    request->addRequestHeader("User-Agent", "gzip");
    request->start();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));

    EXPECT_EQ(recorder->finished, 1);
    EXPECT_TRUE(request->succeeded());
    EXPECT_EQ(request->responseData(), R"({"ok":true})");
    const auto sent = service.requests("upload");
    ASSERT_EQ(sent.size(), 1);
    const RecordedRequest& r = sent.first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_TRUE(r.multipartValid);
    EXPECT_EQ(r.header("User-Agent"), "gzip");
    EXPECT_EQ(r.fields.value("name"), "Zoë & friends");
    EXPECT_TRUE(r.fields.contains("empty"));
    EXPECT_EQ(r.fields.value("evil%22%0D%0AX-Injected: 1"), "v");
    EXPECT_FALSE(r.headers.contains("x-injected"));
    ASSERT_EQ(r.files.size(), 2);
    EXPECT_EQ(r.files.value("upload").fileName, "clip.mov");
    EXPECT_EQ(r.files.value("upload").contentType, "video/quicktime");
    EXPECT_EQ(r.files.value("upload").data, movie);
    EXPECT_EQ(r.files.value("raw").fileName, "blob");
    EXPECT_EQ(r.files.value("raw").contentType, "application/octet-stream");
}

TEST_F(HttpRequestTest, AFormWithoutPartsIsStillMultipart)
{
    service.route("new", {200, "{}"});
    auto request = post("new");
    request->start();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
    EXPECT_TRUE(request->succeeded());
    ASSERT_EQ(service.requests("new").size(), 1);
    EXPECT_TRUE(service.requests("new").first().multipartValid);
    // Even with no fields or files, the body is framed as multipart with a boundary in the content
    // type.
    EXPECT_TRUE(service.requests("new").first().contentType.startsWith("multipart/form-data; boundary="));
}

TEST_F(HttpRequestTest, SeparatesResponsesFromTransportFailures)
{
    // Any HTTP answer, 404 and 500 included, counts as finished with Error::None; only a dropped
    // connection fails, with status 0 and a Network error. succeeded() requires exactly 200, so
    // "created" (201) finishes but does not succeed.
    struct Case { const char* name; FakeReply reply; bool finished; int status; net::HttpRequest::Error error; };
    const Case cases[] = {
        {"ok", {200, "[1]"}, true, 200, net::HttpRequest::Error::None},
        {"created", {201, "{}"}, true, 201, net::HttpRequest::Error::None},
        {"missing", {404, "nope"}, true, 404, net::HttpRequest::Error::None},
        {"broken", {500, ""}, true, 500, net::HttpRequest::Error::None},
        {"dropped", FakeReply::drop(), false, 0, net::HttpRequest::Error::Network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route(c.name, c.reply);
        // A fresh recorder per case keeps each case's counts starting at zero; post() attaches it.
        recorder = std::make_shared<Recorder>();
        auto request = post(c.name);
        request->start();
        ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
        EXPECT_EQ(recorder->finished, c.finished ? 1 : 0);
        EXPECT_EQ(request->responseStatusCode(), c.status);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->succeeded(), c.status == 200);
        EXPECT_TRUE(request->isFinished());
    }
}

// A busy service's answer says when to ask again, in seconds or as a date: the request hands the wait up. What cannot
// be read is no wait, a date gone by is none to wait, and a wait past a day is a day.
TEST_F(HttpRequestTest, HandsUpTheWaitARetryAfterAsksFor)
{
    const QDateTime now = base::currentDateTime();
    // The C locale keeps day and month names in English whatever the machine's locale, as an HTTP
    // date needs.
    const auto date = [&](qint64 seconds) {
        return QLocale::c().toString(now.addSecs(seconds), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    };
    struct Case { QByteArray retryAfter; std::optional<double> wait; };
    // Worked cases: "86401" is clamped to a day, 86400; a numeral too large for any integer is
    // clamped the same way; a date 90 s ahead gives 90 and one 90 s past gives 0; a word, a
    // negative or a fraction give no wait.
    const Case cases[] = {
        {"1", 1.0}, {"120", 120.0}, {"0", 0.0}, {date(90), 90.0}, {date(-90), 0.0},
        {"86401", 86400.0}, {"99999999999999999999", 86400.0},
        {"soon", std::nullopt}, {"-5", std::nullopt}, {"1.5", std::nullopt}, {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter.toStdString());
        FakeReply busy {429, R"({"error":"busy"})"};
        // An empty value stands for no Retry-After header at all, so the header lookup at 422 is
        // then expected to return empty.
        if (!c.retryAfter.isEmpty())
            busy.headers = {{"Retry-After", c.retryAfter}};
        service.route("busy", busy);
        recorder = std::make_shared<Recorder>();
        auto request = post("busy");
        request->start();
        ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
        EXPECT_EQ(request->responseStatusCode(), 429);
        // The header was sent as "Retry-After" and is looked up in lower case, so the lookup is
        // expected to ignore case.
        EXPECT_EQ(request->responseHeader("retry-after"), c.retryAfter);
        EXPECT_EQ(request->retryAfterSeconds(), c.wait);
    }
}

TEST_F(HttpRequestTest, ARefusedConnectionFailsWithoutStatus)
{
    const QString url = service.baseUrl() + "/like.json";
    // Stopping the service before start() leaves nothing listening, so the connection is refused
    // and no HTTP status exists.
    service.stop();
    auto request = net::FormRequest::make(QUrl(url));
    request->setDelegate(recorder);
    request->start();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(request->responseStatusCode(), 0);
    EXPECT_EQ(request->error(), net::HttpRequest::Error::Network);
}

// A fake service that stops, as at the end of a test, ends the transfers to it as a broken connection does and
// leaves those to another service under way: none is left running, to wait for a time-out on a clock gone with
// its test while every later wait for an idle app waits for it.
TEST_F(HttpRequestTest, AFakeServiceThatStopsEndsTheTransfersToItAndNoOthers)
{
    FakeService other;
    service.route("slow", FakeReply::hold(200, "{}"));
    other.route("slow", FakeReply::hold(200, "{}"));
    auto stopped = post("slow");
    auto carriesOn = net::FormRequest::make(QUrl(other.baseUrl() + "/slow.json"));
    auto otherRecorder = std::make_shared<Recorder>();
    carriesOn->setDelegate(otherRecorder);
    stopped->start();
    carriesOn->start();
    // Both transfers must be held at their services before one stops; otherwise the stop could
    // come before the request arrived and the test would show nothing.
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 1 && other.pending("slow") == 1; }));
    service.stop();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; })) << "the transfer to the stopped service runs on";
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(stopped->error(), net::HttpRequest::Error::Network);
    other.release();
    ASSERT_TRUE(runUntil([&] { return otherRecorder->reports() == 1; })) << "the transfer to the other service was cut";
    EXPECT_TRUE(carriesOn->succeeded());
}

TEST_F(HttpRequestTest, AnUnreadableFileFailsAfterStartReturns)
{
    auto request = post("upload");
    request->setFile("upload", home() + "/missing.mov");
    request->start();
    // The missing file is not reported from inside start(): the failure comes later, from the
    // event loop, so a delegate never hears of it before start() returns.
    EXPECT_EQ(recorder->reports(), 0);
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(request->error(), net::HttpRequest::Error::Body);
    // The body fails before anything is sent, so the service records no request at all.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(HttpRequestTest, TimesOutOnTheAppClockAfterSilence)
{
    service.route("slow", FakeReply::hold());
    auto request = post("slow");
    request->setTimeOutSeconds(20);
    request->start();
    // The network thread reports the body sent at its own pace, and a report restarts the time-out: the clock
    // moves only once the whole body is reported sent, else a report seen late would move the time-out on.
    ASSERT_TRUE(runUntil([&] {
        return service.pending("slow") == 1 && recorder->uploadSize > 0 && recorder->sentBytes == recorder->uploadSize;
    }));
    // Delivers any report still queued, so that it cannot restart the time-out after the clock has
    // moved.
    processEvents();
    // With a 20 s time-out, 19.5 s of silence must not end the request; one more second (20.5 s in
    // all) must.
    advance(19.5);
    EXPECT_EQ(recorder->reports(), 0);
    advance(1);
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(request->error(), net::HttpRequest::Error::TimedOut);
    EXPECT_EQ(request->responseStatusCode(), 0);
    // Lets the held reply go so the fake service is not left with a pending request.
    service.release();
}

TEST_F(HttpRequestTest, CancelReportsNothingAndKeepsNoBody)
{
    service.route("slow", FakeReply::hold(200, "{}"));
    const QString destination = home() + "/movie.mov";
    const std::shared_ptr<net::HttpRequest> requests[] = {
        post("slow"), net::FileDownload::make(QUrl(service.baseUrl() + "/slow.mov"), destination)};
    // post() attaches the recorder to the form request; the download gets it here, so both
    // requests report to the same recorder.
    requests[1]->setDelegate(recorder);
    for (const auto& request : requests)
        request->start();
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 2; }));
    for (const auto& request : requests) {
        request->cancel();
        EXPECT_TRUE(request->isCancelled());
        // Cancelling detaches the delegate, which is why nothing can be reported afterwards.
        EXPECT_EQ(request->delegate(), nullptr);
    }
    service.release();
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));
    // Moving the clock a minute on passes any time-out, showing a cancelled request stays silent
    // even then.
    advance(60);
    EXPECT_EQ(recorder->reports(), 0);
    EXPECT_FALSE(requests[0]->succeeded());
    EXPECT_TRUE(requests[0]->responseData().isEmpty());
    // The download's destination did not exist before and is never created, since its body is not
    // kept.
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(HttpRequestTest, ReportsTheUploadSizeBeforeTheBytesSent)
{
    service.route("upload", {200, "{}"});
    auto request = post("upload");
    request->setField("id", "42");
    request->setFile("upload", writeFile("big.mov", QByteArray(300000, 'x')));
    request->start();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
    EXPECT_FALSE(recorder->sentBeforeSizeKnown);
    // Larger than the file alone because the field and the multipart framing count as upload too.
    EXPECT_GT(recorder->uploadSize, 300000);   // the file and the multipart framing
    EXPECT_EQ(recorder->sentBytes, recorder->uploadSize);
}

TEST_F(HttpRequestTest, ABackgroundRequestFailsWhenItsTimeRunsOut)
{
    service.route("slow", FakeReply::hold());
    const int before = base::BackgroundTasks::activeCount();
    auto foreground = post("slow");
    foreground->start();
    // A request registers a background task only when set to continue in the background.
    EXPECT_EQ(base::BackgroundTasks::activeCount(), before);
    auto background = post("slow");
    background->setContinuesInBackground(true);
    background->start();
    EXPECT_EQ(base::BackgroundTasks::activeCount(), before + 1);
    ASSERT_TRUE(runUntil([&] { return service.pending("slow") == 2; }));

    // Expiring background time fails only the request that holds a task; the foreground one still
    // runs and is cancelled by hand.
    base::BackgroundTasks::expireAll();
    ASSERT_TRUE(runUntil([&] { return recorder->reports() == 1; }));
    EXPECT_EQ(background->error(), net::HttpRequest::Error::BackgroundExpired);
    EXPECT_FALSE(foreground->isFinished());
    foreground->cancel();
    service.release();
}

TEST(RequestQueue, RunsAtMostItsLimitAndCanCancelEverything)
{
    FakeService service;
    service.route("slow", FakeReply::hold(200, "{}"));
    net::RequestQueue queue(2);
    auto recorder = std::make_shared<Recorder>();
    std::vector<std::shared_ptr<net::FormRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(net::FormRequest::make(QUrl(service.baseUrl() + "/slow.json")));
        requests.back()->setDelegate(recorder);
        queue.addRequest(requests.back());
    }
    // With a limit of 2, five added requests give two running and three waiting; operationCount
    // counts both.
    EXPECT_EQ(queue.runningCount(), 2);
    EXPECT_EQ(queue.operationCount(), 5);
    ASSERT_TRUE(runUntil([&] { return service.pending() == 2; }));

    service.release();
    // Once the first two finish, the queue starts the next two, so the service again holds two
    // pending.
    ASSERT_TRUE(runUntil([&] { return recorder->finished == 2 && service.pending() == 2; }));
    EXPECT_EQ(queue.operationCount(), 3);

    // Cancelling everything cancels the running and waiting requests alike, which is why requests
    // 2 to 4 are all cancelled.
    queue.cancelAllOperations();
    EXPECT_EQ(queue.operationCount(), 0);
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(requests[i]->isCancelled());
    service.release();
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0; }));
    // Four went out, two before and two after the first release; the fifth was cancelled while
    // waiting. maxPending shows the limit of two was never passed.
    EXPECT_EQ(service.requests("slow").size(), 4);   // the fifth never went out
    EXPECT_EQ(service.maxPending(), 2);

    service.route("fast", {200, "{}"});
    auto again = net::FormRequest::make(QUrl(service.baseUrl() + "/fast.json"));
    again->setDelegate(recorder);
    // The queue keeps working after cancelAllOperations and runs a newly added request.
    queue.addRequest(again);
    ASSERT_TRUE(runUntil([&] { return recorder->finished == 3; }));
    EXPECT_EQ(recorder->failed, 0);
}

TEST(Loopback, PlainHttpOnlyStaysForLoopbackHosts)
{
    struct Case { const char* url; const char* expected; };
    const Case cases[] = {
        {"http://127.0.0.1:8080/a.json", "http://127.0.0.1:8080/a.json"},
        {"http://127.8.9.10/a.json", "http://127.8.9.10/a.json"},
        {"http://localhost/a.json", "http://localhost/a.json"},
        {"http://[::1]:9/a.json", "http://[::1]:9/a.json"},
        {"http://example.com/a.json", "https://example.com/a.json"},
        {"http://127.0.0.1.example.com/a.json", "https://127.0.0.1.example.com/a.json"},
        {"http://localhost.example.com/a.json", "https://localhost.example.com/a.json"},
        {"http://10.0.0.1:8000/a.json", "https://10.0.0.1:8000/a.json"},
        {"https://example.com/a.json", "https://example.com/a.json"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::requireHttpsUnlessLoopback(QUrl(c.url)).toString(), c.expected) << c.url;
}
