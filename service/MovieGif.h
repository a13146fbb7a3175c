#pragma once

#include <string>

namespace service {

// Writes the GIF of a stored movie beside it ("<name>.gif" for "<name>.mov"), at most 320 pixels on its longer
// side and 150 frames long, looping for ever. The file appears whole or not at all. False when the movie cannot
// be read or the GIF cannot be written.
bool writeMovieGif(const std::string& dir, const std::string& movieName);

// Writes the GIF on a thread of its own, so the upload that stored the movie is answered at once.
void writeMovieGifLater(const std::string& dir, const std::string& movieName);
// Waits until every GIF started by writeMovieGifLater() is written.
void waitForMovieGifs();

// Removes the temporary files of writes that a stopped process left unfinished.
void removeUnfinishedFiles(const std::string& dir);

}
