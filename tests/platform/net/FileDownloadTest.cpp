#include "platform/net/FileDownload.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QDir>
#include <QFile>

namespace {

struct Outcome final : net::HttpRequestDelegate {
    int reports = 0;
    void requestFinished(const std::shared_ptr<net::HttpRequest>&) override { ++reports; }
    void requestFailed(const std::shared_ptr<net::HttpRequest>&) override { ++reports; }
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileDownloadTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder = home() + "/cache";
        QDir().mkpath(folder);
        destination = folder + "/movie.mov";
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    std::shared_ptr<net::FileDownload> download(const QString& name)
    {
        auto request = net::FileDownload::make(QUrl(service.baseUrl() + "/" + name + ".mov"), destination);
        request->setDelegate(outcome);
        return request;
    }

    QStringList filesInFolder() const { return QDir(folder).entryList(QDir::Files); }

    FakeService service;
    QString folder;
    QString destination;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

}

TEST_F(FileDownloadTest, MovesTheBodyIntoPlaceOnlyForStatus200)
{
    struct Case { const char* name; FakeReply reply; bool replaced; };
    const QByteArray movie(200000, 'v');
    const Case cases[] = {
        {"missing", {404, "not here", "text/plain"}, false},
        {"moved", {304, {}}, false},
        {"dropped", FakeReply::drop(), false},
        {"movie", {200, movie, "video/quicktime"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route(c.name, c.reply);
        outcome->reports = 0;
        auto request = download(c.name);
        request->start();
        ASSERT_TRUE(runUntil([&] { return outcome->reports == 1; }));
        EXPECT_EQ(request->succeeded(), c.replaced);
        EXPECT_EQ(contents(destination), c.replaced ? movie : QByteArray("old"));
        EXPECT_EQ(filesInFolder(), QStringList{"movie.mov"});   // no temporary file left behind
        EXPECT_EQ(service.requests(c.name).first().method, "GET");
    }
}
