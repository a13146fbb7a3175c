#include "fuzz/FuzzTarget.h"

#include "platform/graphics/GifReader.h"

// The GIF decoder on a GIF from outside, composing every frame onto the screen.
KELMORA_FUZZ_TARGET(gif_reader)
{
    const auto gif = graphics::readGif(fuzz::writeInput(data, size, QStringLiteral("input.gif")));
    if (!gif)
        return;
    for (const auto& frame : gif->frames) {
        if (frame.image.size() != gif->screen)
            std::abort();   // every frame is the whole screen
    }
}
