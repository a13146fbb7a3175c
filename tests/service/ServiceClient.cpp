#include "tests/service/ServiceClient.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>

Form operator+(Form form, const Form& more)
{
    for (const auto& [key, value] : more)
        form[key] = value;
    return form;
}

std::string fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

namespace {

ServiceReply replyOf(const httplib::Result& result)
{
    ServiceReply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.json = QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
    return reply;
}

}

ServiceReply ServiceClient::call(const std::string& callId, const Form& fields, const Form& files) const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : fields)
        items.push_back({name, value, "", ""});
    for (const auto& [name, content] : files)
        items.push_back({name, content, "movie.mov", "video/quicktime"});
    return replyOf(client.Post(("/" + callId + ".json").c_str(), {{"User-Agent", "gzip"}}, items));
}

ServiceReply ServiceClient::get(const std::string& path) const
{
    httplib::Client client("127.0.0.1", m_port);
    return replyOf(client.Get(path.c_str()));
}

Account ServiceClient::signUp(const std::string& email, const std::string& name, const std::string& password) const
{
    const ServiceReply reply = call("createAccountEmail", {{"email", email}, {"name", name}, {"password", password}});
    return {reply.json.value("id").toString().toStdString(), reply.json.value("kmr_token").toString().toStdString()};
}

std::string ServiceClient::publish(const Account& owner, const std::string& caption, const std::string& movie) const
{
    const ServiceReply made = call("new", {{"kmr_token", owner.token}});
    const std::string id = made.json.value("kelmora").toObject().value("id").toString().toStdString();
    if (made.status != 200 || id.empty())
        return {};
    const ServiceReply updated = call("update", owner.auth() + Form{{"id", id}, {"name", caption},
                                                                   {"name_xml", "<comment>" + caption + "</comment>"},
                                                                   {"description", ""}, {"private_cine", "0"},
                                                                   {"location", "{}"}});
    const ServiceReply uploaded = call("upload", Form{{"kmr_token", owner.token}, {"id", id}, {"numFrames", "30"},
                                                      {"fps", "30"}, {"displayRotation", "0"}, {"rect_x", "0"},
                                                      {"rect_y", "0"}, {"rect_width", "80"}, {"rect_height", "60"}},
                                       {{"upload", movie}});
    return updated.status == 200 && uploaded.status == 200 ? id : std::string();
}
