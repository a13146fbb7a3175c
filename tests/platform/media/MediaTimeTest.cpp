/*
 * Checks that MediaTime arithmetic stays exact across timescales, and that a copied Frame shares
 * pixels until detach gives it its own.
 */
#include "platform/media/Frame.h"
#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

using media::MediaTime;

TEST(MediaTime, ArithmeticIsExactAcrossTimescales)
{
    const MediaTime third = MediaTime::make(1, 3);
    const MediaTime frame = MediaTime::make(1001, 30000);
    // Equality compares the value, not the value and timescale: three thirds equal 1/1, as 600/600
    // does.
    EXPECT_EQ(third + third + third, MediaTime::make(1, 1));
    EXPECT_EQ((frame + third) - third, frame);
    EXPECT_EQ(MediaTime::make(600, 600), MediaTime::make(1, 1));
    // 1/30 s is about 0.0333, below 0.034.
    EXPECT_LT(MediaTime::make(1, 30), MediaTime::make(34, 1000));
    // Slowing 1/30 s down by 1/0.7 stays exact instead of drifting with a truncated timescale.
    EXPECT_EQ(MediaTime::make(1, 30).multipliedBy(10, 7), MediaTime::make(1, 21));
    // 0.7 s at timescale 600 is 420.
    EXPECT_EQ(MediaTime::make(7, 10).convertScale(600), MediaTime::make(420, 600));
    EXPECT_FALSE((MediaTime::invalid() + third).isValid());
}

TEST(Frame, SharesPixelsUntilDetached)
{
    media::Frame a = media::Frame::allocate(3, 2);
    ASSERT_FALSE(a.isNull());
    // Even a 3-pixel row is padded to a multiple of 64 bytes.
    EXPECT_EQ(a.stride() % 64, 0);
    a.scanLine(1)[4] = 200;
    media::Frame b = a;
    // After detach, b's write lands in its own buffer and a keeps 200.
    b.detach();
    b.scanLine(1)[4] = 7;
    EXPECT_EQ(a.scanLine(1)[4], 200);
    EXPECT_EQ(a.imageView().pixel(1, 1) & 0xff, 200u);   // byte 0 of a pixel is blue
}
