#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif

// Frames are BGRA in memory and reach the shaders unconverted: a texel's red holds blue and its blue holds red.
vec3 toRGB(vec4 texel)
{
    return texel.bgr;
}

vec4 toTexel(vec3 rgb, float alpha)
{
    return vec4(clamp(rgb, 0.0, 1.0).bgr, alpha);
}

float luminance(vec3 rgb)
{
    return dot(rgb, vec3(0.299, 0.587, 0.114));
}

// Hue (0 to 1, red at 0), saturation and value; hsvToRgb inverts it exactly.
vec3 rgbToHsv(vec3 c)
{
    float high = max(c.r, max(c.g, c.b));
    float low = min(c.r, min(c.g, c.b));
    float chroma = high - low;
    float hue = 0.0;
    if (chroma > 0.0) {
        if (high == c.r)
            hue = (c.g - c.b) / chroma;
        else if (high == c.g)
            hue = 2.0 + (c.b - c.r) / chroma;
        else
            hue = 4.0 + (c.r - c.g) / chroma;
        hue = hue < 0.0 ? hue / 6.0 + 1.0 : hue / 6.0;
    }
    return vec3(hue, high > 0.0 ? chroma / high : 0.0, high);
}

vec3 hsvToRgb(vec3 hsv)
{
    vec3 ramp = clamp(abs(mod(fract(hsv.x) * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return hsv.z * mix(vec3(1.0), ramp, hsv.y);
}

// The soft-light blend of a layer over a base colour.
vec3 softLight(vec3 base, vec3 layer)
{
    return mix(2.0 * base * layer + base * base * (1.0 - 2.0 * layer),
               sqrt(base) * (2.0 * layer - 1.0) + 2.0 * base * (1.0 - layer),
               step(0.5, layer));
}
