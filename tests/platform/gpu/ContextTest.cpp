/*
 * Tests the GPU layer's contexts, textures, framebuffers and shader programs over EGL. A Painter
 * bundles one context with a 2 × 2 target texture, a framebuffer and a solid-colour program; fill
 * draws a full-target quad inside a Context::Scope, and read attaches the target and copies its
 * RGBA bytes out. The tests cover separate targets for contexts on one thread, scopes restoring
 * the previous current context, a context used from another thread, padded rows and program
 * building.
 */
#include "platform/gpu/Context.h"
#include "platform/gpu/Framebuffer.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Positions pass straight through in clip space, so a quad from -1 to 1 covers the whole target.
const QByteArray quadVertexShader = R"(
attribute vec4 position;
void main() { gl_Position = position; }
)";

const QByteArray solidFragmentShader = R"(
precision mediump float;
uniform vec4 colour;
void main() { gl_FragColor = colour; }
)";

// A context with a 2 × 2 target that fills it with one colour on request.
struct Painter {
    std::shared_ptr<gpu::Context> context = gpu::Context::create();
    std::unique_ptr<gpu::Texture> target = gpu::Texture::create(context, 2, 2);
    std::unique_ptr<gpu::Framebuffer> framebuffer = gpu::Framebuffer::create(context);
    // fill feeds the quad through attribute index 0, so it relies on "position" having that index.
    std::unique_ptr<gpu::Program> program =
        gpu::Program::build(context, quadVertexShader, solidFragmentShader, {"position"}, {"colour"});

    void fill(float red, float green, float blue)
    {
        gpu::Context::Scope scope(*context);
        ASSERT_TRUE(framebuffer->attach(*target));
        program->use();
        glUniform4f(program->uniform("colour"), red, green, blue, 1.0f);
        // Four corners in triangle-strip order make two triangles over the full clip square, so
        // every texel of the 2 × 2 target takes the colour.
        const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    std::vector<std::uint8_t> read()
    {
        // 2 × 2 pixels at 4 bytes each is 16 bytes with a row stride of 8; bytes 0, 1 and 2 are
        // the first pixel's red, green and blue.
        std::vector<std::uint8_t> pixels(16);
        EXPECT_TRUE(framebuffer->attach(*target));
        EXPECT_TRUE(framebuffer->read(pixels.data(), 8));
        return pixels;
    }
};

}

TEST(GpuContext, ContextsSharingAThreadKeepTheirOwnTargets)
{
    Painter first;
    Painter second;
    ASSERT_TRUE(first.program && second.program);

    // The second painter draws between the first's two fills, so each context must keep its own
    // framebuffer and target: first ends green (byte 1 is 255, byte 0 is 0) and second stays blue.
    first.fill(1, 0, 0);
    second.fill(0, 0, 1);
    first.fill(0, 1, 0);   // must not land in the second context's target

    EXPECT_EQ(first.read()[1], 255);
    EXPECT_EQ(first.read()[0], 0);
    EXPECT_EQ(second.read()[2], 255);
    EXPECT_EQ(second.read()[1], 0);
    // After every fill's scope has closed, no context is left current.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT) << "a context stays current only within a scope";
}

TEST(GpuContext, ScopesRestoreTheContextTheyFound)
{
    auto outer = gpu::Context::create();
    auto inner = gpu::Context::create();
    ASSERT_TRUE(outer && inner);
    gpu::Context::Scope outerScope(*outer);
    const EGLContext outerHandle = eglGetCurrentContext();
    {
        gpu::Context::Scope innerScope(*inner);
        EXPECT_TRUE(innerScope.isCurrent());
        EXPECT_NE(eglGetCurrentContext(), outerHandle);
    }
    // Closing the inner scope puts the outer context back as current instead of clearing it.
    EXPECT_EQ(eglGetCurrentContext(), outerHandle);
}

TEST(GpuContext, AContextMadeOnOneThreadWorksOnAnother)
{
    Painter painter;
    ASSERT_TRUE(painter.program);
    // The whole fill, scope included, runs on the worker; the read on the test thread then expects
    // white, with byte 0 at 255.
    std::thread worker([&] { painter.fill(1, 1, 1); });
    worker.join();
    EXPECT_EQ(painter.read()[0], 255);
}

TEST(GpuTexture, PaddedRowsRoundTripExactly)
{
    auto context = gpu::Context::create();
    ASSERT_TRUE(context);
    struct Case { int width; int height; int stride; };
    // Strides of 20 (exactly 5 × 4), 64 (padded), 4 (a single pixel) and 140 (33 × 4 = 132 plus 8
    // bytes of padding) cover tight and padded rows.
    for (const Case& c : {Case{5, 3, 20}, Case{5, 3, 64}, Case{1, 1, 4}, Case{33, 7, 140}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " stride " << c.stride);
        // Prefilling with 0xEE marks the padding bytes, and the readback buffer is prefilled the
        // same way, so the whole-buffer comparison fails if a read writes into the padding.
        std::vector<std::uint8_t> pixels(std::size_t(c.stride) * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width * 4; ++x)
                pixels[std::size_t(y * c.stride + x)] = std::uint8_t(y * 31 + x * 7);
        }
        auto texture = gpu::Texture::create(context, c.width, c.height);
        auto framebuffer = gpu::Framebuffer::create(context);
        ASSERT_TRUE(texture->upload(pixels.data(), c.stride));
        std::vector<std::uint8_t> back(pixels.size(), 0xEE);
        ASSERT_TRUE(framebuffer->attach(*texture));
        ASSERT_TRUE(framebuffer->read(back.data(), c.stride));
        EXPECT_EQ(back, pixels) << "padding bytes stay untouched too";
    }
}

TEST(GpuProgram, BuildsOnlyValidSourcesAndFindsDeclaredUniforms)
{
    auto context = gpu::Context::create();
    ASSERT_TRUE(context);
    auto program = gpu::Program::build(context, quadVertexShader, solidFragmentShader, {"position"},
                                       {"colour", "absent"});
    ASSERT_TRUE(program);
    EXPECT_GE(program->uniform("colour"), 0);
    // Uniform locations come only from names passed to build: "absent" was asked for but is not in
    // the shader, and a name never asked for also gives -1.
    EXPECT_EQ(program->uniform("absent"), -1);
    EXPECT_EQ(program->uniform("never asked for"), -1);

    // A fragment source that does not compile and an empty vertex source both make build return
    // null.
    EXPECT_FALSE(gpu::Program::build(context, quadVertexShader, "void main() { broken", {"position"}, {}));
    EXPECT_FALSE(gpu::Program::build(context, "", solidFragmentShader, {"position"}, {}));
}
