#pragma once

#include <QString>

namespace media {

// A failure as a value: a domain, a code within it and a text for people. A default-made error is "no
// error". The media layer uses the domain "media" with the codes below; other layers bring their own.
struct MediaError {
    enum Code : int {
        None = 0,
        OpenFailed,       // the file is missing or unreadable
        NotAllowed,       // not a local QuickTime/MPEG-4 movie (or GIF where allowed): refused unread
        Corrupt,          // damaged or truncated data
        Unsupported,      // no decoder or encoder for the content
        InvalidArgument,  // the caller handed in something that cannot be written (size, time order)
        EncodeFailed,
        WriteFailed,
        Cancelled,
    };

    QString domain;
    int code = None;
    QString description;

    static MediaError make(int code, QString description, QString domain = QStringLiteral("media"))
    {
        return {std::move(domain), code, std::move(description)};
    }

    bool isError() const { return code != None; }
    explicit operator bool() const { return isError(); }
    friend bool operator==(const MediaError&, const MediaError&) = default;
};

}
