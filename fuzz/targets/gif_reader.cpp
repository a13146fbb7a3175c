#include "fuzz/FuzzTarget.h"

#include "platform/graphics/GifReader.h"

#include <algorithm>
#include <vector>

namespace {

// The reader takes screens up to 4096 x 4096, and every frame composed onto such a screen costs a 64 MB copy: fed
// those (any mutant of a seed's header may name one) the fuzzer spends seconds on an input and hardly fuzzes. The
// target cuts the screen down to this side; frames still reach past it, and the reader's own limits are its tests'.
constexpr int screenSide = 64;

// The input with the logical screen's width and height (little-endian, at bytes 6 to 9 of a GIF) at most
// screenSide; other inputs as they are.
std::vector<std::uint8_t> withBoundedScreen(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> input(data, data + size);
    if (size < 10 || input[0] != 'G' || input[1] != 'I' || input[2] != 'F')
        return input;
    for (std::size_t at : {std::size_t(6), std::size_t(8)}) {
        const int side = std::min(input[at] | input[at + 1] << 8, screenSide);
        input[at] = std::uint8_t(side & 0xff);
        input[at + 1] = std::uint8_t(side >> 8);
    }
    return input;
}

}

// The GIF decoder on a GIF from outside, composing every frame onto the screen.
KELMORA_FUZZ_TARGET(gif_reader)
{
    const std::vector<std::uint8_t> input = withBoundedScreen(data, size);
    const auto gif = graphics::readGif(fuzz::writeInput(input.data(), input.size(), QStringLiteral("input.gif")));
    if (!gif)
        return;
    if (gif->screen.width() > screenSide || gif->screen.height() > screenSide)
        std::abort();   // the screen read is not the one written
    for (const auto& frame : gif->frames) {
        if (frame.image.size() != gif->screen)
            std::abort();   // every frame is the whole screen
    }
}
