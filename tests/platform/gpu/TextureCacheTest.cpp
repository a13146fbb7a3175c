#include "platform/gpu/Framebuffer.h"
#include "platform/gpu/TextureCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// height rows of stride bytes, each byte from its place and seed.
std::vector<std::uint8_t> buffer(int height, int stride, int seed)
{
    std::vector<std::uint8_t> pixels(std::size_t(stride) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i * 7 + std::size_t(seed));
    return pixels;
}

// The texture's pixels, read back packed.
std::vector<std::uint8_t> readBack(gpu::Framebuffer& framebuffer, const gpu::Texture& texture)
{
    std::vector<std::uint8_t> pixels(std::size_t(texture.width()) * std::size_t(texture.height()) * 4);
    EXPECT_TRUE(framebuffer.attach(texture));
    EXPECT_TRUE(framebuffer.read(pixels.data(), texture.width() * 4));
    return pixels;
}

std::vector<std::uint8_t> packed(const std::vector<std::uint8_t>& pixels, int width, int height, int stride)
{
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y)
        rows.insert(rows.end(), pixels.begin() + std::ptrdiff_t(y) * stride,
                    pixels.begin() + std::ptrdiff_t(y) * stride + width * 4);
    return rows;
}

}

TEST(TextureCache, MapsBuffersForOneCallAndReusesTheirTexturesInTheNext)
{
    auto context = gpu::Context::create();
    ASSERT_TRUE(context);
    auto cache = gpu::TextureCache::create(context, 2);
    auto framebuffer = gpu::Framebuffer::create(context);
    ASSERT_TRUE(cache && framebuffer);
    gpu::Context::Scope scope(*context);

    // A padded buffer comes in whole; a target is only a texture of the buffer's size.
    const int width = 5, height = 3, stride = 32;
    const auto input = buffer(height, stride, 1);
    gpu::Texture* source = cache->textureFromBuffer(input.data(), width, height, stride, QRect(0, 0, width, height));
    gpu::Texture* target = cache->textureFromBuffer(input.data(), width, height, stride, {});
    ASSERT_TRUE(source && target);
    EXPECT_NE(source->name(), target->name());
    EXPECT_EQ(QSize(source->width(), source->height()), QSize(width, height));
    EXPECT_EQ(readBack(*framebuffer, *source), packed(input, width, height, stride));
    EXPECT_EQ(cache->mappedCount(), 2u);
    const GLuint names[] = {source->name(), target->name()};
    cache->flush();
    EXPECT_EQ(cache->mappedCount(), 0u);
    EXPECT_EQ(cache->keptCount(), 2u);

    // The next call's buffers of that size take the same textures, with their own pixels.
    const auto next = buffer(height, stride, 2);
    gpu::Texture* again = cache->textureFromBuffer(next.data(), width, height, stride, QRect(0, 0, width, height));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->name() == names[0] || again->name() == names[1]);
    EXPECT_EQ(readBack(*framebuffer, *again), packed(next, width, height, stride));
    // One released within the call is the next one mapped.
    cache->release(again);
    gpu::Texture* reused = cache->textureFromBuffer(next.data(), width, height, stride, {});
    ASSERT_TRUE(reused);
    EXPECT_EQ(cache->mappedCount(), 1u);

    // Another size makes a texture of its own; no more than two are kept.
    gpu::Texture* wide = cache->textureFromBuffer(next.data(), 8, 2, stride, QRect(0, 0, 8, 2));
    ASSERT_TRUE(wide);
    EXPECT_EQ(QSize(wide->width(), wide->height()), QSize(8, 2));
    EXPECT_EQ(cache->textureFromBuffer(next.data(), 9, 1, stride, {}), nullptr) << "rows wider than the stride";
    gpu::Texture* third = cache->textureFromBuffer(next.data(), width, height, stride, {});
    ASSERT_TRUE(third);
    cache->flush();
    EXPECT_EQ(cache->keptCount(), 2u);
}
