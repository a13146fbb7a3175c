// kelmora-movie: the local service's reader of uploaded movies, run by the service in a child process of its own (at
// the lowest priority, held to a cap of memory and processor time) so that the service never reads a movie itself.
//
//     kelmora-movie check <movie>          reads the movie as its GIF will be read; prints "<width> <height>" of its
//                                          picture and exits 0 when it reads, 3 when its picture is too large, 1 when
//                                          it does not read
//     kelmora-movie gif <folder> <movie>   writes the movie's GIF and still beside it; exits 0 when they are written,
//                                          2 when they could not be written (a full disk), 1 when the movie does not
//                                          read

#include "service/MovieGif.h"

#include <QThreadPool>

#include <malloc.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    // One processor a movie, within the cap on its address space: Qt scales pictures on a thread of its pool beside
    // this one at most, and every thread allocates from one arena (each thread's own would reserve 64 MB).
    ::mallopt(M_ARENA_MAX, 1);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "check" && argc == 3) {
        const service::MovieFrames read = service::readFramesForGif(argv[2], [](const QImage&, const QTransform&, double) { return true; });
        if (read.outcome == service::MovieFrames::Unreadable)
            return 1;
        std::printf("%d %d\n", read.picture.width(), read.picture.height());
        return read.outcome == service::MovieFrames::Read ? 0 : 3;
    }
    if (mode == "gif" && argc == 4) {
        bool unwritten = false;
        if (service::writeMovieGif(argv[2], argv[3], &unwritten))
            return 0;
        return unwritten ? 2 : 1;
    }
    std::fprintf(stderr, "usage: kelmora-movie check <movie> | kelmora-movie gif <folder> <movie>\n");
    return 64;
}
