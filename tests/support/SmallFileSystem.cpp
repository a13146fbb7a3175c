/*
 * Mounts a size-limited tmpfs at its own temporary folder or over a given one, lets a test use up
 * all its room with one filler file, gives that room back by removing the file, and detaches the
 * mount on destruction.
 */
#include "tests/support/SmallFileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

SmallFileSystem::SmallFileSystem(int megabytes, const QString& over)
    : m_path(over.isEmpty() ? m_dir.path() : over)
{
    const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
    // With no folder given, the mount needs the temporary folder to exist; otherwise mounted()
    // stays false.
    m_mounted = (!over.isEmpty() || m_dir.isValid())
        && ::mount("kelmora-full", m_path.toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) == 0;
    m_error = m_mounted ? std::string() : std::string(std::strerror(errno));
}

SmallFileSystem::~SmallFileSystem()
{
    if (m_mounted)
        ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
}

void SmallFileSystem::fill()
{
    const int fd = ::open((path() + "/filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string block(64 * 1024, 'f');
    // Writes 64 KB blocks until one fails, then single bytes, so the room less than a block is
    // used too.
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    const std::string byte(1, 'f');
    while (fd >= 0 && ::write(fd, byte.data(), 1) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

// Removes the filler, freeing all the room fill() took.
void SmallFileSystem::makeRoom()
{
    ::unlink((path() + "/filler").toLocal8Bit().constData());
}
