#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

// A file system of a few MB of its own (tmpfs) at a new folder or over a given one, unmounted when the test ends.
// Mounting needs the right to mount; a test skips itself when mounted() is false.
class SmallFileSystem {
public:
    explicit SmallFileSystem(int megabytes, const QString& over = QString());
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    std::string error() const { return m_error; }
    QString path() const { return m_path; }

    // Writes filler until the file system has no room left.
    void fill();
    void makeRoom();

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    std::string m_error;
};
